/*
 * Encodes PipeMessage and GameEvent to the pipe's binary form and decodes them back. Each variant
 * is written as its index followed by its fields in a fixed order, using the primitives from
 * encoding. Nothing in the data marks field boundaries, so every reader here must take the fields
 * in exactly the order its encoder writes them. Decoders write straight into existing objects,
 * reusing the slot of an alternative that already matches, and check the Reader's failure state at
 * the end, so a message read after a failure is rejected, not returned.
 */
#include "collector_messages/pipe_message.hpp"

#include <type_traits>

namespace messages {

namespace {

// Combines several lambdas into one visitor for std::visit; the deduction guide lets
// Overloaded{...} be written without template arguments.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Writes three f32 values with no flag or length, the form every position-like field here uses.
void write_xyz(Bytes& out, float x, float y, float z) {
    write_f32(out, x);
    write_f32(out, y);
    write_f32(out, z);
}

// ---- game event ----

void encode_event_fields(const GameEvent::Hit& e, Bytes& out) {
    // extras goes out as a count and then each value, the shape r.vec_u32 reads back.
    write_varint_u32(out, e.actor);
    write_varint_u32(out, e.target);
    write_varint_u32(out, e.skill);
    write_varint_u32(out, e.damage);
    // small_value takes a single byte, not a varint.
    write_u8(out, e.small_value);
    write_varint_u32(out, e.flags);
    write_varint_u32(out, e.flags2);
    write_seq_len(out, e.extras.size());
    for (std::uint32_t v : e.extras) write_varint_u32(out, v);
}
void encode_event_fields(const GameEvent::Death& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_u8(out, e.small_value);
}
void encode_event_fields(const GameEvent::Spawn& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_varint_u32(out, e.template_id);
    // name and owner are optional, so each is a flag byte followed by the value only when present.
    write_opt_str(out, e.name);
    write_varint_u32(out, e.hp);
    write_varint_u32(out, e.extra);
    write_xyz(out, e.x, e.y, e.z);
    write_opt_u32(out, e.owner);
}
void encode_event_fields(const GameEvent::Character& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_opt_str(out, e.name);
    write_bool(out, e.is_self);
}
void encode_event_fields(const GameEvent::SelfProfile& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_opt_str(out, e.name);
    // server is written with a 16-bit varint and read back with varint_u16.
    write_varint_u16(out, e.server);
    write_varint_u32(out, e.pc_id);
    write_varint_u32(out, e.level);
    write_varint_u32(out, e.item_points);
    write_varint_u64(out, e.combat_power);
}
void encode_event_fields(const GameEvent::CombatPower& e, Bytes& out) { write_varint_u64(out, e.combat_power); }
void encode_event_fields(const GameEvent::Player& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_opt_str(out, e.name);
    write_varint_u32(out, e.pc_id);
    write_varint_u32(out, e.level);
    write_varint_u32(out, e.item_points);
    // The position is written by hand as a flag and then xyz, the same shape as an optional, which
    // the reader takes with option().
    write_opt_u64(out, e.combat_power);
    write_bool(out, e.position.has_value());
    if (e.position) write_xyz(out, e.position->x, e.position->y, e.position->z);
}
void encode_event_fields(const GameEvent::Position& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_xyz(out, e.x, e.y, e.z);
}
void encode_event_fields(const GameEvent::Despawn& e, Bytes& out) { write_varint_u32(out, e.entity); }
void encode_event_fields(const GameEvent::Object& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_varint_u32(out, e.object_id);
    write_xyz(out, e.x, e.y, e.z);
}
void encode_event_fields(const GameEvent::GatherEnd& e, Bytes& out) {
    write_varint_u32(out, e.object);
    write_varint_u32(out, e.gatherer);
}
void encode_event_fields(const GameEvent::Zone& e, Bytes& out) { write_xyz(out, e.x, e.y, e.z); }
void encode_event_fields(const GameEvent::PetCollection& e, Bytes& out) {
    write_opt_u32(out, e.equipped);
    write_seq_len(out, e.pets.size());
    // Each pet is written as an id varint, a one-byte level and a souls varint, with no per-entry
    // flag.
    for (const PetEntry& p : e.pets) {
        write_varint_u32(out, p.id);
        write_u8(out, p.level);
        write_varint_u32(out, p.souls);
    }
}
void encode_event_fields(const GameEvent::PetSouls& e, Bytes& out) {
    write_seq_len(out, e.gains.size());
    for (const SoulGain& g : e.gains) {
        write_varint_u32(out, g.id);
        write_varint_u32(out, g.souls);
    }
}
void encode_event_fields(const GameEvent::PetLevel& e, Bytes& out) {
    write_varint_u32(out, e.id);
    write_u8(out, e.level);
}
void encode_event_fields(const GameEvent::Dot& e, Bytes& out) {
    write_varint_u32(out, e.actor);
    write_varint_u32(out, e.target);
    write_varint_u32(out, e.skill);
    write_varint_u32(out, e.damage);
}
void encode_event_fields(const GameEvent::Hp& e, Bytes& out) {
    write_varint_u32(out, e.entity);
    write_varint_u64(out, e.hp);
}
void encode_event_fields(const GameEvent::Cast& e, Bytes& out) {
    write_varint_u32(out, e.caster);
    write_varint_u32(out, e.skill);
}

// The alternative T of `v`, reset to its default value; the storage of an
// alternative that is already T is reused.
template <class T, class V>
T& fresh(V& v) {
    // Assigning a default T clears every field, so a reused alternative carries nothing over from
    // the previous message. Any other alternative is destroyed and a default T is built in its
    // place.
    if (T* p = std::get_if<T>(&v)) {
        *p = T{};
        return *p;
    }
    return v.template emplace<T>();
}

// Reads the fields of variant `index` straight into `out`.
void read_event_fields(Reader& r, std::uint32_t index, GameEvent::Variant& out) {
    // An index matching no case leaves the switch and fails the reader with BadVariant.
    switch (static_cast<EventKind>(index)) {
        case EventKind::hit: {
            auto& e = fresh<GameEvent::Hit>(out);
            e.actor = r.varint_u32();
            e.target = r.varint_u32();
            e.skill = r.varint_u32();
            e.damage = r.varint_u32();
            e.small_value = r.u8();
            e.flags = r.varint_u32();
            e.flags2 = r.varint_u32();
            // vec_u32 reads the count-then-values form that write_seq_len and the loop in the
            // encoder produce.
            e.extras = r.vec_u32();
            return;
        }
        case EventKind::death: {
            auto& e = fresh<GameEvent::Death>(out);
            e.entity = r.varint_u32();
            e.small_value = r.u8();
            return;
        }
        case EventKind::spawn: {
            auto& e = fresh<GameEvent::Spawn>(out);
            e.entity = r.varint_u32();
            e.template_id = r.varint_u32();
            e.name = r.opt_text();
            e.hp = r.varint_u32();
            e.extra = r.varint_u32();
            e.x = r.f32();
            e.y = r.f32();
            e.z = r.f32();
            e.owner = r.opt_u32();
            return;
        }
        case EventKind::character: {
            auto& e = fresh<GameEvent::Character>(out);
            e.entity = r.varint_u32();
            e.name = r.opt_text();
            e.is_self = r.boolean();
            return;
        }
        case EventKind::self_profile: {
            auto& e = fresh<GameEvent::SelfProfile>(out);
            e.entity = r.varint_u32();
            e.name = r.opt_text();
            e.server = r.varint_u16();
            e.pc_id = r.varint_u32();
            e.level = r.varint_u32();
            e.item_points = r.varint_u32();
            e.combat_power = r.varint_u64();
            return;
        }
        case EventKind::combat_power: fresh<GameEvent::CombatPower>(out).combat_power = r.varint_u64(); return;
        case EventKind::player: {
            auto& e = fresh<GameEvent::Player>(out);
            e.entity = r.varint_u32();
            e.name = r.opt_text();
            e.pc_id = r.varint_u32();
            e.level = r.varint_u32();
            e.item_points = r.varint_u32();
            e.combat_power = r.opt_u64();
            // fresh has already reset position, so it is set only when the flag is true and all
            // three coordinates read without failure; otherwise it stays empty.
            if (r.option()) {
                Vec3 p;
                p.x = r.f32();
                p.y = r.f32();
                p.z = r.f32();
                if (r.ok()) e.position = p;
            }
            return;
        }
        case EventKind::position: {
            auto& e = fresh<GameEvent::Position>(out);
            e.entity = r.varint_u32();
            e.x = r.f32();
            e.y = r.f32();
            e.z = r.f32();
            return;
        }
        case EventKind::despawn: fresh<GameEvent::Despawn>(out).entity = r.varint_u32(); return;
        case EventKind::object: {
            auto& e = fresh<GameEvent::Object>(out);
            e.entity = r.varint_u32();
            e.object_id = r.varint_u32();
            e.x = r.f32();
            e.y = r.f32();
            e.z = r.f32();
            return;
        }
        case EventKind::gather_end: {
            auto& e = fresh<GameEvent::GatherEnd>(out);
            e.object = r.varint_u32();
            e.gatherer = r.varint_u32();
            return;
        }
        case EventKind::zone: {
            auto& e = fresh<GameEvent::Zone>(out);
            e.x = r.f32();
            e.y = r.f32();
            e.z = r.f32();
            return;
        }
        case EventKind::pet_collection: {
            auto& e = fresh<GameEvent::PetCollection>(out);
            e.equipped = r.opt_u32();
            const std::uint64_t n = r.seq_len();
            // Reserves what reserve_hint gives for n entries of this size, not n itself. The loop
            // stops as soon as the reader fails, so a count larger than the data ends in a failure
            // rather than n pushes.
            e.pets.reserve(r.reserve_hint(n, sizeof(PetEntry)));
            for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
                PetEntry p;
                p.id = r.varint_u32();
                p.level = r.u8();
                p.souls = r.varint_u32();
                e.pets.push_back(p);
            }
            return;
        }
        case EventKind::pet_souls: {
            auto& e = fresh<GameEvent::PetSouls>(out);
            const std::uint64_t n = r.seq_len();
            e.gains.reserve(r.reserve_hint(n, sizeof(SoulGain)));
            for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
                SoulGain g;
                g.id = r.varint_u32();
                g.souls = r.varint_u32();
                e.gains.push_back(g);
            }
            return;
        }
        case EventKind::pet_level: {
            auto& e = fresh<GameEvent::PetLevel>(out);
            e.id = r.varint_u32();
            e.level = r.u8();
            return;
        }
        case EventKind::dot: {
            auto& e = fresh<GameEvent::Dot>(out);
            e.actor = r.varint_u32();
            e.target = r.varint_u32();
            e.skill = r.varint_u32();
            e.damage = r.varint_u32();
            return;
        }
        case EventKind::hp: {
            auto& e = fresh<GameEvent::Hp>(out);
            e.entity = r.varint_u32();
            e.hp = r.varint_u64();
            return;
        }
        case EventKind::cast: {
            auto& e = fresh<GameEvent::Cast>(out);
            e.caster = r.varint_u32();
            e.skill = r.varint_u32();
            return;
        }
    }
    // Reached only for an index that no case handles.
    r.fail(DecodeFailure::BadVariant);
}

// ---- pipe message ----

void encode_status(const CaptureStatus& s, Bytes& out) {
    // The index is the alternative's position in CaptureStatus's variant, which read_status maps
    // back as 0, 1 and anything else. Reordering the alternatives changes the wire form.
    write_variant_index(out, static_cast<std::uint32_t>(s.value.index()));
    std::visit(Overloaded{
                   [](const CaptureStatus::Waiting&) {},
                   [&](const CaptureStatus::Capturing& c) {
                       write_seq_len(out, c.servers.size());
                       for (const std::string& srv : c.servers) write_str(out, srv);
                   },
                   [&](const CaptureStatus::Failed& f) { write_str(out, f.text); },
               },
               s.value);
}

CaptureStatus read_status(Reader& r) {
    // 0 is Waiting, 1 is Capturing, and any other index that variant_index lets through is read as
    // Failed with its text.
    switch (r.variant_index(kCaptureStatusVariants)) {
        case 0: return {CaptureStatus::Waiting{}};
        case 1: {
            CaptureStatus::Capturing c;
            const std::uint64_t n = r.seq_len();
            c.servers.reserve(r.reserve_hint(n, sizeof(std::string)));
            // The loop stops at the first failure; the short list that results is then rejected by
            // read_message_into through r.ok().
            for (std::uint64_t i = 0; i < n && r.ok(); ++i) c.servers.push_back(r.text());
            return {std::move(c)};
        }
        default: return {CaptureStatus::Failed{r.text()}};
    }
}

// Writes ten fields, with coverage as a 16-bit varint and the rest as 64-bit varints; read_stats
// must take them in this order.
void encode_stats(const Stats& s, Bytes& out) {
    write_varint_u64(out, s.packets);
    write_varint_u64(out, s.s2c_bytes);
    write_varint_u64(out, s.frames);
    write_varint_u16(out, s.coverage);
    write_varint_u64(out, s.tcp_gaps);
    write_varint_u64(out, s.decoded);
    write_varint_u64(out, s.layout_errors);
    write_varint_u64(out, s.unknown_opcodes);
    write_varint_u64(out, s.trace_errors);
    write_varint_u64(out, s.unknown_link);
}

Stats read_stats(Reader& r) {
    Stats s;
    s.packets = r.varint_u64();
    s.s2c_bytes = r.varint_u64();
    s.frames = r.varint_u64();
    s.coverage = r.varint_u16();
    s.tcp_gaps = r.varint_u64();
    s.decoded = r.varint_u64();
    s.layout_errors = r.varint_u64();
    s.unknown_opcodes = r.varint_u64();
    s.trace_errors = r.varint_u64();
    s.unknown_link = r.varint_u64();
    return s;
}

}  // namespace

void encode_game_event(const GameEvent& ev, Bytes& out) {
    // read_event_fields takes this index as an EventKind, so the order of GameEvent's alternatives
    // and the order of the enum must agree.
    write_variant_index(out, static_cast<std::uint32_t>(ev.value.index()));
    std::visit([&](const auto& e) { encode_event_fields(e, out); }, ev.value);
}

// Returns nullopt for a bad index or any failed field. The event is built in place inside the
// optional rather than moved in afterwards.
std::optional<GameEvent> read_game_event(Reader& r) {
    const std::uint32_t index = r.variant_index(kGameEventVariants);
    if (!r.ok()) return std::nullopt;
    std::optional<GameEvent> ev(std::in_place);
    read_event_fields(r, index, ev->value);
    if (!r.ok()) return std::nullopt;
    return ev;
}

void encode_message(const PipeMessage& msg, Bytes& out) {
    // read_message_into maps indexes 0 to 4 to Hello, CaptureState, Event, Stats and Marker, and
    // anything else to Stop. The variant's alternatives must stay in that order.
    write_variant_index(out, static_cast<std::uint32_t>(msg.value.index()));
    std::visit(Overloaded{
                   [&](const PipeMessage::Hello& h) {
                       // Hello is two strings followed by an optional game build, an optional
                       // fingerprint and an optional table build.
                       write_str(out, h.version);
                       write_str(out, h.capture_mode);
                       write_opt_u64(out, h.game_build);
                       write_opt_str(out, h.fingerprint);
                       write_opt_u64(out, h.table_build);
                   },
                   [&](const PipeMessage::CaptureState& c) { encode_status(c.status, out); },
                   [&](const PipeMessage::Event& e) {
                       // The time comes before the event's own index and fields.
                       write_f64(out, e.t);
                       encode_game_event(e.event, out);
                   },
                   [&](const PipeMessage::Stats& s) { encode_stats(s, out); },
                   [&](const PipeMessage::Marker& m) {
                       write_f64(out, m.t);
                       write_str(out, m.rotulo);
                   },
                   [](const PipeMessage::Stop&) {},
               },
               msg.value);
}

// Returns a new buffer holding only the payload, with no frame header.
Bytes encode_message(const PipeMessage& msg) {
    Bytes out;
    encode_message(msg, out);
    return out;
}

// Returns r.ok(). On false, out may hold a partly filled alternative and must not be used as a
// message.
bool read_message_into(Reader& r, PipeMessage& out) {
    const std::uint32_t index = r.variant_index(kPipeMessageVariants);
    if (!r.ok()) return false;
    switch (index) {
        case 0: {
            auto& h = fresh<PipeMessage::Hello>(out.value);
            h.version = r.text();
            h.capture_mode = r.text();
            h.game_build = r.opt_u64();
            h.fingerprint = r.opt_text();
            h.table_build = r.opt_u64();
            break;
        }
        case 1: fresh<PipeMessage::CaptureState>(out.value).status = read_status(r); break;
        case 2: {
            // Every field is set below (the event is reset by its reader).
            auto* ev = std::get_if<PipeMessage::Event>(&out.value);
            auto& e = ev ? *ev : out.value.emplace<PipeMessage::Event>();
            e.t = r.f64();
            // The event's index is read here rather than through read_game_event, so the event is
            // filled in place in e.event and keeps its slot across frames.
            const std::uint32_t kind = r.variant_index(kGameEventVariants);
            if (!r.ok()) return false;
            read_event_fields(r, kind, e.event.value);
            break;
        }
        case 3: fresh<PipeMessage::Stats>(out.value) = read_stats(r); break;
        case 4: {
            auto& m = fresh<PipeMessage::Marker>(out.value);
            m.t = r.f64();
            m.rotulo = r.text();
            break;
        }
        // The Stop alternative has no fields, so none are read.
        default: fresh<PipeMessage::Stop>(out.value); break;
    }
    return r.ok();
}

std::optional<PipeMessage> read_message(Reader& r) {
    // Starts as an Event so that the most common message needs no change of alternative.
    std::optional<PipeMessage> msg(PipeMessage{PipeMessage::Variant(std::in_place_type<PipeMessage::Event>)});
    if (!read_message_into(r, *msg)) return std::nullopt;
    return msg;
}

support::Result<PipeMessage, DecodeFailure> decode_message(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    // Most messages are events: start with one, so that its storage is reused.
    // The message is read in place in the result that is returned, not moved
    // there once filled.
    support::Result<PipeMessage, DecodeFailure> out(PipeMessage{PipeMessage::Variant(std::in_place_type<PipeMessage::Event>)});
    // On failure the message is replaced by the reader's recorded failure.
    if (!read_message_into(r, *out)) out = support::err(*r.failure());
    return out;
}

}  // namespace messages
