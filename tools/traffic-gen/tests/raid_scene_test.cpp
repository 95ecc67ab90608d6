// The raid scene through the collector's pipeline and the models of the
// desktop application and the overlay: what the views show must be what the
// generator says the scene shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <utility>

#include "replay_support.hpp"
#include "trafficgen/generator.hpp"
#include "trafficgen/output.hpp"
#include "varo_model/catalog_npcs.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_model/catalog_search.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_model/meter.hpp"
#include "varo_model/minimap_view.hpp"
#include "varo_model/names_catalog.hpp"
#include "varo_model/pet_store.hpp"
#include "varo_model/radar_view.hpp"
#include "varo_model/roster.hpp"
#include "varo_model/world.hpp"

namespace {

using model::Instant;

trafficgen::Options raid_options(double seconds, std::uint32_t players = 10, double rate = 0) {
    trafficgen::Options o;
    o.scene = trafficgen::Scene::raid;
    o.duration_seconds = seconds;
    o.raid_players = players;
    o.messages_per_second = rate;
    return o;
}

// The models as the desktop application feeds them: roster, world, meter,
// then the pet store, each event at the instant its time gives.
struct Models {
    explicit Models(std::optional<std::filesystem::path> folder) : pets(load_catalog(), std::move(folder)) {}

    // An empty catalog after a failure when the pet catalog does not load.
    static model::PetCatalog load_catalog() {
        auto c = model::load_pet_catalog();
        if (!c.ok()) {
            ADD_FAILURE() << c.error();
            return model::PetCatalog{};
        }
        return std::move(c).value();
    }

    Instant at(double t) const {
        return Instant{} + std::chrono::duration_cast<model::Clock::duration>(std::chrono::duration<double>(t - t0));
    }
    void apply(const protocol::TimedEvent& e) {
        const Instant now = at(e.t);
        roster.apply(e.event, now);
        world.apply(e.event, now);
        meter.apply(e.t, e.event);
        pets.apply(e.t, e.event, now);
    }

    double t0 = 0;
    model::Roster roster;
    model::World world;
    model::Meter meter;
    model::PetStore pets;
};

struct TempFolder {
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("kx-raid-scene-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

std::set<std::pair<std::uint32_t, std::uint32_t>> near_pets(const model::RadarView& radar) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const model::NearEntry& n : radar.near) got.insert({n.npc, n.pet_id});
    return got;
}

// The fight record (closed or running) as the scene's facts describe one.
void expect_fight(const model::FightTarget& target, std::size_t rows, const trafficgen::SceneFight& want) {
    ASSERT_TRUE(target.name.has_value());
    EXPECT_EQ(*target.name, want.target);
    EXPECT_EQ(target.template_id, want.npc);
    EXPECT_EQ(target.pvp, want.pvp);
    EXPECT_EQ(rows, want.players);
    // The target's hit points as the monster's (or player's) gauges told them:
    // none left after a kill; for a monster still fighting, known and down.
    if (want.complete) {
        EXPECT_EQ(target.hp, std::optional<std::uint64_t>(0));
    } else if (want.npc) {
        ASSERT_TRUE(target.hp.has_value());
        ASSERT_TRUE(target.max_hp.has_value());
        EXPECT_LT(*target.hp, *target.max_hp);
    }
}

// The share of its hit points a fight's target has left, as the meter knows it.
double life_left(const model::FightTarget& target) {
    if (!target.hp || !target.max_hp || *target.max_hp == 0) return -1;
    return static_cast<double>(*target.hp) / *target.max_hp;
}

}  // namespace

// Both lengths of the scene: every view shows what the scene is meant to show.
TEST(RaidSceneTest, ViewsShowTheScene) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    for (const double seconds : {35.0, 180.0}) {
        SCOPED_TRACE(seconds);
        trafficgen::Generator gen(raid_options(seconds), *table);
        const Replay r = replay_memory(gen, *table);
        const trafficgen::Expected& e = gen.expected();
        // The collector decodes the scene whole, as the generator made it.
        EXPECT_EQ(r.stats, e.stats);
        EXPECT_EQ(r.stats.tcp_gaps, 0u);
        EXPECT_EQ(r.stats.layout_errors, 0u);
        expect_same_events(r.events, e.events, 0.0);
        ASSERT_TRUE(e.scene.has_value());
        const trafficgen::SceneFacts& f = *e.scene;
        ASSERT_EQ(f.fights.size(), 4u);

        TempFolder folder;
        Models m(folder.path);
        ASSERT_FALSE(r.events.empty());
        m.t0 = r.events.front().t;
        // Halfway through the boss fight the boss is in view, next to the
        // other two pending-pet monsters, and the own position is fresh.
        const double mid_boss = m.t0 + (f.fights[2].from + f.fights[2].to) / 2;
        bool checked_mid = false;
        for (const protocol::TimedEvent& ev : r.events) {
            if (!checked_mid && ev.t >= mid_boss) {
                checked_mid = true;
                const auto matches = model::search_catalog(m.pets, std::nullopt, "");
                const model::RadarView radar = model::radar_view(m.world, matches, m.at(ev.t));
                EXPECT_FALSE(radar.stale);
                EXPECT_EQ(near_pets(radar), (std::set<std::pair<std::uint32_t, std::uint32_t>>{
                                                {2200222, 1006}, {2200255, 1002}, {2200301, 1005}}));
                EXPECT_EQ(radar.region, f.region);
                EXPECT_TRUE(m.meter.fight_active);
                EXPECT_EQ(m.meter.history.size(), 2u);
                // The boss, about half down, by its hit points sent during the fight.
                const double boss_left = life_left(m.meter.target());
                EXPECT_GT(boss_left, 0.3);
                EXPECT_LT(boss_left, 0.7);
            }
            m.apply(ev);
        }
        ASSERT_TRUE(checked_mid);
        const Instant end = m.at(r.events.back().t);
        const auto matches = model::search_catalog(m.pets, std::nullopt, "");
        ASSERT_FALSE(matches.empty());

        // Where the player is.
        const auto location = model::locate_by_monsters(m.world);
        ASSERT_TRUE(location.has_value());
        EXPECT_EQ(location->map, f.map);
        EXPECT_EQ(location->region, f.region);

        // The radar: the pending pets of the monsters in view, the best one.
        const model::RadarView radar = model::radar_view(m.world, matches, end);
        std::set<std::pair<std::uint32_t, std::uint32_t>> want;
        for (const trafficgen::ScenePet& p : f.pets_in_view) want.insert({p.npc, p.pet});
        EXPECT_EQ(near_pets(radar), want);
        for (const model::NearEntry& n : radar.near) {
            EXPECT_TRUE(n.distance.has_value());
            EXPECT_GE(n.count, 1u);
        }
        EXPECT_FALSE(radar.here.empty());
        ASSERT_TRUE(radar.best.has_value());
        EXPECT_EQ(radar.best->npc, f.best.npc);
        EXPECT_EQ(radar.best->pet_id, f.best.pet);
        EXPECT_TRUE(radar.stale);  // the own character stood still for the last 17 s

        // The minimap: the own position inside the map, spawn marks at
        // catalog spawn points, the monsters in view, a small scale error.
        const auto minimap = model::minimap_view(m.world, matches, end);
        ASSERT_TRUE(minimap.has_value());
        EXPECT_EQ(minimap->world, f.world);
        EXPECT_EQ(minimap->map, f.map);
        ASSERT_TRUE(minimap->me.has_value());
        EXPECT_GT(minimap->me->first, 0.0);
        EXPECT_LT(minimap->me->first, 1.0);
        EXPECT_GT(minimap->me->second, 0.0);
        EXPECT_LT(minimap->me->second, 1.0);
        ASSERT_FALSE(minimap->points.empty());
        std::set<std::uint32_t> marked;
        for (const model::SpawnMark& mark : minimap->points) {
            const auto points = model::spawn_points(model::spawn_catalog(), mark.npc, f.world);
            EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const model::SpawnPoint& p) {
                return p == mark.point;
            })) << mark.npc;
            marked.insert(mark.npc);
        }
        std::set<std::uint32_t> mobs;
        for (const model::MobMark& mob : minimap->mobs) mobs.insert(mob.npc);
        for (const trafficgen::ScenePet& p : f.pets_in_view) {
            EXPECT_TRUE(marked.count(p.npc)) << p.npc;
            EXPECT_TRUE(mobs.count(p.npc)) << p.npc;
        }
        ASSERT_TRUE(minimap->scale_error.has_value());
        EXPECT_LT(*minimap->scale_error, 20.0f);

        // The meter: three closed fights (newest first) and the running one.
        ASSERT_EQ(m.meter.history.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const model::FightRecord& closed = m.meter.history[2 - i];
            EXPECT_TRUE(f.fights[i].complete);
            EXPECT_EQ(closed.fight_id, i + 1);
            expect_fight(closed.target, closed.rows.size(), f.fights[i]);
            // A monster killed by the players took exactly its hit points.
            if (f.fights[i].npc) {
                EXPECT_EQ(std::optional<std::uint64_t>(closed.total), closed.target.max_hp);
            }
        }
        EXPECT_EQ(m.meter.history[0].rows.size(), 10u);  // the boss fight
        EXPECT_FALSE(f.fights[3].complete);
        ASSERT_TRUE(m.meter.fight_active);
        EXPECT_EQ(m.meter.fight_id, 4u);
        expect_fight(m.meter.target(), m.meter.rows().size(), f.fights[3]);
        // The running fight brings its Mantícora down to about 40 % by the end
        // (the last gauge it sent may be a little older than the last hit).
        const double add_left = life_left(m.meter.target());
        EXPECT_GT(add_left, 0.3);
        EXPECT_LT(add_left, 0.6);

        // The nearby players: both sides, with and without a distance, the
        // ones with a distance stale at the end.
        const auto nearby = model::nearby_players_view(m.roster, 100, end);
        ASSERT_FALSE(nearby.empty());
        EXPECT_TRUE(nearby.front().is_self);
        EXPECT_EQ(nearby.front().name, f.own_name);
        EXPECT_EQ(nearby.front().class_name, "Mago");
        std::set<model::Side> sides;
        bool without_distance = false, stale = false;
        for (const model::NearbyRow& row : nearby) {
            sides.insert(row.side);
            without_distance = without_distance || (!row.is_self && !row.distance);
            stale = stale || row.stale;
        }
        EXPECT_TRUE(sides.count(model::Side::ally));
        EXPECT_TRUE(sides.count(model::Side::enemy));
        EXPECT_TRUE(without_distance);
        EXPECT_TRUE(stale);

        // Pets: souls, a level-up and a new pet during the scene, saved.
        EXPECT_EQ(m.pets.session_souls(), 6u);
        EXPECT_EQ(m.pets.session_level_ups(), 2u);
        EXPECT_EQ(m.pets.session_obtained(), 1u);
        ASSERT_TRUE(m.pets.file_path().has_value());
        EXPECT_TRUE(std::filesystem::exists(*m.pets.file_path()));
        EXPECT_FALSE(m.pets.error().has_value());

        // Every name the views show has its English and Spanish names.
        for (const model::Language lang : {model::lang_en, model::lang_es}) {
            const model::Names* names = model::names_for(lang);
            ASSERT_NE(names, nullptr);
            EXPECT_TRUE(names->mapas.count(f.map)) << int(lang);
            EXPECT_TRUE(names->regioes.count(f.region)) << int(lang);
            for (const model::NearEntry& n : radar.near) {
                EXPECT_TRUE(names->npcs.count(n.npc)) << n.npc;
                EXPECT_TRUE(names->mascotes.count(n.pet_id)) << n.pet_id;
            }
            for (const model::HereEntry& h : radar.here) {
                EXPECT_TRUE(names->npcs.count(h.npc)) << h.npc;
                EXPECT_TRUE(names->regioes.count(h.region)) << h.region;
            }
            for (const auto& fight : f.fights) {
                if (fight.npc) {
                    EXPECT_TRUE(names->npcs.count(*fight.npc)) << *fight.npc;
                }
            }
        }
    }
}

// The options of the benchmarks' heavier scenes: the boss fight's size and the
// message rate.
TEST(RaidSceneTest, HeavyRaidHasItsPlayersAndRate) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    const double seconds = 40;
    trafficgen::Generator gen(raid_options(seconds, 100, 1000), *table);
    const Replay r = replay_memory(gen, *table);
    const trafficgen::Expected& e = gen.expected();
    EXPECT_EQ(r.stats, e.stats);
    ASSERT_TRUE(e.scene.has_value());
    ASSERT_GE(e.scene->fights.size(), 3u);
    EXPECT_EQ(e.scene->fights[2].players, 100u);
    const double per_second = static_cast<double>(e.stats.frames) / seconds;
    EXPECT_GT(per_second, 850.0);
    EXPECT_LT(per_second, 1150.0);

    Models m(std::nullopt);
    ASSERT_FALSE(r.events.empty());
    m.t0 = r.events.front().t;
    for (const protocol::TimedEvent& ev : r.events) m.apply(ev);
    ASSERT_EQ(m.meter.history.size(), 3u);
    EXPECT_EQ(m.meter.history[0].rows.size(), 100u);
}

// The same seed gives the same scene; the sample scenario's options are not
// changed by the scene's.
TEST(RaidSceneTest, SeededAndApartFromTheSample) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    trafficgen::Generator a(raid_options(35), *table), b(raid_options(35), *table);
    capture::CapturedPacket pa, pb;
    while (a.next(pa)) {
        ASSERT_TRUE(b.next(pb));
        ASSERT_EQ(pa, pb);
    }
    EXPECT_FALSE(b.next(pb));

    trafficgen::Options sample;
    sample.duration_seconds = 20;
    trafficgen::Options with_scene_settings = sample;
    with_scene_settings.raid_players = 50;
    with_scene_settings.messages_per_second = 500;
    trafficgen::Generator s1(sample, *table), s2(with_scene_settings, *table);
    while (s1.next(pa)) {
        ASSERT_TRUE(s2.next(pb));
        ASSERT_EQ(pa, pb);
    }
    EXPECT_FALSE(s1.expected().scene.has_value());
}

// The expectations file carries the scene's facts, and counts per event kind
// only when the events were kept to be counted.
TEST(RaidSceneTest, ExpectationsFile) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    trafficgen::Generator gen(raid_options(35), *table);
    capture::CapturedPacket p;
    while (gen.next(p)) {
    }
    const std::string j = trafficgen::expected_json(gen.expected());
    for (const char* key : {"\"scene\"", "\"world\": \"world_l_a\"", "\"map\": \"Valdoria\"",
                            "\"region\": \"Planície Dourada\"", "\"own_name\": \"Aurelina\"", "\"pets_in_view\"",
                            "\"fights\"", "\"target\": \"Arauto do Crepúsculo\"", "\"events_by_kind\""})
        EXPECT_NE(j.find(key), std::string::npos) << key;

    trafficgen::Options big;
    big.duration_seconds = 20;
    big.keep_events = false;
    trafficgen::Generator unkept(big, *table);
    while (unkept.next(p)) {
    }
    const std::string k = trafficgen::expected_json(unkept.expected());
    EXPECT_EQ(k.find("events_by_kind"), std::string::npos);
    EXPECT_EQ(k.find("scene"), std::string::npos);
    EXPECT_NE(k.find("\"events\": "), std::string::npos);
    ASSERT_GE(k.size(), 3u);
    EXPECT_EQ(k.back(), '\n');
    EXPECT_EQ(k.substr(k.size() - 3), "\n}\n");
}
