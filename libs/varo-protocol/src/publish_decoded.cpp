#include <type_traits>

#include "varo_protocol/decode_payload.hpp"

namespace protocol {

namespace {

using messages::GameEvent;

struct Publisher {
    std::string_view entry_id;
    double t;
    std::vector<TimedEvent>& out;

    void add(GameEvent::Variant&& e) { out.push_back(TimedEvent{t, GameEvent{std::move(e)}}); }

    void operator()(Decoded::Hit& h) {
        add(GameEvent::Hit{h.actor, h.target, h.skill, h.damage, h.small_value, h.flags, h.flags2,
                           std::move(h.extras)});
    }
    void operator()(Decoded::Dot& d) {
        if (d.tick) add(GameEvent::Dot{d.tick->actor, d.tick->target, d.tick->skill, d.tick->damage});
    }
    void operator()(Decoded::Gauges& g) {
        for (const auto& gauge : g.gauges()) {
            if (gauge.kind == 0) {
                add(GameEvent::Hp{g.entity, gauge.value});
                return;
            }
        }
    }
    void operator()(Decoded::Cast& c) { add(GameEvent::Cast{c.caster, c.skill}); }
    void operator()(Decoded::Death& d) { add(GameEvent::Death{d.entity, d.small_value}); }
    void operator()(Decoded::Spawn& s) {
        add(GameEvent::Spawn{s.entity, s.template_id, std::move(s.name), s.hp, s.extra, s.x, s.y, s.z, s.owner});
    }
    void operator()(Decoded::Character& c) {
        add(GameEvent::Character{c.entity, std::move(c.name), entry_id == "Self"});
    }
    void operator()(Decoded::SelfCharacter& s) {
        add(GameEvent::Character{s.entity, s.name, true});
        add(GameEvent::SelfProfile{s.entity, std::move(s.name), s.server, s.pc_id, s.level, s.item_points,
                                   s.combat_power});
    }
    void operator()(Decoded::CombatPower& c) { add(GameEvent::CombatPower{c.value}); }
    void operator()(Decoded::Player& p) {
        add(GameEvent::Character{p.entity, p.name, false});
        add(GameEvent::Player{p.entity, std::move(p.name), p.pc_id, p.level, p.item_points, p.combat_power,
                              p.position});
    }
    void operator()(Decoded::Despawn& d) { add(GameEvent::Despawn{d.entity}); }
    void operator()(Decoded::Move& m) { add(GameEvent::Position{m.entity, m.x, m.y, m.z}); }
    void operator()(Decoded::Buff& b) { add(GameEvent::Position{b.caster, b.x, b.y, b.z}); }
    void operator()(Decoded::Object& o) { add(GameEvent::Object{o.entity, o.object_id, o.x, o.y, o.z}); }
    void operator()(Decoded::GatherEnd& g) { add(GameEvent::GatherEnd{g.object, g.gatherer}); }
    void operator()(Decoded::Zone& z) { add(GameEvent::Zone{z.x, z.y, z.z}); }
    void operator()(Decoded::PetCollection& c) { add(GameEvent::PetCollection{c.equipped, std::move(c.pets)}); }
    void operator()(Decoded::PetSouls& s) { add(GameEvent::PetSouls{std::move(s.gains)}); }
    void operator()(Decoded::PetLevel& p) { add(GameEvent::PetLevel{p.id, p.level}); }
};

}  // namespace

void publish_decoded(std::string_view entry_id, Decoded&& decoded, double t, std::vector<TimedEvent>& out) {
    std::visit(Publisher{entry_id, t, out}, decoded.value);
}

}  // namespace protocol
