// Fuzz target: every layout decoder and the event conversion. The first byte
// picks the layout that is checked most closely; the rest of the input is the
// payload, which every other layout reads too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/utf8.hpp"
#include "varo_protocol/decode_payload.hpp"
#include "varo_protocol/decoders.hpp"

namespace {

using namespace protocol;

// __builtin_trap stops the process at once, so the fuzzer records a crash for any broken
// invariant, whether or not NDEBUG is set.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// An absent name passes; a present one must fit in 255 bytes and be valid UTF-8.
void check_name(const std::optional<std::string>& name) {
    if (name) check(name->size() <= 255 && support::is_valid_utf8(*name));
}

void check_pos(float x, float y, float z) { check(plausible_position(x, y, z)); }

// What every accepted value must satisfy, whatever the bytes were.
void check_decoded(const Decoded& d) {
    if (auto* g = d.get_if<Decoded::Gauges>()) {
        // An accepted gauges value has 1 to 8 gauges, matching the 8 slots of items, and a width
        // code from 1 to 3.
        check(g->count >= 1 && g->count <= 8);
        check(g->width_code >= 1 && g->width_code <= 3);
    } else if (auto* s = d.get_if<Decoded::Spawn>()) {
        check_name(s->name);
        if (s->owner) check(*s->owner != 0);
    } else if (auto* c = d.get_if<Decoded::Character>()) {
        check_name(c->name);
    } else if (auto* sc = d.get_if<Decoded::SelfCharacter>()) {
        check_name(sc->name);
        check(sc->level >= 1 && sc->level <= 99 && sc->combat_power <= kCombatPowerCeiling);
    } else if (auto* cp = d.get_if<Decoded::CombatPower>()) {
        check(cp->value >= 1 && cp->value <= kCombatPowerCeiling);
    } else if (auto* p = d.get_if<Decoded::Player>()) {
        check_name(p->name);
        check(p->pc_id >= 5 && p->pc_id <= 36 && p->level >= 1 && p->level <= 99 && p->item_points <= 10000);
        if (p->combat_power) check(*p->combat_power >= 1 && *p->combat_power <= kCombatPowerCeiling);
        if (p->position) check_pos(p->position->x, p->position->y, p->position->z);
    } else if (auto* de = d.get_if<Decoded::Despawn>()) {
        check(de->entity != 0);
    } else if (auto* m = d.get_if<Decoded::Move>()) {
        check_pos(m->x, m->y, m->z);
    } else if (auto* b = d.get_if<Decoded::Buff>()) {
        check_pos(b->x, b->y, b->z);
    } else if (auto* o = d.get_if<Decoded::Object>()) {
        check_pos(o->x, o->y, o->z);
        check(o->object_id >= 1'000'000 && o->object_id <= 9'999'999);
    } else if (auto* ge = d.get_if<Decoded::GatherEnd>()) {
        check(ge->object != 0 && ge->gatherer != 0);
    } else if (auto* z = d.get_if<Decoded::Zone>()) {
        check_pos(z->x, z->y, z->z);
    } else if (auto* pc = d.get_if<Decoded::PetCollection>()) {
        check(pc->pets.size() <= 600);
        for (std::size_t i = 0; i < pc->pets.size(); ++i) {
            check(pc->pets[i].id >= 1001 && pc->pets[i].id <= 1999 && pc->pets[i].level <= 3);
            // Each id must be greater than the one before it, so the list is sorted by id with no
            // duplicates.
            if (i > 0) check(pc->pets[i - 1].id < pc->pets[i].id);
        }
        if (pc->equipped) check(*pc->equipped >= 1001 && *pc->equipped <= 1999);
    } else if (auto* ps = d.get_if<Decoded::PetSouls>()) {
        // A souls message that decodes must hold at least one gain and at most 8.
        check(!ps->gains.empty() && ps->gains.size() <= 8);
        for (const auto& g : ps->gains) check(g.souls >= 1 && g.souls <= 75);
    } else if (auto* pl = d.get_if<Decoded::PetLevel>()) {
        check(pl->id >= 1001 && pl->id <= 1999 && pl->level >= 1 && pl->level <= 3);
    }
}

// Every failure must be a Field error that points inside the payload and echoes its size and
// opcode. A success must pass check_decoded and give at most two events, all stamped with the
// given time.
void run(Layout layout, std::uint16_t opcode, Bytes payload) {
    auto r = decode_payload(layout_name(layout), opcode, payload);
    if (!r.ok()) {
        const auto* f = r.error().field();
        // The name comes from layout_name, so a NoDecoder error is not expected here; only Field
        // errors pass.
        check(f != nullptr);
        check(!f->reason.empty() && f->offset <= payload.size() && f->size == payload.size() && f->opcode == opcode);
        return;
    }
    check_decoded(r.value());
    std::vector<TimedEvent> out;
    // The entry id "Self" runs the path that marks a character as the user's own.
    publish_decoded("Self", std::move(r).value(), 1.5, out);
    check(out.size() <= 2);
    for (const auto& e : out) check(e.t == 1.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no byte to pick a layout with.
    if (size == 0) return 0;
    // The modulo turns any first byte into a valid layout: byte 0 and byte kLayoutCount both pick
    // layout 0.
    const auto first = static_cast<Layout>(data[0] % kLayoutCount);
    const Bytes payload(data + 1, size - 1);
    run(first, 0x1234, payload);
    // Every other layout then reads the same payload, so each layout runs exactly once per input.
    for (std::size_t i = 0; i < kLayoutCount; ++i) {
        if (static_cast<Layout>(i) != first) run(static_cast<Layout>(i), 0x1234, payload);
    }
    return 0;
}
