// Random event streams over a small set of entities, odd times included
// (NaN, infinities, times going backwards); after every event the meter's
// bookkeeping must stay consistent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "meter_script.hpp"
#include "varo_model/meter.hpp"

namespace model {
namespace {

using namespace script;

// Every time and event is drawn from one mt19937 seeded in the constructor, so a failing seed
// replays exactly the same stream.
class EventSource {
public:
    explicit EventSource(std::uint32_t seed) : rng_(seed) {}

    // A draw from 0..99 picks the kind of time. Pick 0 gives NaN, 1 gives infinity and 2 gives a
    // time 30 s behind, and none of these moves the clock. Any other pick moves the clock by 0
    // (one draw in four) or by 0 to 2.999 s, and picks 3 and 4 add 11 s more. Example: pick 3,
    // then 1 and 1500, gives 12.5 s later.
    double time() {
        const int pick = below(100);
        if (pick == 0) return std::numeric_limits<double>::quiet_NaN();
        if (pick == 1) return std::numeric_limits<double>::infinity();
        if (pick == 2) return now_ - 30;  // an event from the past
        now_ += below(4) == 0 ? 0 : below(3000) / 1000.0;
        if (pick < 5) now_ += 11;  // a pause long enough to end a fight
        return now_;
    }

    GameEvent event() {
        // Actor and target are drawn independently from 1..12, so an entity can hit itself and
        // every id recurs often.
        const std::uint32_t a = entity();
        const std::uint32_t b = entity();
        // Of the 14 outcomes, 0 to 3 give a hit (4 in 14), 12 and 13 fall through to a cast (2 in
        // 14), and every other kind comes up 1 in 14.
        switch (below(14)) {
            case 0:
            case 1:
            case 2:
            case 3: return hit(a, b, skill(), damage());
            case 4: return dot(a, b, skill(), damage());
            case 5: return death(a);
            // The HP is zero in about a third of these events.
            case 6: return hp(a, below(3) == 0 ? 0 : below(1000));
            case 7: {
                static constexpr std::uint32_t templates[] = {rafflesia, wasp_queen, mossy_guard, totem,
                                                              unknown_summon, 2'312'345, 2'710'220};
                std::optional<std::uint32_t> owner;
                // Half the spawns get an owner, which may be the spawned entity itself or an
                // entity that was never spawned.
                if (below(2) == 0) owner = entity();
                return spawn(a, templates[below(7)], name(), owner);
            }
            case 8: return character(a, name(), below(8) == 0);
            case 9: return self_profile(a, name(), below(40));
            case 10: return combat_power(below(100000));
            case 11: return player(a, name(), below(40));
            default: return cast(a, skill());
        }
    }

private:
    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
    std::uint32_t entity() { return 1 + below(12); }
    std::uint32_t damage() { return below(10) == 0 ? 0 : below(5000); }
    std::uint32_t skill() {
        static constexpr std::uint32_t skills[] = {1'000'000,  2'000'000,  11'010'000, 12'020'000,
                                                   16'120'000, 16'120'205, 17'030'000, 19'000'000};
        return skills[below(8)];
    }
    std::optional<std::string> name() {
        static const char* names[] = {"Ana", "Bia", "Caio", "Davi"};
        const std::uint32_t pick = below(5);
        return pick == 4 ? std::nullopt : std::optional<std::string>(names[pick]);
    }

    std::mt19937 rng_;
    // The clock only grows and starts far above 30 s, so even the times sent into the past stay
    // positive.
    double now_ = 1'000'000;
};

// The row of a skill's own latest cast, as the caster's index alone gives it.
std::uint32_t reference_own_cast_row(const Meter& meter, std::uint32_t caster, std::uint32_t skill) {
    // Looks only at player_casts: the result is no_cast_row when the caster has no cast index or
    // that index has no entry for the skill.
    const auto casts = meter.player_casts.find(caster);
    if (casts == meter.player_casts.end()) return no_cast_row;
    const auto own = casts->second.by_skill.find(skill);
    return own == casts->second.by_skill.end() ? no_cast_row : static_cast<std::uint32_t>(own->second);
}

// The main target as the maps alone give it.
std::optional<std::uint32_t> reference_main_target(const Meter& meter) {
    // Ranks the own-damage map when it has entries and everyone's damage otherwise. One pass fills
    // three tiers: candidates, ids not marked dead in targets (an absent id counts as living), and
    // any id; zero-damage ids enter none of them. The first filled tier wins. Example: a dead id 3
    // with 500 and a living non-candidate id 5 with 200 give 5.
    const auto& source = meter.own_damage_by_target.empty() ? meter.damage_by_target : meter.own_damage_by_target;
    std::optional<std::uint32_t> best[3];  // candidate, living, any
    auto offer = [&](std::optional<std::uint32_t>& slot, std::uint32_t id) {
        // Within a tier the higher damage wins and a tie goes to the lower id; at() cannot throw
        // because every offered id comes from source.
        if (!slot || source.at(id) > source.at(*slot) || (source.at(id) == source.at(*slot) && id < *slot)) slot = id;
    };
    for (const auto& [id, damage] : source) {
        if (damage == 0) continue;
        offer(best[2], id);
        const auto it = meter.targets.find(id);
        if (it == meter.targets.end() || !it->second.dead) offer(best[1], id);
        if (meter.is_main_target_candidate(id)) offer(best[0], id);
    }
    return best[0] ? best[0] : best[1] ? best[1] : best[2];
}

// Every failure is an ASSERT, so the first one returns from check; the test loop reads
// HasFatalFailure to stop.
void check(Meter& meter) {
    ASSERT_EQ(meter.main_target(), reference_main_target(meter));
    ASSERT_LE(meter.history.size(), max_history);
    std::uint64_t by_target = 0;
    for (const auto& [id, damage] : meter.damage_by_target) by_target += damage;
    std::uint64_t by_player = 0;
    for (const auto& [actor, player] : meter.player_fights) {
        by_player += player.damage;
        std::uint64_t by_skill = 0;
        std::uint64_t hits = 0;
        for (const auto& [skill, totals] : player.skills) {
            by_skill += totals.damage;
            hits += totals.hits;
            // The row kept in the skill's entry follows every new cast, cut
            // cast list and caster.
            ASSERT_EQ(totals.cast_row, reference_own_cast_row(meter, actor, skill)) << actor << " " << skill;
        }
        ASSERT_EQ(by_skill, player.damage);
        ASSERT_EQ(hits, player.hits);
    }
    // The damage booked per target and the damage booked per player must add up to the same sum.
    ASSERT_EQ(by_target, by_player);
    for (const auto& [caster, casts] : meter.player_casts) {
        ASSERT_LE(casts.rows.size(), max_cast_rows);
        // A NaN time fails this comparison too, so the check also proves that no row keeps a NaN
        // time.
        for (const CastRow& row : casts.rows) ASSERT_GE(row.at, 0.0);
    }
    // Outside a fight, no player totals and no end marker may remain.
    if (!meter.fight_active) {
        ASSERT_TRUE(meter.player_fights.empty());
        ASSERT_FALSE(meter.end_marker);
    }

    const auto rows = meter.rows();
    ASSERT_EQ(rows.size(), meter.player_fights.size());
    double share = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The top skill as the player's skill totals give it.
        std::optional<FightRow::TopSkill> top;
        for (const auto& [skill, totals] : meter.player_fights.at(rows[i].actor).skills) {
            if (!top || totals.damage > top->damage || (totals.damage == top->damage && skill < top->skill)) {
                top = FightRow::TopSkill{skill, totals.damage};
            }
        }
        ASSERT_EQ(rows[i].top_skill, top) << rows[i].actor;
        if (i > 0) {
            ASSERT_TRUE(rows[i - 1].damage > rows[i].damage ||
                        (rows[i - 1].damage == rows[i].damage && rows[i - 1].actor < rows[i].actor));
        }
        ASSERT_FALSE(std::isnan(rows[i].share));
        share += rows[i].share;
    }
    // The shares may add up to at most 1, with 1e-9 allowed for rounding.
    ASSERT_LE(share, 1.0 + 1e-9);
    for (const auto& [actor, player] : meter.player_fights) {
        if (!player.timeline.empty()) {
            // Each player's timeline must start no more than 5 s before the latest event time.
            ASSERT_LE(meter.latest_event_time - player.timeline.front().time, 5.0);
        }
    }
    const FightTarget target = meter.target();
    ASSERT_EQ(target.template_id.has_value(), target.max_hp.has_value());
    for (const FightRecord& record : meter.history) {
        // Every stored fight lasts at least 1 s and its rows add up to its total.
        ASSERT_GE(record.duration, 1.0);
        std::uint64_t total = 0;
        for (const FightRow& row : record.rows) total += row.damage;
        ASSERT_EQ(total, record.total);
    }
}

TEST(MeterRandom, BookkeepingStaysConsistent) {
    // check runs after events 0, 7, 14 and so on; end_fight runs after events 499, 999, 1499 and
    // 1999, so the history fills several times per seed.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        EventSource source(seed);
        Meter meter;
        for (int i = 0; i < 2000; ++i) {
            meter.apply(source.time(), source.event());
            if (i % 7 == 0) {
                check(meter);
                // Returning ends the whole test, so the later seeds are skipped once a fatal
                // failure occurs, and SCOPED_TRACE names the failing seed.
                if (HasFatalFailure()) return;
            }
            if (i % 500 == 499) meter.end_fight();
        }
        for (const FightRecord& record : meter.history) {
            // Asks for the detail of every stored row only to run that code on the leftover state;
            // the result is discarded.
            for (const FightRow& row : record.rows) (void)meter.player_detail(record.fight_id, row.actor);
        }
    }
}

}  // namespace
}  // namespace model
