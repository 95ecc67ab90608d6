// Layout dispatch and event conversion: decode_payload picks the decoder an
// opcode-table entry's layout names; publish_decoded turns the result into
// zero, one or two timed game events.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "support/result.hpp"
#include "varo_protocol/decode_error.hpp"
#include "varo_protocol/decoded.hpp"
#include "varo_protocol/decoders.hpp"
#include "varo_protocol/layout.hpp"
#include "varo_protocol/reader.hpp"

namespace protocol {

// One game event with the capture time (Unix seconds) of the packet that
// completed its message.
struct TimedEvent {
    TimedEvent() = default;
    TimedEvent(double time, messages::GameEvent e) : t(time), event(std::move(e)) {}
    // The event built in place from one of GameEvent's alternatives.
    template <class T>
    TimedEvent(double time, std::in_place_type_t<T>, T&& e)
        : t(time), event{messages::GameEvent::Variant(std::in_place_type<T>, std::move(e))} {}

    double t = 0;
    messages::GameEvent event;
    bool operator==(const TimedEvent&) const = default;
};

// Decodes one payload (the message body after its opcode) with the named
// layout. A name that is not exactly one of the twenty layouts gives
// DecodeError::NoDecoder holding a copy of it, and no byte is read.
support::Result<Decoded, DecodeError> decode_payload(std::string_view layout, std::uint16_t opcode, Bytes payload);

// The same with the layout already resolved (a table entry's layout resolves
// once, when the table is loaded).
support::Result<Decoded, DecodeError> decode_payload(Layout layout, std::uint16_t opcode, Bytes payload);

// Runs the decoder of `layout` on one payload and returns what `f` makes of
// its outcome, a ReadResult of the layout's part (Decoded::Hit,
// Decoded::Dot, ...); every part type gives `f`'s one result type. A value
// outside the enumeration reaches `f` as a failed result. Inline in its
// caller, so that the part's result and `f` need not go through memory.
template <class F>
KX_READER_INLINE auto decode_layout(Layout layout, std::uint16_t opcode, Bytes payload, F&& f) {
    Reader r(payload, opcode);
    switch (layout) {
        case Layout::hit: {
            ReadResult<Decoded::Hit> h{Decoded::Hit{}};
            if (auto status = decode_hit(r, h.value()); !status) [[unlikely]]
                return f(ReadResult<Decoded::Hit>(support::err(status.error())));
            return f(std::move(h));
        }
        case Layout::dot: return f(decode_dot(r));
        case Layout::gauges: {
            ReadResult<Decoded::Gauges> g{Decoded::Gauges{}};
            if (auto status = decode_gauges(r, g.value()); !status) [[unlikely]]
                return f(ReadResult<Decoded::Gauges>(support::err(status.error())));
            return f(std::move(g));
        }
        case Layout::cast: return f(decode_cast(r));
        case Layout::death: return f(decode_death(r));
        case Layout::spawn: return f(decode_spawn(r));
        case Layout::character: return f(decode_character(r));
        case Layout::combat_power: return f(decode_combat_power(r));
        case Layout::player: return f(decode_player(r));
        case Layout::move: return f(decode_move(r));
        case Layout::buff: return f(decode_buff(r));
        case Layout::object: return f(decode_object(r));
        case Layout::gather_end: return f(decode_gather_end(r));
        case Layout::pet_collection: return f(decode_pet_collection(r));
        case Layout::pet_obtained: {
            // The first two bytes are not part of the pet.
            if (payload.size() < 2) return f(ReadResult<Decoded::PetLevel>(support::err(r.fail(reason::payload_short, 0))));
            Reader body(payload, opcode, 2);
            return f(decode_pet_obtained(body));
        }
        case Layout::self_character: return f(decode_self_character(r));
        case Layout::pet_souls: return f(decode_pet_souls(r));
        case Layout::pet_level: return f(decode_pet_level(r));
        case Layout::zone: return f(decode_zone(r));
        case Layout::despawn: return f(decode_despawn(r));
    }
    return f(ReadResult<Decoded::Despawn>(support::err(r.fail(reason::no_layout, 0))));
}

// Decodes one payload and hands the decoded part to `use` as an lvalue it
// may move from, without building a Decoded around it; `use` is called only
// on success.
template <class F>
KX_READER_INLINE ReadResult<void> decode_with(Layout layout, std::uint16_t opcode, Bytes payload, F&& use) {
    return decode_layout(layout, opcode, payload, [&use](auto&& result) -> ReadResult<void> {
        if (!result) [[unlikely]] return support::err(result.error());
        use(result.value());
        return {};
    });
}

// Appends the events of one decoded value, each stamped with t. entry_id is
// the opcode-table entry's "id"; exactly "Self" marks a `character` as the
// user's own. Two-event values append `character` first.
void publish_decoded(std::string_view entry_id, Decoded&& decoded, double t, std::vector<TimedEvent>& out);

// The events of one decoded part (Decoded::Hit, Decoded::Dot, ...), which it
// may move from, each handed to `emit` as emit(t, event) with the event one
// of GameEvent's alternatives (GameEvent::Hit, ...) as an rvalue; what it
// does with them is its own (append them to a list). An output that only
// counts events by kind has count<T>() called instead, and no event is made.
template <class Emit>
struct EventEmitter {
    using GameEvent = messages::GameEvent;

    std::string_view entry_id;
    double t;
    Emit& emit;

    // One event, made by `make` when the output takes events; an output
    // that only counts them by kind (it has count<T>()) gets none made.
    template <class T, class Make>
    void add(Make&& make) {
        if constexpr (requires { emit.template count<T>(); }) {
            emit.template count<T>();
        } else {
            emit(t, make());
        }
    }

    void operator()(Decoded::Hit& h) {
        add<GameEvent::Hit>([&] {
            return GameEvent::Hit{h.actor, h.target, h.skill, h.damage, h.small_value, h.flags, h.flags2,
                                  std::move(h.extras)};
        });
    }
    void operator()(Decoded::Dot& d) {
        if (d.tick) {
            add<GameEvent::Dot>([&] { return GameEvent::Dot{d.tick->actor, d.tick->target, d.tick->skill, d.tick->damage}; });
        }
    }
    void operator()(Decoded::Gauges& g) {
        for (const auto& gauge : g.gauges()) {
            if (gauge.kind == 0) {
                add<GameEvent::Hp>([&] { return GameEvent::Hp{g.entity, gauge.value}; });
                return;
            }
        }
    }
    void operator()(Decoded::Cast& c) {
        add<GameEvent::Cast>([&] { return GameEvent::Cast{c.caster, c.skill}; });
    }
    void operator()(Decoded::Death& d) {
        add<GameEvent::Death>([&] { return GameEvent::Death{d.entity, d.small_value}; });
    }
    void operator()(Decoded::Spawn& s) {
        add<GameEvent::Spawn>([&] {
            return GameEvent::Spawn{s.entity, s.template_id, std::move(s.name), s.hp, s.extra, s.x, s.y, s.z, s.owner};
        });
    }
    void operator()(Decoded::Character& c) {
        add<GameEvent::Character>([&] { return GameEvent::Character{c.entity, std::move(c.name), entry_id == "Self"}; });
    }
    void operator()(Decoded::SelfCharacter& s) {
        add<GameEvent::Character>([&] { return GameEvent::Character{s.entity, s.name, true}; });
        add<GameEvent::SelfProfile>([&] {
            return GameEvent::SelfProfile{s.entity, std::move(s.name), s.server, s.pc_id, s.level, s.item_points,
                                          s.combat_power};
        });
    }
    void operator()(Decoded::CombatPower& c) {
        add<GameEvent::CombatPower>([&] { return GameEvent::CombatPower{c.value}; });
    }
    void operator()(Decoded::Player& p) {
        add<GameEvent::Character>([&] { return GameEvent::Character{p.entity, p.name, false}; });
        add<GameEvent::Player>([&] {
            return GameEvent::Player{p.entity, std::move(p.name), p.pc_id, p.level, p.item_points, p.combat_power,
                                     p.position};
        });
    }
    void operator()(Decoded::Despawn& d) {
        add<GameEvent::Despawn>([&] { return GameEvent::Despawn{d.entity}; });
    }
    void operator()(Decoded::Move& m) {
        add<GameEvent::Position>([&] { return GameEvent::Position{m.entity, m.x, m.y, m.z}; });
    }
    void operator()(Decoded::Buff& b) {
        add<GameEvent::Position>([&] { return GameEvent::Position{b.caster, b.x, b.y, b.z}; });
    }
    void operator()(Decoded::Object& o) {
        add<GameEvent::Object>([&] { return GameEvent::Object{o.entity, o.object_id, o.x, o.y, o.z}; });
    }
    void operator()(Decoded::GatherEnd& g) {
        add<GameEvent::GatherEnd>([&] { return GameEvent::GatherEnd{g.object, g.gatherer}; });
    }
    void operator()(Decoded::Zone& z) {
        add<GameEvent::Zone>([&] { return GameEvent::Zone{z.x, z.y, z.z}; });
    }
    void operator()(Decoded::PetCollection& c) {
        add<GameEvent::PetCollection>([&] { return GameEvent::PetCollection{c.equipped, std::move(c.pets)}; });
    }
    void operator()(Decoded::PetSouls& s) {
        add<GameEvent::PetSouls>([&] { return GameEvent::PetSouls{std::move(s.gains)}; });
    }
    void operator()(Decoded::PetLevel& p) {
        add<GameEvent::PetLevel>([&] { return GameEvent::PetLevel{p.id, p.level}; });
    }
};

// An EventEmitter's output that appends to a list of timed events, each
// built where it is stored: no variant is moved on the way.
struct AppendEvents {
    std::vector<TimedEvent>& out;
    template <class T>
    void operator()(double t, T&& e) {
        out.emplace_back(t, std::in_place_type<std::decay_t<T>>, std::move(e));
    }
};

}  // namespace protocol
