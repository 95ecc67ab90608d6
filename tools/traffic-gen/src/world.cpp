/*
 * Simulates a small game session and turns it into server messages through the opcode map. The
 * constructor places the own character and three to five other players around a random zone
 * centre; opening() sends the login burst (profile, zone, pet collection, gauges, player records,
 * five monsters); each tick() then adds one tenth of a second of random spawns, attacks, movement,
 * objects, zone changes, profile and pet updates and odd messages. Monsters, objects and pets are
 * tracked in members so that later hits, kills, gathers and pet messages refer to entities and ids
 * already announced. opening() must run before tick(), because tick() draws pet ids from pets_,
 * which only opening() fills.
 */
#include "world.hpp"

#include <algorithm>

#include "payload_builders.hpp"

namespace trafficgen {

namespace tb = protocol::testsupport;
using protocol::Decoded;
using protocol::Layout;

World::World(Rng& rng, const OpcodeMap& opcodes)
    : rng_(rng), opcodes_(opcodes) {
    // Entity ids start at a random base and new_entity() only ever adds a positive step, so every
    // entity in the session gets a distinct, increasing id.
    next_entity_ = 10000 + static_cast<std::uint32_t>(rng_.below(5000));
    zone_x_ = rng_.coordinate(20000, 200000);
    zone_y_ = rng_.coordinate(20000, 200000);
    // Every actor stands within 3000 units of the zone centre on both axes.
    auto actor = [this](std::uint32_t level) {
        Actor a{};
        a.entity = new_entity();
        a.name = new_name();
        a.pc_id = static_cast<std::uint32_t>(rng_.range(1, 16));
        a.level = level;
        a.x = zone_x_ + rng_.coordinate(-3000, 3000);
        a.y = zone_y_ + rng_.coordinate(-3000, 3000);
        a.z = rng_.coordinate(0, 800);
        return a;
    };
    self_ = actor(static_cast<std::uint32_t>(rng_.range(30, 65)));
    // 3 + below(3) means players_ is never empty, which lets tick() and odd_messages() index it
    // with below(size()).
    const std::size_t others = 3 + rng_.below(3);
    for (std::size_t i = 0; i < others; ++i) players_.push_back(actor(static_cast<std::uint32_t>(rng_.range(10, 65))));
}

std::uint32_t World::new_entity() {
    // The step is at least one, so ids never repeat even though the stride is random.
    next_entity_ += static_cast<std::uint32_t>(rng_.range(1, 9));
    return next_entity_;
}

std::string World::new_name() {
    static const char* const kSyllables[] = {"ka", "el", "rin", "dor", "mi", "sa", "tha", "or", "ven", "lys", "qua", "zen"};
    std::string s;
    // Two or three syllables, e.g. "tha" + "ven" gives "thaven", then the first letter is
    // uppercased to "Thaven".
    const std::size_t n = 2 + rng_.below(2);
    for (std::size_t i = 0; i < n; ++i) s += kSyllables[rng_.below(std::size(kSyllables))];
    // Every syllable starts with a lowercase letter, so shifting it by 'A' - 'a' yields its
    // uppercase form.
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

std::uint32_t World::skill_for(const Actor& a) {
    // The class part depends only on pc_id, so one actor's skills share a prefix: pc_id 5 gives 11
    // + 5 = 16, and a skill like 16'430'007.
    const std::uint32_t cls = 11 + a.pc_id % 8;
    return cls * 1'000'000 + static_cast<std::uint32_t>(rng_.range(1, 99)) * 10'000 + static_cast<std::uint32_t>(rng_.range(1, 9));
}

void World::opening(std::vector<GameMsg>& out) {
    tb::SelfCharacterPayload me;
    me.entity = self_.entity;
    me.name = self_.name;
    me.server = static_cast<std::uint16_t>(rng_.range(2001, 2030));
    me.pc_id = self_.pc_id;
    me.level = static_cast<std::int32_t>(self_.level);
    me.item_points = static_cast<std::uint32_t>(rng_.range(1000, 5000));
    me.combat_power = rng_.range(100'000, 900'000);
    emit(me, out);

    tb::ZonePayload zone;
    zone.x = zone_x_;
    zone.y = zone_y_;
    zone.z = rng_.coordinate(0, 500);
    emit(zone, out);

    // The builder's default lists are cleared so the message carries only the pets drawn here.
    tb::PetCollectionPayload pets;
    pets.obtained.clear();
    pets.souls.clear();
    // Two to six pets are obtained, so pets_.front() below always exists.
    const std::size_t owned = 2 + rng_.below(5);
    for (std::size_t i = 0; i < owned; ++i) {
        // Pet i is drawn from 1001 + 37 * i plus less than 30, e.g. i = 0 gives 1001..1030 and i =
        // 1 gives 1038..1067; the stride exceeds the spread, so no two obtained ids collide.
        const auto id = static_cast<std::uint32_t>(1001 + i * 37 + rng_.below(30));
        pets.obtained.push_back({id, static_cast<std::uint32_t>(rng_.range(1, 3))});
        pets_.push_back(id);
    }
    pets.souls.push_back({pets_.front(), static_cast<std::uint32_t>(rng_.range(1, 60))});
    // Souls also go to an id at 1900 or above, which none of the obtained pets (at most 1001 + 5 *
    // 37 + 29 = 1215) can have, so the collection lists a pet that still needs souls.
    pets.souls.push_back({static_cast<std::uint32_t>(1900 + rng_.below(50)), static_cast<std::uint32_t>(rng_.range(1, 20))});
    pets.equipped = rng_.chance(0.7) ? pets_.front() : 0;
    emit(pets, out);

    tb::GaugesPayload g;
    g.entity = self_.entity;
    g.width_code = 1;
    g.gauges = {{0, rng_.range(20000, 60000)}, {1, rng_.range(1000, 5000)}};
    emit(g, out);

    for (const Actor& p : players_) player_info(p, out);
    for (int i = 0; i < 5; ++i) spawn_monster(out, std::nullopt);
}

void World::player_info(const Actor& p, std::vector<GameMsg>& out) {
    tb::PlayerPayload pp;
    pp.entity = p.entity;
    pp.name = p.name;
    pp.pc_id = p.pc_id;
    pp.level = p.level;
    pp.item_points = static_cast<std::uint32_t>(rng_.range(1000, 5000));
    // About a fifth of the player records carry no combat power and another fifth no position, so
    // both optional fields are sent both ways.
    if (rng_.chance(0.8)) {
        pp.combat_power = rng_.range(50'000, 900'000);
        static const tb::PlayerPowerForm kForms[] = {tb::PlayerPowerForm::region17, tb::PlayerPowerForm::region18_at8,
                                                     tb::PlayerPowerForm::region18_at9};
        pp.power_form = kForms[rng_.below(3)];
    } else {
        pp.combat_power.reset();
    }
    if (rng_.chance(0.8)) {
        pp.position = messages::Vec3{p.x, p.y, p.z};
    } else {
        pp.position.reset();
    }
    // The offset picks where the position sits in the record; both values are exercised.
    pp.position_offset = rng_.chance(0.5) ? 4 : 5;
    emit(pp, out);
}

void World::spawn_monster(std::vector<GameMsg>& out, std::optional<std::uint32_t> owner) {
    tb::SpawnPayload s;
    s.entity = new_entity();
    // Summons and wild monsters draw templates from separate ranges, so a monster's owner decides
    // which range applies.
    s.template_id = static_cast<std::uint32_t>(owner ? rng_.range(3100000, 3100050) : rng_.range(2100000, 2100500));
    s.hp = static_cast<std::uint32_t>(rng_.range(5000, 60000));
    // A spawn starts at full health: the extra field repeats hp.
    s.extra = s.hp;
    s.x = zone_x_ + rng_.coordinate(-3000, 3000);
    s.y = zone_y_ + rng_.coordinate(-3000, 3000);
    s.z = rng_.coordinate(0, 800);
    s.spawn_flags = rng_.chance(0.2) ? 8 : 0;
    // Only summons carry an owner, each sent in one of the five owner encodings chosen at random.
    if (owner) {
        s.owner = *owner;
        static const tb::OwnerEncoding kEnc[] = {tb::OwnerEncoding::varint, tb::OwnerEncoding::pattern_070201,
                                                 tb::OwnerEncoding::pattern_070206, tb::OwnerEncoding::pattern_0801,
                                                 tb::OwnerEncoding::pattern_0901};
        s.owner_encoding = kEnc[rng_.below(std::size(kEnc))];
    }
    if (rng_.chance(0.3)) s.name = new_name();
    // The monster is tracked only if emit appended a message, so monsters_ holds just the entities
    // the stream actually announced and later hits never name an unseen monster.
    const std::size_t before = out.size();
    emit(s, out);
    if (out.size() > before) monsters_[s.entity] = Monster{s.template_id, s.hp, s.hp, s.x, s.y, s.z, owner};
}

// A kill sends a death followed by a despawn and then drops the monster, so it cannot be attacked
// again.
void World::kill(std::uint32_t entity, std::vector<GameMsg>& out) {
    tb::DeathPayload d;
    d.entity = entity;
    d.small_value = static_cast<std::uint32_t>(rng_.range(0, 3));
    emit(d, out);
    tb::DespawnPayload gone;
    gone.entity = entity;
    gone.reason = static_cast<std::uint8_t>(rng_.range(0, 2));
    emit(gone, out);
    monsters_.erase(entity);
}

void World::attack(const Actor& attacker, std::vector<GameMsg>& out) {
    std::vector<std::uint32_t> targets;
    // Only wild monsters are targets; summons are never hit.
    for (const auto& [entity, m] : monsters_)
        if (!m.owner) targets.push_back(entity);
    if (targets.empty()) return;
    const std::uint32_t target = targets[rng_.below(targets.size())];
    // The reference into monsters_ is used only until kill() erases the entry, after which the
    // method returns at once.
    Monster& mon = monsters_[target];
    const std::uint32_t skill = skill_for(attacker);

    // About 40% of attacks announce a cast with the same skill before the hit.
    if (rng_.chance(0.4)) {
        tb::CastPayload c;
        c.caster = attacker.entity;
        c.skill = skill;
        static const std::uint8_t kOptions[] = {0, 4, 8, 12};
        c.option = kOptions[rng_.below(4)];
        c.mode = rng_.chance(0.2) ? 2 : 0;
        c.count = rng_.chance(0.2) ? 1 : 0;
        emit(c, out);
    }

    tb::HitPayload h;
    h.actor = attacker.entity;
    h.target = target;
    h.skill = skill;
    h.small_value = static_cast<std::uint8_t>(rng_.range(0, 3));
    h.sequence = static_cast<std::uint32_t>(rng_.range(1, 200));
    h.damage = static_cast<std::uint32_t>(rng_.range(100, 6000));
    // Eight equally likely hit forms exercise the hit record's optional parts (the b1/b2 pair,
    // extra values, a block value, a second flag byte and a tail).
    switch (rng_.below(8)) {
    case 0: h.flags = 0; break;  // a miss: no damage
    case 1: h.flags = 4; break;
    case 2:
        h.flags = 6;
        h.b1 = static_cast<std::uint8_t>(rng_.range(1, 9));
        h.b2 = static_cast<std::uint8_t>(rng_.range(1, 9));
        break;
    case 3:
        h.flags = 0x24;
        for (std::uint64_t i = 0, n = rng_.range(1, 3); i < n; ++i) h.extras.push_back(static_cast<std::uint32_t>(rng_.range(1, 5000)));
        break;
    case 4:
        h.flags = 0x44;
        h.block = static_cast<std::uint32_t>(rng_.range(1, 300));
        break;
    case 5: h.flags = 0x14; break;
    case 6:
        h.flags = 4;
        h.flags2 = 1;
        h.block = static_cast<std::uint32_t>(rng_.range(1, 300));
        break;
    default:
        h.flags = 4;
        h.flags2 = 4;
        h.tail = static_cast<std::uint32_t>(rng_.range(1, 300));
        break;
    }
    const std::size_t before = out.size();
    emit(h, out);
    // Damage counts only when the hit was emitted and the low four bits of flags are set; a miss
    // (flags 0) leaves hp unchanged, while 0x14, 0x24 and 0x44 all have 4 in those bits and do
    // damage.
    if (out.size() > before && (h.flags & 0xF) != 0) mon.hp -= h.damage;

    if (rng_.chance(0.1)) {
        tb::DotPayload d;
        d.actor = attacker.entity;
        d.target = target;
        d.skill = skill;
        d.amount = static_cast<std::uint32_t>(rng_.range(50, 900));
        d.amount2 = d.amount + static_cast<std::uint32_t>(rng_.range(0, 50));
        static const std::uint32_t kTickless[] = {0, 1, 2, 8, 9, 12, 48, 56};
        // Forms 0 to 2 are ticking damage and lower hp (flags 11 by amount2, flags 10 by amount);
        // form 3 uses one of the tickless flag values and leaves hp alone.
        const std::uint64_t form = rng_.below(4);
        if (form < 3) {
            d.flags = form == 0 ? 11 : 10;
            mon.hp -= form == 0 ? d.amount2 : d.amount;
        } else {
            d.flags = kTickless[rng_.below(std::size(kTickless))];
            d.rest = {static_cast<std::uint8_t>(rng_.below(200)), static_cast<std::uint8_t>(rng_.below(200))};
        }
        emit(d, out);
    }
    // hp is signed, so overkill goes negative and still triggers the kill.
    if (mon.hp <= 0) {
        kill(target, out);
        return;
    }
    if (rng_.chance(0.3)) {
        tb::GaugesPayload g;
        g.entity = target;
        g.width_code = 2;
        g.gauges = {{0, static_cast<std::uint64_t>(mon.hp)}, {2, mon.max_hp}};
        // One gauge update in five lists its entries out of order with an extra entry, instead of
        // the plain current/max pair.
        if (rng_.chance(0.2)) g.gauges = {{2, 1}, {0, static_cast<std::uint64_t>(mon.hp)}, {0, 7}};
        emit(g, out);
    }
}

void World::odd_messages(std::vector<GameMsg>& out) {
    // Raw messages carry random bytes and are labelled with the outcome the decoder is expected to
    // report for them.
    auto raw = [this](std::uint16_t opcode, GameMsg::Outcome outcome, std::size_t size, std::vector<GameMsg>& o) {
        GameMsg m;
        m.opcode = opcode;
        m.outcome = outcome;
        for (std::size_t i = 0; i < size; ++i) m.payload.push_back(static_cast<std::uint8_t>(rng_.below(256)));
        o.push_back(std::move(m));
    };
    if (!opcodes_.no_layout_opcodes.empty() && rng_.chance(0.03))
        raw(opcodes_.no_layout_opcodes[rng_.below(opcodes_.no_layout_opcodes.size())], GameMsg::Outcome::NotDecoded, rng_.range(0, 120), out);
    if (!opcodes_.unknown_opcodes.empty() && rng_.chance(0.01))
        raw(opcodes_.unknown_opcodes[rng_.below(opcodes_.unknown_opcodes.size())], GameMsg::Outcome::Unknown, rng_.range(0, 60), out);
    if (rng_.chance(0.003)) {
        // A character record where a full player record is expected.
        const std::uint16_t opcode = opcode_of(Layout::player);
        const Actor& p = players_[rng_.below(players_.size())];
        tb::CharacterPayload c;
        c.entity = p.entity;
        c.name = p.name;
        c.trailing = rng_.range(2, 12);
        const auto bytes = c.build();
        // The record is used only if it truly fails as a player record and still round-trips as a
        // character record, so the Fallback label and the expected decoded value hold for these
        // exact bytes.
        if (opcode != 0 && !protocol::decode_payload(Layout::player, opcode, bytes).ok() &&
            tb::round_trips(c, opcode)) {
            GameMsg m;
            m.opcode = opcode;
            m.payload = bytes;
            m.outcome = GameMsg::Outcome::Fallback;
            m.decoded = Decoded{c.expected()};
            out.push_back(std::move(m));
        }
    }
}

void World::tick(std::vector<GameMsg>& out) {
    // Each tick is one tenth of a second, so the clock advances by 100 ms.
    clock_ms_ += 100;
    std::size_t wild = 0;
    // wild counts monsters without owner; monsters_.size() - wild is then the number of summons.
    for (const auto& [e, m] : monsters_) wild += !m.owner;
    if (wild < 8 && rng_.chance(0.08)) spawn_monster(out, std::nullopt);
    // Summons are kept to fewer than three and always belong to one of the other players.
    if (monsters_.size() - wild < 3 && rng_.chance(0.01)) {
        const Actor& p = players_[rng_.below(players_.size())];
        spawn_monster(out, p.entity);
    }

    if (rng_.chance(0.3)) attack(self_, out);
    for (const Actor& p : players_)
        if (rng_.chance(0.2)) attack(p, out);
    std::vector<Actor> summons;
    // Each summon attacks through a temporary Actor with pc_id 3, so its skills fall in class 11 +
    // 3 = 14.
    for (const auto& [entity, m] : monsters_)
        if (m.owner) summons.push_back(Actor{entity, {}, 3, 1, m.x, m.y, m.z});
    for (const Actor& s : summons)
        if (rng_.chance(0.15)) attack(s, out);

    if (rng_.chance(0.4) && !opcodes_.move_opcodes.empty()) {
        // The own character moves about 30% of the time it is the mover; the others share the
        // rest.
        Actor& a = rng_.chance(0.3) ? self_ : players_[rng_.below(players_.size())];
        a.x += rng_.coordinate(-300, 300);
        a.y += rng_.coordinate(-300, 300);
        tb::MovePayload mv;
        mv.entity = a.entity;
        static const std::uint8_t kFlags[] = {0x00, 0x01, 0x08, 0x09, 0x02};
        mv.move_flags = kFlags[rng_.below(std::size(kFlags))];
        mv.x = a.x;
        mv.y = a.y;
        mv.z = a.z;
        mv.trailing = rng_.range(0, 8);
        // The move is sent under one of several move opcodes, so every one of them is exercised
        // with the same payload.
        emit_as(opcodes_.move_opcodes[rng_.below(opcodes_.move_opcodes.size())], mv, out);
    }
    if (rng_.chance(0.05)) {
        const Actor& a = players_[rng_.below(players_.size())];
        tb::BuffPayload b;
        b.first_entity = a.entity;
        b.caster = a.entity;
        b.lead = rng_.range(6, 12);
        b.timestamp_ms = clock_ms_;
        b.gap = rng_.chance(0.5) ? 2 : 6;
        b.x = a.x;
        b.y = a.y;
        b.z = a.z;
        emit(b, out);
    }
    if (objects_.size() < 6 && rng_.chance(0.02)) {
        tb::ObjectPayload o;
        o.entity = new_entity();
        o.object_id = static_cast<std::uint32_t>(rng_.range(4010000, 4010100));
        o.x = zone_x_ + rng_.coordinate(-3000, 3000);
        o.y = zone_y_ + rng_.coordinate(-3000, 3000);
        o.z = rng_.coordinate(0, 800);
        o.mark = static_cast<std::uint8_t>(rng_.range(1, 15));
        o.timestamp_ms = clock_ms_;
        o.trailing = rng_.range(0, 8);
        const std::size_t before = out.size();
        emit(o, out);
        if (out.size() > before) objects_.push_back(o.entity);
    }
    // Gathering ends with a despawn of the object, which is then forgotten so it cannot be
    // gathered twice.
    if (!objects_.empty() && rng_.chance(0.01)) {
        const std::size_t i = rng_.below(objects_.size());
        tb::GatherEndPayload ge;
        ge.object = objects_[i];
        ge.gatherer = rng_.chance(0.5) ? self_.entity : players_[rng_.below(players_.size())].entity;
        ge.unknown = static_cast<std::uint8_t>(rng_.range(0, 5));
        emit(ge, out);
        tb::DespawnPayload gone;
        gone.entity = objects_[i];
        emit(gone, out);
        objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (rng_.chance(0.1)) {
        tb::GaugesPayload g;
        g.entity = self_.entity;
        g.width_code = rng_.chance(0.05) ? 3 : 1;
        g.gauges = {{0, rng_.range(10000, 60000)}, {1, rng_.range(100, 5000)}};
        emit(g, out);
    }
    // A zone change despawns every tracked monster, moves the own character to the new centre and
    // resends each other player's record at a new place within 2000 units of it.
    if (rng_.chance(0.002)) {
        zone_x_ = rng_.coordinate(20000, 200000);
        zone_y_ = rng_.coordinate(20000, 200000);
        std::vector<std::uint32_t> gone;
        for (const auto& [e, m] : monsters_) gone.push_back(e);
        for (std::uint32_t e : gone) {
            tb::DespawnPayload d;
            d.entity = e;
            emit(d, out);
        }
        monsters_.clear();
        objects_.clear();
        tb::ZonePayload z;
        z.x = zone_x_;
        z.y = zone_y_;
        z.z = rng_.coordinate(0, 500);
        emit(z, out);
        for (Actor* a : {&self_}) {
            a->x = zone_x_;
            a->y = zone_y_;
        }
        for (Actor& p : players_) {
            p.x = zone_x_ + rng_.coordinate(-2000, 2000);
            p.y = zone_y_ + rng_.coordinate(-2000, 2000);
            player_info(p, out);
        }
    }
    if (rng_.chance(0.003)) {
        tb::CombatPowerPayload cp;
        cp.value = rng_.range(100'000, 900'000);
        // The second value is at most 999 below the first.
        cp.second = cp.value - rng_.below(1000);
        emit(cp, out);
    }
    if (rng_.chance(0.004)) player_info(players_[rng_.below(players_.size())], out);
    if (rng_.chance(0.004)) {
        const bool own = rng_.chance(0.3);
        const Actor& a = own ? self_ : players_[rng_.below(players_.size())];
        tb::CharacterPayload c;
        c.entity = a.entity;
        c.name = rng_.chance(0.9) ? std::optional<std::string>(a.name) : std::nullopt;
        c.trailing = rng_.range(0, 12);
        // Character records go under the own or the other character opcode, and only if the map
        // has one.
        const auto op = own ? opcodes_.self_character_opcode : opcodes_.other_character_opcode;
        if (op) emit_as(*op, c, out);
    }
    if (rng_.chance(0.004)) {
        tb::PetSoulsPayload ps;
        ps.gains.clear();
        for (std::uint64_t i = 0, n = rng_.range(1, 3); i < n; ++i)
            ps.gains.push_back({pets_[rng_.below(pets_.size())], static_cast<std::uint32_t>(rng_.range(1, 75))});
        emit(ps, out);
    }
    if (rng_.chance(0.001)) {
        tb::PetLevelPayload pl;
        pl.body.id = pets_[rng_.below(pets_.size())];
        pl.body.level = static_cast<std::uint32_t>(rng_.range(2, 3));
        emit(pl, out);
    }
    // A newly obtained pet joins pets_, so later souls and levels may name it.
    if (rng_.chance(0.0007)) {
        tb::PetObtainedPayload po;
        po.body.id = static_cast<std::uint32_t>(1500 + rng_.below(400));
        po.body.level = 1;
        emit(po, out);
        pets_.push_back(po.body.id);
    }
    odd_messages(out);
}

}  // namespace trafficgen
