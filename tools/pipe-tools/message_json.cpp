/*
 * Turns each collector pipe message into one compact JSON object string. message_json opens an
 * object and tests the message alternatives with get_if in a fixed order: Hello, CaptureState,
 * Event, Stats and Marker. Anything that matches none of them is written as Stop. For events,
 * std::visit hands the payload to the fields overload for its alternative. Each fields overload
 * writes only key/value pairs into the event object that is already open. The helpers opt_text,
 * opt_u64, xyz and u32s share the one JsonWriter and never open or close the surrounding object,
 * so the caller must open it before calling them.
 */
#include "message_json.hpp"

#include <span>

#include "json/json_writer.hpp"

namespace pipe_tools {

using messages::GameEvent;
using messages::PipeMessage;
using support::JsonWriter;

namespace {

// Writes the key in every case, so an absent value appears as null instead of a missing key, and
// readers can count on each key being present.
void opt_text(JsonWriter& w, std::string_view k, const std::optional<std::string>& v) {
    w.key(k);
    if (v) w.string(*v);
    else w.null();
}

// Follows the same rule as opt_text for unsigned numbers: the key is always written, with null
// when the value is empty.
void opt_u64(JsonWriter& w, std::string_view k, const std::optional<std::uint64_t>& v) {
    w.key(k);
    if (v) w.u64(*v);
    else w.null();
}

// Writes three flat members into the current object instead of a nested one. Player wraps them in
// its own "position" object, while Spawn, Position, Object and Zone put them beside their other
// fields.
void xyz(JsonWriter& w, float x, float y, float z) {
    w.key("x").f32(x).key("y").f32(y).key("z").f32(z);
}

// Each 32-bit value is written through u64, so the array holds plain JSON integers; an empty span
// gives [].
void u32s(JsonWriter& w, std::string_view k, std::span<const std::uint32_t> v) {
    w.key(k).begin_array();
    for (auto x : v) w.u64(x);
    w.end_array();
}

void fields(JsonWriter& w, const GameEvent::Hit& e) {
    w.key("actor").u64(e.actor).key("target").u64(e.target).key("skill").u64(e.skill).key("damage").u64(e.damage);
    w.key("small_value").u64(e.small_value).key("flags").u64(e.flags).key("flags2").u64(e.flags2);
    u32s(w, "extras", e.extras);
}
void fields(JsonWriter& w, const GameEvent::Death& e) { w.key("entity").u64(e.entity).key("small_value").u64(e.small_value); }
void fields(JsonWriter& w, const GameEvent::Spawn& e) {
    w.key("entity").u64(e.entity).key("template").u64(e.template_id);
    opt_text(w, "name", e.name);
    w.key("hp").u64(e.hp).key("extra").u64(e.extra);
    xyz(w, e.x, e.y, e.z);
    // Converts the owner to std::optional<std::uint64_t> so that opt_u64 can write it; with no
    // owner the value is null.
    opt_u64(w, "owner", e.owner ? std::optional<std::uint64_t>(*e.owner) : std::nullopt);
}
void fields(JsonWriter& w, const GameEvent::Character& e) {
    w.key("entity").u64(e.entity);
    opt_text(w, "name", e.name);
    w.member("is_self", e.is_self);
}
void fields(JsonWriter& w, const GameEvent::SelfProfile& e) {
    w.key("entity").u64(e.entity);
    opt_text(w, "name", e.name);
    w.key("server").u64(e.server).key("pc_id").u64(e.pc_id).key("level").u64(e.level);
    w.key("item_points").u64(e.item_points).key("combat_power").u64(e.combat_power);
}
void fields(JsonWriter& w, const GameEvent::CombatPower& e) { w.key("combat_power").u64(e.combat_power); }
void fields(JsonWriter& w, const GameEvent::Player& e) {
    w.key("entity").u64(e.entity);
    opt_text(w, "name", e.name);
    w.key("pc_id").u64(e.pc_id).key("level").u64(e.level).key("item_points").u64(e.item_points);
    opt_u64(w, "combat_power", e.combat_power);
    // The "position" key is always written: an object holding x, y and z when the position is
    // known, otherwise null.
    w.key("position");
    if (e.position) {
        w.begin_object();
        xyz(w, e.position->x, e.position->y, e.position->z);
        w.end_object();
    } else {
        w.null();
    }
}
void fields(JsonWriter& w, const GameEvent::Position& e) {
    w.key("entity").u64(e.entity);
    xyz(w, e.x, e.y, e.z);
}
void fields(JsonWriter& w, const GameEvent::Despawn& e) { w.key("entity").u64(e.entity); }
void fields(JsonWriter& w, const GameEvent::Object& e) {
    w.key("entity").u64(e.entity).key("object_id").u64(e.object_id);
    xyz(w, e.x, e.y, e.z);
}
void fields(JsonWriter& w, const GameEvent::GatherEnd& e) { w.key("object").u64(e.object).key("gatherer").u64(e.gatherer); }
void fields(JsonWriter& w, const GameEvent::Zone& e) { xyz(w, e.x, e.y, e.z); }
void fields(JsonWriter& w, const GameEvent::PetCollection& e) {
    // Uses the same conversion as Spawn's owner: with no equipped pet, "equipped" is null.
    opt_u64(w, "equipped", e.equipped ? std::optional<std::uint64_t>(*e.equipped) : std::nullopt);
    w.key("pets").begin_array();
    // Each pet becomes an object with id, level and souls; an empty collection gives "pets":[].
    for (const auto& p : e.pets) w.begin_object().key("id").u64(p.id).key("level").u64(p.level).key("souls").u64(p.souls).end_object();
    w.end_array();
}
void fields(JsonWriter& w, const GameEvent::PetSouls& e) {
    w.key("gains").begin_array();
    for (const auto& g : e.gains) w.begin_object().key("id").u64(g.id).key("souls").u64(g.souls).end_object();
    w.end_array();
}
void fields(JsonWriter& w, const GameEvent::PetLevel& e) { w.key("id").u64(e.id).key("level").u64(e.level); }
void fields(JsonWriter& w, const GameEvent::Dot& e) {
    w.key("actor").u64(e.actor).key("target").u64(e.target).key("skill").u64(e.skill).key("damage").u64(e.damage);
}
void fields(JsonWriter& w, const GameEvent::Hp& e) { w.key("entity").u64(e.entity).key("hp").u64(e.hp); }
void fields(JsonWriter& w, const GameEvent::Cast& e) { w.key("caster").u64(e.caster).key("skill").u64(e.skill); }

// Writes the status as its own object tagged by "status". Waiting has only the tag, Capturing adds
// a "servers" array of strings, and Failed adds "text".
void capture_status(JsonWriter& w, const messages::CaptureStatus& s) {
    w.begin_object();
    if (std::holds_alternative<messages::CaptureStatus::Waiting>(s.value)) {
        w.member("status", "Waiting");
    } else if (const auto* c = std::get_if<messages::CaptureStatus::Capturing>(&s.value)) {
        w.member("status", "Capturing").key("servers").begin_array();
        for (const auto& srv : c->servers) w.string(srv);
        w.end_array();
    } else if (const auto* f = std::get_if<messages::CaptureStatus::Failed>(&s.value)) {
        w.member("status", "Failed").member("text", f->text);
    }
    w.end_object();
}

}  // namespace

// Every branch writes "msg" as the first member, so a reader can tell the message type before
// reading the rest.
std::string message_json(const PipeMessage& msg) {
    JsonWriter w;
    w.begin_object();
    if (const auto* h = msg.get_if<PipeMessage::Hello>()) {
        w.member("msg", "Hello").member("version", h->version).member("capture_mode", h->capture_mode);
        opt_u64(w, "game_build", h->game_build);
        opt_text(w, "fingerprint", h->fingerprint);
        opt_u64(w, "table_build", h->table_build);
    } else if (const auto* c = msg.get_if<PipeMessage::CaptureState>()) {
        w.member("msg", "CaptureState").key("state");
        capture_status(w, c->status);
    } else if (const auto* e = msg.get_if<PipeMessage::Event>()) {
        // The kind name is written before the visited fields, so "kind" is always the first member
        // of the event object, e.g. {"kind":"despawn","entity":300}.
        w.member("msg", "Event").key("t").f64(e->t).key("event").begin_object();
        w.member("kind", messages::event_kind_name(e->event.kind()));
        // The generic lambda resolves at compile time to the fields overload for the type the
        // variant holds, so every event alternative needs an overload here or this line does not
        // compile.
        std::visit([&](const auto& x) { fields(w, x); }, e->event.value);
        w.end_object();
    } else if (const auto* s = msg.get_if<PipeMessage::Stats>()) {
        w.member("msg", "Stats").key("packets").u64(s->packets).key("s2c_bytes").u64(s->s2c_bytes);
        w.key("frames").u64(s->frames).key("coverage").u64(s->coverage).key("tcp_gaps").u64(s->tcp_gaps);
        w.key("decoded").u64(s->decoded).key("layout_errors").u64(s->layout_errors);
        w.key("unknown_opcodes").u64(s->unknown_opcodes).key("trace_errors").u64(s->trace_errors);
        w.key("unknown_link").u64(s->unknown_link);
    } else if (const auto* m = msg.get_if<PipeMessage::Marker>()) {
        w.member("msg", "Marker").key("t").f64(m->t).member("rotulo", m->rotulo);
    } else {
        w.member("msg", "Stop");
    }
    w.end_object();
    // Returns the writer's text with no trailing newline; the listen tool adds the newline itself.
    return w.take();
}

}  // namespace pipe_tools
