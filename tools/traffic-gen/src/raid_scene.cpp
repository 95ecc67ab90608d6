/*
 * Builds a scripted raid and turns it into a stream of encoded game messages, at ten ticks per
 * second of scene time. The constructor clamps the settings and fixes every event tick as a
 * fraction of the run. It creates the own character, the raid, bystanders, an enemy player and the
 * monsters, each with a rising entity id, and sets up four fights. opening() emits the starting
 * state. Each tick() then runs the script, the own character's steps, the active fights and the
 * monsters' strikes, and finally adds filler moves that bring the output up to the message rate.
 * Every message goes through send(), which nudges fields and retries until the opcode map's
 * encoder accepts it, and aborts after 32 attempts; facts() later reports who hit each fight and
 * when.
 */
#include "raid_scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trafficgen {

namespace tb = protocol::testsupport;

namespace {

// The world of the scene in the spawn catalog, and its templates.
constexpr const char* kWorldKey = "world_l_a";
constexpr const char* kMap = "Valdoria";
constexpr const char* kRegion = "Planície Dourada";
// In centimetres: game_cm maps map coordinate 0.5 to 0 and one whole map unit to this many
// centimetres.
constexpr double kWorldCm = 816000;             // the world's edge
// Metres per map unit: 816000 cm / 100 = 8160, so an offset of 25 m is 25 / 8160 ≈ 0.00306 in map
// coordinates.
constexpr double kMetresPerUnit = kWorldCm / 100;
constexpr std::uint32_t kManticora = 2200222;   // Mantícora Jovem, drops pet 1006
constexpr std::uint32_t kHarpy = 2200301;       // Harpia Estridente, drops pet 1005
constexpr std::uint32_t kBoss = 2200255;        // Arauto do Crepúsculo (chefe), drops pet 1002
constexpr std::uint32_t kFireSpirit = 2920105;  // a spirit of the group of skill 16,100,000
constexpr const char* kManticoraName = "Mantícora Jovem";
constexpr const char* kBossName = "Arauto do Crepúsculo";

// Catalog spawn points (map coordinates) the monsters stand at.
constexpr double kManticoraPoint[2] = {0.6374, 0.449};
constexpr double kHarpyPoint[2] = {0.5164, 0.3728};
constexpr double kBossPoint[2] = {0.6028, 0.4028};

// The spirit's own hits use this id plus 1 to 5, or kJointAttack.
constexpr std::uint32_t kFireSpiritSkill = 16100000;  // calls the spirit
constexpr std::uint32_t kJointAttack = 16001150;      // the spirit's joint attack
// The boss strikes with this id plus 0 to 2. Neither it nor the claw is booked, because monster
// hits bypass act and book.
constexpr std::uint32_t kBossStrike = 1025501;        // monster skills: never counted
constexpr std::uint32_t kManticoraClaw = 1022201;

constexpr std::uint32_t kOwnClass = 25;  // Mago, Solari
// Also the base of the own character's hit point floor: 35 % of it, 18200.
constexpr std::uint32_t kOwnMaxHp = 52000;

// Map coordinate to game centimetres about the centre: 0.6028 becomes (0.6028 − 0.5) × 816000 ≈
// 83885 cm.
double game_cm(double map) { return (map - 0.5) * kWorldCm; }

// The catalog skills of a class by a skill id's millions (11 to 18); a hit
// uses one of them or a per-level variant (the id plus 1 to 5).
const std::vector<std::uint32_t>& class_skills(std::uint32_t millions) {
    static const std::vector<std::uint32_t> kSkills[8] = {
        {11010000, 11020000},             // Gladiador
        {12010000, 12020000, 12060000},   // Templário (12,020,000 is the second stage of 12,010,000)
        {13010000},                       // Assassino
        {14020000, 14030000},             // Arqueiro
        {15010000, 15020000},             // Mago
        {16010000},                       // Espiritualista
        {17020000, 17010000},             // Clérigo
        {18010000},                       // Encantador
    };
    // The millions are clamped to 11..18, so every input picks one of the eight lists; 16 gives
    // index 5, the list {16010000}.
    return kSkills[std::clamp<std::uint32_t>(millions, 11, 18) - 11];
}

// A skill id's millions for a class code (5 to 36): the two numberings of
// the classes differ.
std::uint32_t skill_millions(std::uint32_t class_code) {
    static const std::uint32_t kMillions[8] = {11, 12, 14, 13, 16, 15, 17, 18};
    // Each run of four class codes shares one entry. Code 25 gives (25 − 5) / 4 = 5, millions 15
    // (Mago); code 21 gives 4, millions 16 (Espiritualista). The % 8 keeps the index inside the
    // table.
    return kMillions[((class_code - 5) / 4) % 8];
}

bool leaves_a_dot(std::uint32_t skill) {
    // The id is rounded down to its ten thousands first, so per-level variants count too: 15020003
    // becomes 15020000.
    const std::uint32_t base = skill / 10000 * 10000;
    return base == 13010000 || base == 15020000;
}

// Small changes that make a payload whose field values happen to read as
// structure decode back to what it says; none touches what the scene means.
void nudge(tb::HitPayload& p, int i) {
    // Keeps the sequence in 1..200 while changing it on every attempt; from the ninth attempt the
    // low bit of small_value flips as well.
    p.sequence = p.sequence % 200 + 1;
    if (i >= 8) p.small_value = static_cast<std::uint8_t>(p.small_value ^ 1);
}
void nudge(tb::DotPayload& p, int) { ++p.unknown_varint; }
// Cycles the option through 0, 4, 8, 12, the same values act picks from.
void nudge(tb::CastPayload& p, int) { p.option = static_cast<std::uint8_t>((p.option + 4) % 16); }
// Raises the last gauge: the maximum for send_hp, the second value for send_own_hp.
void nudge(tb::GaugesPayload& p, int) { p.gauges.back().value += 1; }
// Shifts x by half a centimetre per attempt and sets tail_lead to 6..9 by attempt index.
void nudge(tb::SpawnPayload& p, int i) {
    p.x += 0.5f;
    p.tail_lead = 6 + static_cast<std::size_t>(i % 4);
}
void nudge(tb::PlayerPayload& p, int i) {
    // Toggles the offset between 4 and 5 on every attempt and rotates power_form on odd attempts.
    // From attempts 6 and 12 it also moves the position and raises combat power, where these are
    // present.
    p.position_offset = p.position_offset == 4 ? 5 : 4;
    if (i % 2 == 1) p.power_form = static_cast<tb::PlayerPowerForm>((static_cast<int>(p.power_form) + 1) % 3);
    if (i >= 6 && p.position) p.position->x += 0.5f;
    if (i >= 12 && p.combat_power) *p.combat_power += 1;
}
void nudge(tb::MovePayload& p, int) {
    // Moves x by a quarter centimetre and steps trailing through 0..7.
    p.x += 0.25f;
    p.trailing = (p.trailing + 1) % 8;
}
void nudge(tb::SelfCharacterPayload& p, int) { ++p.tail_lead; }
void nudge(tb::ZonePayload& p, int) { p.x += 0.5f; }
void nudge(tb::PetCollectionPayload& p, int) { ++p.trailing; }
void nudge(tb::PetSoulsPayload&, int) {}
void nudge(tb::PetLevelPayload& p, int) { ++p.body.unknown; }
void nudge(tb::PetObtainedPayload& p, int) { ++p.body.unknown; }
void nudge(tb::DeathPayload& p, int) { p.small_value = (p.small_value + 1) % 4; }
void nudge(tb::DespawnPayload& p, int) { p.reason = static_cast<std::uint8_t>((p.reason + 1) % 3); }
// Only the second value changes, so the reported combat power stays as is.
void nudge(tb::CombatPowerPayload& p, int) { --p.second; }

}  // namespace

RaidScene::RaidScene(Rng& rng, const OpcodeMap& opcodes, const RaidSettings& settings)
    : rng_(rng), opcodes_(opcodes), settings_(settings) {
    // The settings are clamped first because the rate, interval, tick count and boss hit points
    // all derive from them.
    settings_.seconds = std::max(settings_.seconds, kRaidMinSeconds);
    settings_.players = std::clamp(settings_.players, kRaidMinPlayers, kRaidMaxPlayers);
    // Without an explicit rate the default is four messages per second per player: 10 players give
    // 40.
    rate_ = settings_.messages_per_second > 0 ? settings_.messages_per_second : 4.0 * settings_.players;
    // A fighter's action is about 1.4 messages; the boss fight (the players
    // and the spirit) takes about the whole rate.
    interval_ = std::clamp(10.0 * (settings_.players + 1) / (0.7 * rate_), 1.0, 30.0);
    // Ten ticks per scene second; every event time below is a tick number.
    ticks_ = static_cast<int>(std::lround(settings_.seconds * 10));
    // Entity ids start at a random point and then only grow (see new_entity).
    next_entity_ = 20000 + static_cast<std::uint32_t>(rng_.below(5000));

    // With 1200 ticks, the first fight runs from 30 to 90, the PvP fight from 144 to 240, the walk
    // from 264 to 360, the boss fight from 384 to 960 and the last fight from 1044.
    f1_start_ = at_fraction(0.025);
    f1_kill_ = at_fraction(0.075);
    enemy_appears_ = at_fraction(0.10);
    pvp_start_ = at_fraction(0.12);
    pvp_kill_ = at_fraction(0.20);
    walk_start_ = at_fraction(0.22);
    walk_end_ = at_fraction(0.30);
    summon_at_ = at_fraction(0.31);
    boss_start_ = at_fraction(0.32);
    raid_death_ = at_fraction(0.62);
    boss_kill_ = at_fraction(0.80);
    add_leaves_ = at_fraction(0.82);
    f4_start_ = at_fraction(0.87);
    // The own character stops moving 170 ticks (17 seconds) before the end: at 1030 of 1200.
    own_freeze_ = ticks_ - 170;

    own_start_ = Spot{0.6300, 0.4400, 310};
    // The own character's place at the boss: 25 m and 12 m off the boss point, converted to map
    // units.
    own_boss_ = Spot{kBossPoint[0] + 25 / kMetresPerUnit, kBossPoint[1] + 12 / kMetresPerUnit, 305};
    const Spot boss_spot{kBossPoint[0], kBossPoint[1], 300};
    const Spot manticora_spot{kManticoraPoint[0], kManticoraPoint[1], 320};
    const Spot harpy_spot{kHarpyPoint[0], kHarpyPoint[1], 340};

    own_.entity = new_entity();
    own_.name = "Aurelina";
    own_.class_code = kOwnClass;
    own_.level = 45;
    own_.item_points = 3480;
    own_.combat_power = 412'350;
    own_.at = own_start_;
    own_.hp = own_.max_hp = kOwnMaxHp;

    static const char* const kNames[] = {"Thalwen", "Brakka", "Seravyn", "Oruvel", "Kestra",
                                         "Doranel", "Lyssia", "Fenwick", "Maelor"};
    // Solari class codes; member 0 is an Arqueiro, member 3 the Espiritualista.
    static const std::uint32_t kClasses[] = {13, 5, 29, 21, 17, 9, 33, 25, 14, 6};
    const double pi = std::acos(-1.0);
    // Builds players − 1 raid members, because the own character is one of the players. The summon
    // below uses raid_[3], so at least five players are needed.
    for (std::uint32_t i = 0; i + 1 < settings_.players; ++i) {
        Player p;
        p.entity = new_entity();
        p.name = kNames[i % 9];
        // Names repeat every nine members with a suffix: member 9 is Thalwen2, member 18 Thalwen3.
        if (i >= 9) p.name += std::to_string(i / 9 + 1);
        p.class_code = kClasses[i % std::size(kClasses)];
        p.level = static_cast<std::uint32_t>(rng_.range(40, 50));
        p.item_points = static_cast<std::uint32_t>(rng_.range(2800, 4200));
        // Combat power is 20 to 200 times the item points in the game.
        if (rng_.chance(0.8)) p.combat_power = p.item_points * rng_.range(70, 140) + rng_.below(1000);
        // Members spread evenly round the boss at 10 to 35 m, each angle jittered by up to 0.3
        // radians. Member 0 instead starts within 8 m of the own character and walks to the boss
        // later.
        const double angle = 2 * pi * i / (settings_.players - 1) + rng_.unit() * 0.3;
        const double radius = (10 + rng_.unit() * 25) / kMetresPerUnit;
        p.at = i == 0 ? near(own_start_, 8)
                      : Spot{boss_spot.u + radius * std::cos(angle), boss_spot.v + radius * std::sin(angle), 302};
        p.hp = p.max_hp = static_cast<std::uint32_t>(rng_.range(40000, 60000));
        raid_.push_back(std::move(p));
    }
    // Bystanders go into others_ and never into a fight. Each stands exactly `metres` from its
    // reference spot in a random direction; one without a position is sent without one.
    auto bystander = [this](const char* name, std::uint32_t class_code, std::uint32_t level, const Spot& from,
                            double metres, bool positioned) {
        Player p;
        p.entity = new_entity();
        p.name = name;
        p.class_code = class_code;
        p.level = level;
        p.item_points = static_cast<std::uint32_t>(rng_.range(2500, 4500));
        if (rng_.chance(0.7)) p.combat_power = p.item_points * rng_.range(70, 140) + rng_.below(1000);
        p.has_position = positioned;
        const double angle = rng_.unit() * 6.283185307179586;
        p.at = Spot{from.u + metres / kMetresPerUnit * std::cos(angle), from.v + metres / kMetresPerUnit * std::sin(angle),
                    from.z};
        p.hp = p.max_hp = 50000;
        others_.push_back(std::move(p));
    };
    bystander("Morvek", 7, 47, own_start_, 120, true);   // Umbrano Gladiador
    bystander("Sylvara", 31, 44, boss_spot, 260, true);  // Umbrano Clérigo
    bystander("Kaelis", 34, 41, boss_spot, 600, true);   // Solari Encantador
    bystander("Dunmir", 10, 43, boss_spot, 0, false);    // Solari Templário, no position known

    enemy_.entity = new_entity();
    enemy_.name = "Vexmora";
    enemy_.class_code = 19;  // Umbrano Assassino
    enemy_.level = 46;
    enemy_.item_points = 3310;
    enemy_.combat_power = 455'120;
    // Vexmora starts 50 m and 49 m off the own start, out of view, and first appears at
    // enemy_appears_. enemy_from_ keeps that start for the scripted walk.
    enemy_.at = Spot{own_start_.u - 50 / kMetresPerUnit, own_start_.v + 49 / kMetresPerUnit, 310};
    enemy_.hp = enemy_.max_hp = 46000;
    enemy_.in_view = false;
    enemy_from_ = enemy_.at;

    // Adds a visible monster and returns its index in mobs_. Targets and attackers hold these
    // indexes, which stay valid as mobs_ grows.
    auto mob = [this](std::uint32_t templ, const Spot& at, std::uint32_t hp) {
        Mob m;
        m.entity = new_entity();
        m.template_id = templ;
        m.at = at;
        m.hp = m.max_hp = hp;
        m.in_view = true;
        mobs_.push_back(std::move(m));
        return static_cast<int>(mobs_.size() - 1);
    };
    // Three Mantícoras: one for the first fight, one that later walks to the raid for the last
    // fight, and one that only stands in view.
    m_first_ = mob(kManticora, near(manticora_spot, 8), 72000);
    m_add_ = mob(kManticora, near(manticora_spot, 12), 72000);
    m_spare_ = mob(kManticora, near(manticora_spot, 10), 72000);
    for (int i = 0; i < 3; ++i) harpies_.push_back(mob(kHarpy, near(harpy_spot, 12), 54000));
    // Boss hit points scale with the raid at 360000 per player (3.6 million for 10), capped at
    // 2000000000.
    boss_ = mob(kBoss, near(boss_spot, 2), std::min<std::uint32_t>(360'000u * settings_.players, 2'000'000'000u));
    {
        Mob s;
        // The spirit of raid_[3]: owned by that member and named after it. It stays not alive
        // until script calls it at summon_at_.
        s.entity = new_entity();
        s.template_id = kFireSpirit;
        s.owner = raid_[3].entity;
        s.name = raid_[3].name;
        s.at = near(raid_[3].at, 3);
        s.hp = s.max_hp = 20000;
        s.alive = false;  // called later
        mobs_.push_back(std::move(s));
        summon_ = static_cast<int>(mobs_.size() - 1);
    }
    // Fixed once here so the second Mantícora's walk keeps one destination across ticks.
    add_target_ = near(own_boss_, 6);
    // Start spots of the scripted walks. walk interpolates from these rather than from the current
    // position, because it overwrites that position on each step.
    first_from_ = mobs_[static_cast<std::size_t>(m_first_)].at;
    add_from_ = mobs_[static_cast<std::size_t>(m_add_)].at;
    thalwen_from_ = raid_[0].at;
    // Member 5 is the one who falls to the boss. script only fells a member when fallen_ is not
    // negative.
    if (raid_.size() >= 6) fallen_ = 5;

    auto fight = [&](Target target, int start, int end, bool kills, std::string name, std::optional<std::uint32_t> npc) {
        Fight f;
        f.target = target;
        f.start = start;
        f.end = end;
        f.kills = kills;
        f.facts.target = std::move(name);
        f.facts.npc = npc;
        // True only for a player target that is not the own character, which here is the enemy.
        f.facts.pvp = target.player != -1 && target.mob < 0;
        return f;
    };
    auto attacker = [this](int player, int summon, int start) {
        Attacker a;
        a.player = player;
        a.summon = summon;
        // Each attacker first acts at a random point within one interval after the start, so
        // attackers do not all act on the same tick.
        a.next = start + rng_.unit() * interval_;
        return a;
    };
    // The own character and Thalwen kill the first Mantícora. The own character kills Vexmora, who
    // strikes back. Own, raid and spirit kill the boss. Own and members 0 to 2 wear the second
    // Mantícora down to 40 % by the end without killing it.
    Fight first = fight(Target{m_first_, -1}, f1_start_, f1_kill_, true, kManticoraName, kManticora);
    first.attackers = {attacker(-1, -1, f1_start_), attacker(0, -1, f1_start_)};
    // Target{-1, -2} means no monster and player -2, which player() maps to the enemy.
    Fight pvp = fight(Target{-1, -2}, pvp_start_, pvp_kill_, true, enemy_.name, std::nullopt);
    pvp.attackers = {attacker(-1, -1, pvp_start_), attacker(-2, -1, pvp_start_)};
    Fight boss = fight(Target{boss_, -1}, boss_start_, boss_kill_, true, kBossName, kBoss);
    boss.attackers.push_back(attacker(-1, -1, boss_start_));
    for (int i = 0; i < static_cast<int>(raid_.size()); ++i) boss.attackers.push_back(attacker(i, -1, boss_start_));
    boss.attackers.push_back(attacker(-1, summon_, boss_start_));
    Fight last = fight(Target{m_add_, -1}, f4_start_, ticks_, false, kManticoraName, kManticora);
    last.attackers = {attacker(-1, -1, f4_start_), attacker(0, -1, f4_start_), attacker(1, -1, f4_start_),
                      attacker(2, -1, f4_start_)};
    fights_ = {std::move(first), std::move(pvp), std::move(boss), std::move(last)};
}

// Rounds f × ticks_ and keeps at least 1, the first tick that tick() runs; 0.025 of 1200 is 30.
int RaidScene::at_fraction(double f) const { return std::max(1, static_cast<int>(std::lround(f * ticks_))); }

std::uint32_t RaidScene::new_entity() {
    // Steps by 1 to 9 each time, so every new id is larger than the one before.
    next_entity_ += static_cast<std::uint32_t>(rng_.range(1, 9));
    return next_entity_;
}

RaidScene::Spot RaidScene::near(const Spot& s, double metres) {
    const double angle = rng_.unit() * 6.283185307179586;
    // Gives a uniform point in a disc of the given radius. The square root spreads points evenly
    // by area instead of bunching them at the centre; the height is kept.
    const double r = metres * std::sqrt(rng_.unit()) / kMetresPerUnit;
    return Spot{s.u + r * std::cos(angle), s.v + r * std::sin(angle), s.z};
}

RaidScene::Player& RaidScene::player(int index) {
    // Index -1 is the own character, -2 the enemy, and any other value an index into raid_.
    if (index == -1) return own_;
    if (index == -2) return enemy_;
    return raid_[static_cast<std::size_t>(index)];
}

// A target is a monster when mob >= 0 and otherwise a player through player(); these accessors all
// follow that rule.
bool RaidScene::is_own(const Target& t) { return t.mob < 0 && t.player == -1; }
std::uint32_t RaidScene::entity_of(const Target& t) {
    return t.mob >= 0 ? mobs_[static_cast<std::size_t>(t.mob)].entity : player(t.player).entity;
}
std::int64_t& RaidScene::hp_of(const Target& t) {
    return t.mob >= 0 ? mobs_[static_cast<std::size_t>(t.mob)].hp : player(t.player).hp;
}
std::uint32_t RaidScene::max_hp_of(const Target& t) {
    return t.mob >= 0 ? mobs_[static_cast<std::size_t>(t.mob)].max_hp : player(t.player).max_hp;
}
RaidScene::Spot& RaidScene::spot_of(const Target& t) {
    return t.mob >= 0 ? mobs_[static_cast<std::size_t>(t.mob)].at : player(t.player).at;
}

// ---- messages ----

template <class P>
void RaidScene::send(P& payload, std::vector<GameMsg>& out) {
    // A layout missing from the opcode table is dropped without sending anything.
    if (opcodes_.of(P::layout) == 0) return;  // the table has no such message
    // emit fails when the encoded message does not decode back. Each failure nudges fields, with
    // the attempt index choosing which nudges apply. After 32 failures the process stops, because
    // the scene could not be emitted as written.
    for (int i = 0; i < 32; ++i) {
        if (opcodes_.emit(payload, out)) return;
        nudge(payload, i);
    }
    std::fprintf(stderr, "traffic-gen: a %s message of the raid scene does not decode back\n",
                 std::string(protocol::layout_name(P::layout)).c_str());
    std::abort();
}

void RaidScene::send_player(const Player& p, std::vector<GameMsg>& out) {
    tb::PlayerPayload pp;
    pp.entity = p.entity;
    pp.name = p.name;
    pp.pc_id = p.class_code;
    pp.level = p.level;
    pp.item_points = p.item_points;
    pp.combat_power = p.combat_power;
    pp.power_form = tb::PlayerPowerForm::region17;
    if (p.has_position) {
        // x and y are converted to game centimetres; z passes through unchanged.
        pp.position = messages::Vec3{static_cast<float>(game_cm(p.at.u)), static_cast<float>(game_cm(p.at.v)), p.at.z};
    } else {
        pp.position.reset();
    }
    pp.position_offset = rng_.chance(0.5) ? 4 : 5;
    send(pp, out);
}

void RaidScene::send_spawn(const Mob& m, std::vector<GameMsg>& out) {
    tb::SpawnPayload s;
    s.entity = m.entity;
    s.template_id = m.template_id;
    // Hit points are cut to 32 bits, and the maximum goes into extra.
    s.hp = static_cast<std::uint32_t>(m.hp);
    s.extra = m.max_hp;
    s.x = static_cast<float>(game_cm(m.at.u));
    s.y = static_cast<float>(game_cm(m.at.v));
    s.z = m.at.z;
    // Only the spirit has an owner. It is sent with the owner id as a varint and carries the
    // owner's name.
    if (m.owner) {
        s.owner = *m.owner;
        s.owner_encoding = tb::OwnerEncoding::varint;
        s.name = m.name;
    }
    send(s, out);
}

void RaidScene::send_move(std::uint32_t entity, const Spot& at, std::vector<GameMsg>& out) {
    // Moves are dropped when the map knows no move opcode. Otherwise one opcode is picked at
    // random per message, and the same retry-and-abort loop as send applies.
    if (opcodes_.move_opcodes.empty()) return;
    tb::MovePayload mv;
    mv.entity = entity;
    static const std::uint8_t kFlags[] = {0x00, 0x01, 0x08, 0x09, 0x02};
    mv.move_flags = kFlags[rng_.below(std::size(kFlags))];
    mv.x = static_cast<float>(game_cm(at.u));
    mv.y = static_cast<float>(game_cm(at.v));
    mv.z = at.z;
    mv.trailing = rng_.range(0, 8);
    const std::uint16_t opcode = opcodes_.move_opcodes[rng_.below(opcodes_.move_opcodes.size())];
    for (int i = 0; i < 32; ++i) {
        if (opcodes_.emit_as(opcode, mv, out)) return;
        nudge(mv, i);
    }
    std::fputs("traffic-gen: a move of the raid scene does not decode back\n", stderr);
    std::abort();
}

void RaidScene::send_hp(std::uint32_t entity, std::int64_t hp, std::uint32_t max_hp, std::vector<GameMsg>& out) {
    tb::GaugesPayload g;
    g.entity = entity;
    g.width_code = 2;
    // Hit points below zero are sent as 0; gauge 2 carries the maximum.
    g.gauges = {{0, static_cast<std::uint64_t>(std::max<std::int64_t>(hp, 0))}, {2, max_hp}};
    send(g, out);
}

void RaidScene::send_own_hp(std::vector<GameMsg>& out) {
    tb::GaugesPayload g;
    g.entity = own_.entity;
    g.width_code = 1;
    // The own character's gauges use width code 1, with a second gauge holding a random value from
    // 3000 to 5000.
    g.gauges = {{0, static_cast<std::uint64_t>(own_.hp)}, {1, rng_.range(3000, 5000)}};
    send(g, out);
}

void RaidScene::send_hit(std::uint32_t actor, std::uint32_t target, std::uint32_t skill, std::uint32_t damage,
                         std::vector<GameMsg>& out) {
    tb::HitPayload h;
    h.actor = actor;
    h.target = target;
    h.skill = skill;
    h.small_value = static_cast<std::uint8_t>(rng_.range(0, 3));
    h.sequence = static_cast<std::uint32_t>(rng_.range(1, 200));
    h.damage = damage;
    // Zero damage is sent as a miss. Otherwise two in six hits take a richer flag form (6 with b1
    // and b2, or 0x44 with block), and the rest take plain 4.
    if (damage == 0) {
        h.flags = 0;  // a miss
    } else {
        switch (rng_.below(6)) {
        case 0:
            h.flags = 6;
            h.b1 = static_cast<std::uint8_t>(rng_.range(1, 9));
            h.b2 = static_cast<std::uint8_t>(rng_.range(1, 9));
            break;
        case 1:
            h.flags = 0x44;
            h.block = static_cast<std::uint32_t>(rng_.range(1, 300));
            break;
        default: h.flags = 4; break;
        }
    }
    send(h, out);
}

void RaidScene::send_death(std::uint32_t entity, std::vector<GameMsg>& out) {
    tb::DeathPayload d;
    d.entity = entity;
    d.small_value = static_cast<std::uint32_t>(rng_.range(0, 3));
    send(d, out);
}

void RaidScene::send_despawn(std::uint32_t entity, std::vector<GameMsg>& out) {
    tb::DespawnPayload d;
    d.entity = entity;
    d.reason = static_cast<std::uint8_t>(rng_.range(0, 2));
    send(d, out);
}

void RaidScene::send_souls(std::uint32_t pet, std::uint32_t souls, std::vector<GameMsg>& out) {
    tb::PetSoulsPayload p;
    p.gains = {{pet, souls}};
    send(p, out);
}

// A level-up; level 1 is a new pet, which the game announces with its own message.
void RaidScene::send_pet_level(std::uint32_t pet, std::uint32_t level, std::vector<GameMsg>& out) {
    if (level == 1) {
        tb::PetObtainedPayload p;
        p.body.id = pet;
        p.body.level = level;
        send(p, out);
    } else {
        tb::PetLevelPayload p;
        p.body.id = pet;
        p.body.level = level;
        send(p, out);
    }
}

// ---- the scene ----

void RaidScene::opening(std::vector<GameMsg>& out) {
    // Order of the opening: the own character, the zone at the start spot, the pet collection, its
    // hit points, every raid member and bystander, then each monster in view. The enemy and the
    // spirit wait until script brings them in.
    tb::SelfCharacterPayload me;
    me.entity = own_.entity;
    me.name = own_.name;
    me.server = server_;
    me.pc_id = own_.class_code;
    me.level = static_cast<std::int32_t>(own_.level);
    me.item_points = own_.item_points;
    // Dereferenced without a check: the constructor always gives the own character a combat power,
    // while other players get one only by chance.
    me.combat_power = *own_.combat_power;
    send(me, out);

    tb::ZonePayload zone;
    zone.x = static_cast<float>(game_cm(own_start_.u));
    zone.y = static_cast<float>(game_cm(own_start_.v));
    zone.z = own_start_.z;
    send(zone, out);

    // Pets: 1001 complete; 1002 one level short of souls; 1005 and 1006 a few
    // souls from being obtained; 1003 and 1004 on their way.
    tb::PetCollectionPayload pets;
    pets.equipped = 1001;
    pets.obtained = {{1001, 3}, {1002, 1}, {1003, 1}, {1004, 2}};
    // Pet 1006 starts with 4 souls. The first kill adds one, and script then announces the pet
    // obtained at level 1.
    pets.souls = {{1002, 20}, {1003, 7}, {1004, 40}, {1005, 3}, {1006, 4}};
    send(pets, out);

    send_own_hp(out);
    for (const Player& p : raid_) send_player(p, out);
    for (const Player& p : others_) send_player(p, out);
    for (const Mob& m : mobs_)
        if (m.in_view) send_spawn(m, out);
}

void RaidScene::tick(std::vector<GameMsg>& out) {
    // tick_ becomes 1 on the first call, matching at_fraction's lower bound.
    ++tick_;
    // Counts what the scripted parts send this tick, so filler only adds the difference to the
    // rate and must run last.
    const std::size_t before = out.size();
    script(out);
    own_steps(out);
    for (Fight& f : fights_) run_fight(f, out);
    monster_strikes(out);
    filler(out.size() - before, out);
}

void RaidScene::script(std::vector<GameMsg>& out) {
    const int t = tick_;
    // Scripted walks: from one spot to another between two ticks, a move
    // every `every` ticks.
    auto walk = [&](std::uint32_t entity, Spot& at, const Spot& from, const Spot& to, int start, int end, int every) {
        if (t < start || t > end || (t - start) % every != 0) return;
        const double k = static_cast<double>(t - start) / std::max(1, end - start);
        at = Spot{from.u + (to.u - from.u) * k, from.v + (to.v - from.v) * k, from.z + (to.z - from.z) * static_cast<float>(k)};
        send_move(entity, at, out);
    };

    // The first Mantícora charges the own character.
    {
        // The Mantícora charges every tick for the 15 ticks before the first fight, from its spawn
        // to 3 m along u from the own start.
        Mob& m = mobs_[static_cast<std::size_t>(m_first_)];
        walk(m.entity, m.at, first_from_, Spot{own_start_.u + 3 / kMetresPerUnit, own_start_.v, own_start_.z},
             std::max(1, f1_start_ - 15), f1_start_, 1);
    }
    // After the first kill: a soul for pet 1006 at +3 ticks, the obtained message at +12, and the
    // body despawns at +15.
    if (t == f1_kill_ + 3) send_souls(1006, 1, out);
    if (t == f1_kill_ + 12) send_pet_level(1006, 1, out);
    if (t == f1_kill_ + 15) {
        Mob& m = mobs_[static_cast<std::size_t>(m_first_)];
        send_despawn(m.entity, out);
        m.in_view = false;
    }

    // Vexmora comes closer and attacks.
    if (t == enemy_appears_) {
        enemy_.in_view = true;
        send_player(enemy_, out);
    }
    // Vexmora walks from its start to about 12 m by 13 m off the own start, a move every 3 ticks,
    // until the PvP fight begins.
    walk(enemy_.entity, enemy_.at, enemy_from_,
         Spot{own_start_.u - 12 / kMetresPerUnit, own_start_.v + 13 / kMetresPerUnit, own_start_.z}, enemy_appears_,
         pvp_start_, 3);
    if (t == pvp_kill_ + 15) {
        send_despawn(enemy_.entity, out);
        enemy_.in_view = false;
    }

    // Thalwen follows the own character to the boss.
    walk(raid_[0].entity, raid_[0].at, thalwen_from_,
         Spot{own_boss_.u - 6 / kMetresPerUnit, own_boss_.v + 4 / kMetresPerUnit, own_boss_.z}, walk_start_, walk_end_, 2);

    // The Espiritualista calls its spirit.
    if (t == summon_at_) {
        // The cast goes out before the spawn. From here act stops skipping the spirit, which it
        // does while the spirit is not alive.
        tb::CastPayload c;
        c.caster = raid_[3].entity;
        c.skill = kFireSpiritSkill;
        send(c, out);
        Mob& s = mobs_[static_cast<std::size_t>(summon_)];
        s.alive = true;
        s.in_view = true;
        send_spawn(s, out);
    }

    // One raid member falls to the boss.
    if (t == raid_death_ && fallen_ >= 0 && mobs_[static_cast<std::size_t>(boss_)].alive) {
        // The boss hits this member for all remaining hit points. Once not alive, the member drops
        // out of act, the damage share, the boss's strikes and filler moves.
        Player& p = raid_[static_cast<std::size_t>(fallen_)];
        send_hit(mobs_[static_cast<std::size_t>(boss_)].entity, p.entity, kBossStrike, static_cast<std::uint32_t>(p.hp), out);
        p.hp = 0;
        p.alive = false;
        send_hp(p.entity, 0, p.max_hp, out);
        send_death(p.entity, out);
    }

    // After the boss: souls and a level for pet 1002, a new combat power.
    if (t == boss_kill_ + 3) send_souls(1002, 5, out);
    if (t == boss_kill_ + 10) send_pet_level(1002, 2, out);
    if (t == boss_kill_ + 14) {
        tb::CombatPowerPayload cp;
        // The stored value grows too, so later messages and facts see it; the second field is sent
        // 300 lower.
        own_.combat_power = *own_.combat_power + 1250;
        cp.value = *own_.combat_power;
        cp.second = cp.value - 300;
        send(cp, out);
    }
    if (t == boss_kill_ + 25) {
        // The boss body despawns 25 ticks after its death. The spirit follows 3 ticks later and is
        // marked not alive, so filler stops moving it.
        Mob& b = mobs_[static_cast<std::size_t>(boss_)];
        send_despawn(b.entity, out);
        b.in_view = false;
    }
    if (t == boss_kill_ + 28) {
        Mob& s = mobs_[static_cast<std::size_t>(summon_)];
        send_despawn(s.entity, out);
        s.alive = false;
        s.in_view = false;
    }

    // A second Mantícora leaves its spawn point for the raid.
    {
        Mob& m = mobs_[static_cast<std::size_t>(m_add_)];
        // Leaves at add_leaves_ and reaches add_target_ by f4_start_, with a move every 2 ticks.
        walk(m.entity, m.at, add_from_, add_target_, add_leaves_, f4_start_, 2);
    }
}

void RaidScene::own_steps(std::vector<GameMsg>& out) {
    const int t = tick_;
    // After own_freeze_ the own character sends no more moves.
    if (t > own_freeze_) return;
    // During the walk to the boss a move goes out every tick along the straight line, and that
    // tick has no idle step.
    if (t >= walk_start_ && t <= walk_end_) {
        const double k = static_cast<double>(t - walk_start_) / std::max(1, walk_end_ - walk_start_);
        own_.at = Spot{own_start_.u + (own_boss_.u - own_start_.u) * k, own_start_.v + (own_boss_.v - own_start_.v) * k,
                       own_start_.z + (own_boss_.z - own_start_.z) * static_cast<float>(k)};
        send_move(own_.entity, own_.at, out);
        return;
    }
    // Small steps where it stands, every two seconds or so.
    if (t % 20 == 7) {
        // Idle steps land within 2 m of a fixed anchor (the start before the walk, own_boss_ after
        // it) rather than of the last step, so the character never drifts away.
        const Spot& anchor = t < walk_start_ ? own_start_ : own_boss_;
        own_.at = near(anchor, 2);
        send_move(own_.entity, own_.at, out);
    }
}

std::uint32_t RaidScene::skill_of(std::uint32_t class_code) {
    const auto& skills = class_skills(skill_millions(class_code));
    const std::uint32_t base = skills[rng_.below(skills.size())];
    // 40 % of hits use the catalog id itself and the rest a per-level variant: 15020000 may come
    // out as 15020003.
    return rng_.chance(0.4) ? base : base + static_cast<std::uint32_t>(rng_.range(1, 5));
}

void RaidScene::book(Fight& fight, std::uint32_t booked, bool damaging) {
    // Only damaging actions count. The first sets the fight's start in seconds (tick 384 is 38.4),
    // each one moves its end, and the booked entity joins hitters, whose size facts() reports.
    if (!damaging) return;
    const double now = tick_ / 10.0;
    if (fight.hitters.empty()) fight.facts.from = now;
    fight.facts.to = now;
    fight.hitters.insert(booked);
}

void RaidScene::run_fight(Fight& fight, std::vector<GameMsg>& out) {
    // A fight runs from start to end inclusive. A killing fight spends its last tick only on
    // kill(); otherwise each attacker acts when its time comes, then waits 0.7 to 1.3 intervals.
    if (tick_ < fight.start || tick_ > fight.end) return;
    if (fight.kills && tick_ == fight.end) {
        kill(fight, out);
        return;
    }
    for (Attacker& a : fight.attackers) {
        if (tick_ < a.next) continue;
        a.next = tick_ + interval_ * (0.7 + 0.6 * rng_.unit());
        act(fight, a, out);
    }
}

void RaidScene::act(Fight& fight, const Attacker& a, std::vector<GameMsg>& out) {
    std::uint32_t actor = 0, booked = 0, skill = 0;
    // A player actor hits with a class skill. A spirit hits with its own ids and books the damage
    // to its owner. A dead actor does nothing.
    bool player_actor = a.summon < 0;
    if (player_actor) {
        const Player& p = player(a.player);
        if (!p.alive) return;
        actor = booked = p.entity;
        skill = skill_of(p.class_code);
    } else {
        const Mob& s = mobs_[static_cast<std::size_t>(a.summon)];
        if (!s.alive) return;
        actor = s.entity;
        booked = *s.owner;
        skill = rng_.chance(0.25) ? kJointAttack : kFireSpiritSkill + static_cast<std::uint32_t>(rng_.range(1, 5));
    }
    // In the PvP fight the enemy strikes the own character.
    const Target target = a.player == -2 ? Target{-1, -1} : fight.target;
    const bool at_own = is_own(target);
    const std::uint32_t target_entity = entity_of(target);
    std::int64_t& hp = hp_of(target);
    const std::uint32_t max_hp = max_hp_of(target);

    // 35 % of player actions announce their cast first.
    if (player_actor && rng_.chance(0.35)) {
        tb::CastPayload c;
        c.caster = actor;
        c.skill = skill;
        static const std::uint8_t kOptions[] = {0, 4, 8, 12};
        c.option = kOptions[rng_.below(4)];
        c.mode = rng_.chance(0.2) ? 2 : 0;
        c.count = rng_.chance(0.2) ? 1 : 0;
        send(c, out);
    }

    // The damage brings the target down on time: to its death at the fight's
    // end, or to 40 % of its hit points when the scene ends first.
    double damage = 0;
    if (a.player == -2) {
        damage = 900 + rng_.unit() * 1800;
    } else {
        // The remaining goal is spread over the actions still expected. For a boss at 3600000 hit
        // points at tick 384, fighting until 960 with 11 attackers and an interval of 3.93: 576 ×
        // 11 / 3.93 + 1 ≈ 1613 actions, about 2230 damage each. This is scaled by 0.6 to 1.4 and
        // kept at least 80.
        const int until = fight.kills ? fight.end : ticks_;
        std::size_t alive = 0;
        for (const Attacker& other : fight.attackers) {
            const bool up = other.summon >= 0 ? mobs_[static_cast<std::size_t>(other.summon)].alive
                                              : player(other.player).alive;
            // The enemy is not counted, because its hits land on the own character and not on the
            // fight's target.
            alive += up && other.player != -2;
        }
        const double actions_left = std::max(1, until - tick_) * static_cast<double>(std::max<std::size_t>(alive, 1)) / interval_ + 1;
        const double goal = fight.kills ? static_cast<double>(hp) : static_cast<double>(hp) - 0.4 * max_hp;
        damage = std::max(goal, 0.0) / actions_left * (0.6 + 0.8 * rng_.unit());
        damage = std::max(damage, 80.0);
    }
    // Capped at hp − 1 so no ordinary action kills; the killing blow is left to kill() at the
    // fight's end. At hp 1 the cap is 0, which is sent as a miss and not booked.
    std::int64_t dealt = std::min<std::int64_t>(static_cast<std::int64_t>(damage), hp - 1);
    // Damage to the own character is not capped. Instead its hit points are floored at 35 % of the
    // maximum, 18200.
    if (at_own) dealt = static_cast<std::int64_t>(damage);  // the own character never falls
    dealt = std::max<std::int64_t>(dealt, 0);
    send_hit(actor, target_entity, skill, static_cast<std::uint32_t>(dealt), out);
    if (at_own) {
        hp = std::max<std::int64_t>(hp - dealt, kOwnMaxHp * 35 / 100);
    } else {
        hp -= dealt;
    }
    book(fight, booked, dealt > 0);

    // hp > 2 keeps the clamp's bounds 1 and hp − 1 in order. The damage over time is 30 % of the
    // hit, 600 for a hit of 2000, and its second amount is up to 50 higher.
    if (player_actor && leaves_a_dot(skill) && rng_.chance(0.3) && hp > 2) {
        tb::DotPayload d;
        d.actor = actor;
        d.target = target_entity;
        d.skill = skill;
        d.flags = 10;
        d.amount = static_cast<std::uint32_t>(std::clamp<std::int64_t>(dealt * 3 / 10, 1, hp - 1));
        d.amount2 = d.amount + static_cast<std::uint32_t>(rng_.range(0, 50));
        send(d, out);
        hp -= d.amount;
        book(fight, booked, true);
    }
    if (at_own) {
        // Hit point updates follow only some actions: 30 % for the own character, 25 % for other
        // targets.
        if (rng_.chance(0.3)) send_own_hp(out);
    } else if (rng_.chance(0.25)) {
        send_hp(target_entity, hp, max_hp, out);
    }
}

void RaidScene::kill(Fight& fight, std::vector<GameMsg>& out) {
    // The own character deals the final hit for whatever remains, at least 1 so it is never a
    // miss, and is booked. The target is then set to 0, reported dead and marked not alive, and
    // the fight's facts become complete.
    std::int64_t& hp = hp_of(fight.target);
    const std::uint32_t target = entity_of(fight.target);
    const std::uint32_t damage = static_cast<std::uint32_t>(std::max<std::int64_t>(hp, 1));
    send_hit(own_.entity, target, skill_of(own_.class_code), damage, out);
    book(fight, own_.entity, true);
    hp = 0;
    send_hp(target, 0, max_hp_of(fight.target), out);
    send_death(target, out);
    if (fight.target.mob >= 0) {
        mobs_[static_cast<std::size_t>(fight.target.mob)].alive = false;
    } else {
        player(fight.target.player).alive = false;
    }
    fight.facts.complete = true;
}

void RaidScene::monster_strikes(std::vector<GameMsg>& out) {
    const int t = tick_;
    // The boss strikes a raid member (or the own character) every half second.
    Mob& boss = mobs_[static_cast<std::size_t>(boss_)];
    // Every 5 ticks while the boss fight runs. The pick is uniform over raid_ plus the own
    // character, which takes the index one past the last member; a dead pick means no strike this
    // time.
    if (boss.alive && t >= boss_start_ && t < boss_kill_ && t % 5 == 0) {
        const std::size_t pick = rng_.below(raid_.size() + 1);
        Player& p = pick == raid_.size() ? own_ : raid_[pick];
        if (p.alive) {
            const auto damage = static_cast<std::uint32_t>(rng_.range(800, 3000));
            send_hit(boss.entity, p.entity, kBossStrike + static_cast<std::uint32_t>(rng_.below(3)), damage, out);
            // Each strike leaves the player at least 35 % of its maximum, so only script's fall
            // kills a raid member.
            p.hp = std::max<std::int64_t>(p.hp - damage, p.max_hp * 35 / 100);
            if (&p == &own_) send_own_hp(out);
        }
    }
    // The Mantícoras claw the own character.
    for (int which : {m_first_, m_add_}) {
        const Mob& m = mobs_[static_cast<std::size_t>(which)];
        // The first Mantícora claws only during its fight and the second from the last fight's
        // start to the end, each on ticks where t % 8 == 3.
        const bool fighting = (which == m_first_ && t >= f1_start_ && t < f1_kill_) || (which == m_add_ && t >= f4_start_);
        if (m.alive && fighting && t % 8 == 3) {
            const auto damage = static_cast<std::uint32_t>(rng_.range(400, 1500));
            send_hit(m.entity, own_.entity, kManticoraClaw, damage, out);
            own_.hp = std::max<std::int64_t>(own_.hp - damage, kOwnMaxHp * 35 / 100);
        }
    }
}

void RaidScene::filler(std::size_t sent, std::vector<GameMsg>& out) {
    // Tops each tick up to rate_/10 messages. At rate 40 with 1 message sent this tick, the budget
    // gains 3 and three moves go out. A surplus is carried as a negative budget, but never beyond
    // −rate_, so a busy moment cannot silence filler for longer than about a second.
    budget_ += rate_ / 10 - static_cast<double>(sent);
    budget_ = std::max(budget_, -rate_);
    if (budget_ < 1) return;
    // Those who may shuffle about: players in view with a position, monsters
    // in view (not those the script walks right now).
    std::vector<std::pair<std::uint32_t, Spot*>> movers;
    const int t = tick_;
    for (std::size_t i = 0; i < raid_.size(); ++i) {
        // Thalwen is skipped while script walks it, so filler does not pull it off its path.
        if (i == 0 && t >= walk_start_ && t <= walk_end_) continue;
        if (raid_[i].alive) movers.push_back({raid_[i].entity, &raid_[i].at});
    }
    for (Player& p : others_)
        if (p.has_position) movers.push_back({p.entity, &p.at});
    if (enemy_.in_view && enemy_.alive && t > pvp_start_) movers.push_back({enemy_.entity, &enemy_.at});
    for (std::size_t i = 0; i < mobs_.size(); ++i) {
        const Mob& m = mobs_[i];
        if (!m.in_view || !m.alive) continue;
        // The first Mantícora is left out until its charge ends, and the second while it walks to
        // the raid.
        if (static_cast<int>(i) == m_first_ && t <= f1_start_) continue;
        if (static_cast<int>(i) == m_add_ && t >= add_leaves_ && t <= f4_start_) continue;
        movers.push_back({m.entity, &mobs_[i].at});
    }
    if (movers.empty()) return;
    while (budget_ >= 1) {
        // The step is sent but not stored, so filler moves jitter around the stored position
        // without moving it.
        auto& [entity, at] = movers[rng_.below(movers.size())];
        // A step of up to a metre around where it stands.
        const Spot step = near(*at, 1.0);
        send_move(entity, step, out);
        // The budget drops even when send_move sends nothing, so the loop always ends.
        budget_ -= 1;
    }
}

SceneFacts RaidScene::facts() const {
    // Fills the summary with the scene's constants, the own character, the pets in view, and one
    // entry per fight whose players field is the number of entities booked as hitters.
    SceneFacts f;
    f.name = "raid";
    f.seconds = settings_.seconds;
    f.world = kWorldKey;
    f.map = kMap;
    f.region = kRegion;
    f.own_name = own_.name;
    f.own_entity = own_.entity;
    // At the end: the Mantícoras (pet 1006, obtained during the scene and at
    // level 1) and the Harpias (pet 1005, two souls short); the Harpia needs
    // the fewest kills.
    f.pets_in_view = {{kManticora, 1006}, {kHarpy, 1005}};
    f.best = {kHarpy, 1005};
    for (const Fight& fight : fights_) {
        SceneFight sf = fight.facts;
        sf.players = static_cast<std::uint32_t>(fight.hitters.size());
        f.fights.push_back(std::move(sf));
    }
    return f;
}

}  // namespace trafficgen
