/*
 * Tracks the own character and the other players in view from game events, and builds the
 * nearby-player rows shown to the user. Roster::apply resets the roster on a self profile, records
 * combat power changes, adds or replaces players, moves positions and drops despawned players.
 * players is a vector and index_ maps entity id to its position there; remove_player renumbers the
 * shifted tail to keep them matched. nearby_all puts the own row first and then the other players
 * sorted, and the public functions trim, filter or count those rows.
 */
#include "varo_model/roster.hpp"

#include <algorithm>
#include <cmath>

#include "varo_model/meter_classes.hpp"
#include "varo_model/total_order.hpp"

namespace model {

namespace {

constexpr std::uint64_t kI64Max = 0x7FFFFFFFFFFFFFFFull;

// Clamping both values to INT64_MAX keeps their difference inside int64.
std::int64_t capped(std::uint64_t v) { return static_cast<std::int64_t>(std::min(v, kI64Max)); }

}  // namespace

void Roster::update_combat_power(std::uint64_t value, Instant now) {
    // A change is recorded only when an earlier value exists and differs: 1000 then 1200 records
    // +200 with its time.
    if (combat_power && *combat_power != value) {
        combat_power_change = CombatPowerChange{capped(value) - capped(*combat_power), now};
    }
    combat_power = value;
}

RosterPlayer* Roster::find_player(std::uint32_t entity) {
    const auto it = index_.find(entity);
    if (it == index_.end()) return nullptr;
    return &players[it->second];
}

void Roster::remove_player(std::uint32_t entity) {
    const auto it = index_.find(entity);
    if (it == index_.end()) return;
    // The position is copied before erase, since it lives in the erased map entry.
    const std::uint32_t at = it->second;
    index_.erase(entity);
    players.erase(players.begin() + at);
    // Every player after the removed one moved down by one, so each index is rewritten; the cost
    // grows with the players behind it.
    for (std::uint32_t i = at; i < players.size(); ++i) index_[players[i].entity] = i;
}

void Roster::apply(const messages::GameEvent& event, Instant now) {
    using E = messages::GameEvent;
    switch (event.kind()) {
        case messages::EventKind::self_profile: {
            const auto& p = *event.get_if<E::SelfProfile>();
            // A profile without a name keeps the previous name.
            if (p.name) name = p.name;
            own_id = p.entity;
            own_position.reset();
            class_code = p.pc_id;
            level = p.level;
            item_points = p.item_points;
            update_combat_power(p.combat_power, now);
            players.clear();
            index_.clear();
            break;
        }
        case messages::EventKind::combat_power:
            update_combat_power(event.get_if<E::CombatPower>()->combat_power, now);
            break;
        case messages::EventKind::player: {
            const auto& p = *event.get_if<E::Player>();
            // Removing first makes a repeated entity replace its row, now at the end, rather than
            // add a duplicate.
            remove_player(p.entity);
            index_[p.entity] = static_cast<std::uint32_t>(players.size());
            players.push_back(RosterPlayer{p.combat_power, p.name, p.position, p.entity, p.pc_id, p.level,
                                           p.item_points});
            break;
        }
        case messages::EventKind::position: {
            const auto& p = *event.get_if<E::Position>();
            // Only the own position is timestamped; positions of entities not in the roster are
            // ignored.
            if (own_id && *own_id == p.entity) {
                own_position = DatedPosition{p.x, p.y, p.z, now};
            } else if (RosterPlayer* player = find_player(p.entity)) {
                player->position = messages::Vec3{p.x, p.y, p.z};
            }
            break;
        }
        case messages::EventKind::despawn: remove_player(event.get_if<E::Despawn>()->entity); break;
        default: break;
    }
}

std::string class_text(std::uint32_t class_code) {
    if (auto c = class_by_code(class_code)) return std::string(*c);
    std::string text = "classe ";
    text += std::to_string(class_code);
    return text;
}

namespace {

std::vector<NearbyRow> nearby_all(const Roster& roster, Instant now) {
    std::vector<NearbyRow> rows;
    // An own position older than stale_after marks rows stale; with no own position no row is
    // stale.
    const bool stale = roster.own_position && elapsed_since(roster.own_position->seen_at, now) > stale_after;

    // The own row appears only when level or combat power is known.
    if (roster.level || roster.combat_power) {
        NearbyRow own;
        own.combat_power = roster.combat_power;
        own.level = roster.level;
        own.item_points = roster.item_points;
        own.name = roster.name ? *roster.name : "Você";
        own.class_name = roster.class_code ? class_text(*roster.class_code) : std::string();
        own.is_self = true;
        own.side = Side::self;
        rows.push_back(std::move(own));
    }

    struct Entry {
        const RosterPlayer* player;
        std::optional<float> distance;
    };
    std::vector<Entry> entries;
    entries.reserve(roster.players.size());
    for (const auto& p : roster.players) {
        std::optional<float> distance;
        if (roster.own_position && p.position) {
            const float dx = p.position->x - roster.own_position->x;
            const float dy = p.position->y - roster.own_position->y;
            const float dz = p.position->z - roster.own_position->z;
            distance = std::sqrt(dx * dx + dy * dy + dz * dz) / 100.0f;
        }
        entries.push_back({&p, distance});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Players with a distance come first, nearest first; the rest by combat power, highest
        // first and unknown last, then unnamed before named, names ascending. Two unnamed players
        // compare equal and keep roster order.
        if (a.distance.has_value() != b.distance.has_value()) return a.distance.has_value();
        if (a.distance) return total_less(*a.distance, *b.distance);
        const auto& pa = a.player->combat_power;
        const auto& pb = b.player->combat_power;
        if (pa.has_value() != pb.has_value()) return pa.has_value();
        if (pa && *pa != *pb) return *pa > *pb;
        const auto& na = a.player->name;
        const auto& nb = b.player->name;
        if (na.has_value() != nb.has_value()) return !na.has_value();
        return na && *na < *nb;
    });

    const auto own_faction = roster.class_code ? faction_by_code(*roster.class_code) : std::nullopt;
    for (const auto& e : entries) {
        const RosterPlayer& p = *e.player;
        NearbyRow row;
        if (p.name) {
            row.name = *p.name;
        } else {
            // An unnamed player is shown by entity id, e.g. "#4821".
            row.name = "#";
            row.name += std::to_string(p.entity);
        }
        row.class_name = class_text(p.class_code);
        row.combat_power = p.combat_power;
        row.level = p.level;
        row.item_points = p.item_points;
        row.distance = e.distance;
        // Only rows with a distance can be stale, since only they depend on the own position.
        row.stale = e.distance.has_value() && stale;
        const auto faction = faction_by_code(p.class_code);
        // Without a faction for either side the row is unknown; otherwise equal factions are
        // allies.
        if (!faction || !own_faction) {
            row.side = Side::unknown;
        } else {
            row.side = *faction == *own_faction ? Side::ally : Side::enemy;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool keeps(const NearbyRow& row, CharacterFilter filter) {
    switch (filter) {
        case CharacterFilter::all: return true;
        // The own row, Side::self, passes both the allies and the enemies filter; unknown rows
        // pass neither.
        case CharacterFilter::allies: return row.side != Side::enemy && row.side != Side::unknown;
        case CharacterFilter::enemies: return row.side != Side::ally && row.side != Side::unknown;
    }
    return true;
}

}  // namespace

std::vector<NearbyRow> nearby_players_view(const Roster& roster, std::size_t limit, Instant now) {
    auto rows = nearby_all(roster, now);
    // The limit counts the own row too.
    if (rows.size() > limit) rows.resize(limit);
    return rows;
}

std::vector<NearbyRow> filtered_nearby_players(const Roster& roster, std::size_t limit, Instant now,
                                               CharacterFilter filter) {
    auto rows = nearby_all(roster, now);
    std::erase_if(rows, [&](const NearbyRow& r) { return !keeps(r, filter); });
    if (rows.size() > limit) rows.resize(limit);
    return rows;
}

std::size_t count_nearby_players_at(const Roster& roster, CharacterFilter filter, Instant now) {
    const auto rows = nearby_all(roster, now);
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const NearbyRow& r) {
        // Counting excludes the own row and, unlike keeps, needs an exact side match.
        if (r.is_self) return false;
        switch (filter) {
            case CharacterFilter::all: return true;
            case CharacterFilter::allies: return r.side == Side::ally;
            case CharacterFilter::enemies: return r.side == Side::enemy;
        }
        return false;
    }));
}

std::size_t count_nearby_players(const Roster& roster, CharacterFilter filter) {
    return count_nearby_players_at(roster, filter, Clock::now());
}

}  // namespace model
