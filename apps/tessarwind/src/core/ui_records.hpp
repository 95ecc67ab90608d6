// The nested records the desktop application sends its page: a fight with its
// target and rows, the pets' radar with its minimap, the session counters, and
// the skill and cast lists of a player detail. Each has one writer that puts
// it into an open object of a compact JSON writer: keys always present and in
// a fixed order, null for an absent value.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_writer.hpp"
#include "varo_model/catalog_npcs.hpp"
#include "varo_model/minimap_view.hpp"
#include "varo_model/target_view.hpp"

namespace tessarwind {

using MapPoint = std::pair<double, double>;

struct FightRowView {
    std::uint32_t actor = 0;
    std::string name;
    bool is_self = false;
    std::uint64_t damage = 0;
    double dps = 0;
    bool operator==(const FightRowView&) const = default;
};

struct FightView {
    std::optional<std::uint32_t> id;  // none for the fight in progress
    std::optional<double> started;    // Unix seconds; none for the fight in progress
    double duration = 0;
    model::TargetView target;
    bool pvp = false;
    std::uint64_t total = 0;
    std::vector<FightRowView> rows;
    bool operator==(const FightView&) const = default;
};

struct RadarEntry {
    std::uint32_t npc = 0;
    std::string monster;
    std::uint32_t level = 0;
    std::uint32_t pet_id = 0;
    std::string pet;
    std::uint8_t pet_level = 0;
    std::uint32_t left = 0;
    double chance = 0;
    std::optional<std::uint64_t> count;   // near entries
    std::optional<float> distance;        // near entries
    std::optional<std::string> region;    // here entries
    std::optional<std::uint32_t> spawns;  // here entries
    bool operator==(const RadarEntry&) const = default;
};

struct BestView {
    std::string pet;
    std::string monster;
    std::uint32_t kills = 0;
    bool operator==(const BestView&) const = default;
};

struct MinimapGroup {
    std::uint32_t npc = 0;
    std::string monster;
    std::vector<model::PetRef> pets;
    bool strong = false;
    std::vector<MapPoint> points;
    bool operator==(const MinimapGroup&) const = default;
};

struct MinimapMob {
    std::uint32_t npc = 0;
    std::string monster;
    std::vector<model::PetRef> pets;
    std::vector<MapPoint> positions;
    bool operator==(const MinimapMob&) const = default;
};

// The scale check: 0 false, 1 true, 2 unknown (null).
enum class ScaleOk : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };

struct MinimapInfo {
    std::string world;
    std::string map;
    double size_m = 0;
    std::map<std::uint8_t, std::array<std::uint32_t, 4>> tiles;  // zoom level -> x0, y0, x1, y1
    std::optional<MapPoint> me;
    bool stale = false;
    std::vector<MinimapGroup> groups;
    std::vector<MinimapMob> mobs;
    bool calibrated = false;
    std::optional<float> scale_error;
    ScaleOk scale_ok = ScaleOk::Unknown;
    bool operator==(const MinimapInfo&) const = default;
};

struct RadarInfo {
    std::optional<std::string> map;
    std::optional<std::string> region;
    bool stale = false;
    std::vector<RadarEntry> near;
    std::vector<RadarEntry> here;
    std::uint64_t pets = 0;
    std::uint32_t souls_left = 0;
    std::optional<BestView> best;
    std::optional<MinimapInfo> minimap;
    bool operator==(const RadarInfo&) const = default;
};

struct SessionCounts {
    std::uint32_t souls = 0;
    std::uint32_t level_ups = 0;
    std::uint32_t obtained = 0;
    bool operator==(const SessionCounts&) const = default;
};

struct CastView {
    double at = 0;
    std::uint32_t id = 0;
    std::optional<std::string> name;
    std::optional<std::uint32_t> icon;
    std::uint64_t hits = 0;
    std::uint64_t damage = 0;
    bool operator==(const CastView&) const = default;
};

struct SkillView {
    std::uint32_t id = 0;
    std::optional<std::string> name;
    std::optional<std::string> source;
    std::optional<std::uint32_t> icon;
    std::uint64_t damage = 0;
    std::uint64_t hits = 0;
    double share = 0;
    bool operator==(const SkillView&) const = default;
};

// A member whose value may be absent (null); floats at their own width.
template <std::unsigned_integral T>
void member_or_null(support::JsonWriter& w, std::string_view key, const std::optional<T>& v) {
    w.key(key);
    if (v) {
        w.u64(*v);
    } else {
        w.null();
    }
}
void member_or_null(support::JsonWriter& w, std::string_view key, const std::optional<std::string>& v);
void member_or_null(support::JsonWriter& w, std::string_view key, const std::optional<double>& v);
void member_or_null(support::JsonWriter& w, std::string_view key, const std::optional<float>& v);

// A whole FightView object, as the next value of `w`.
void write_fight_json(support::JsonWriter& w, const FightView& fight);
// The members below go into the object open in `w`.
void write_fight_rows(support::JsonWriter& w, const std::vector<FightRowView>& rows);     // "rows"
void write_radar_entry(support::JsonWriter& w, std::string_view key, const std::vector<RadarEntry>& entries);
void write_casts(support::JsonWriter& w, const std::vector<CastView>& casts);             // "casts"
void write_skills(support::JsonWriter& w, const std::vector<SkillView>& skills);         // "skills"
void write_pet_refs(support::JsonWriter& w, const std::vector<model::PetRef>& pets);     // "pets"
void write_level(support::JsonWriter& w, const std::optional<std::array<std::uint8_t, 2>>& level);  // "level"
void write_role(support::JsonWriter& w, const std::optional<model::Papel>& role);       // "role"
void write_minimap(support::JsonWriter& w, const std::optional<MinimapInfo>& minimap);  // "minimap"
void write_best(support::JsonWriter& w, const std::optional<BestView>& best);           // "best"
void write_scale_ok(support::JsonWriter& w, ScaleOk ok);                                // "scaleOk"
void write_session(support::JsonWriter& w, const SessionCounts& session);               // "session"
void write_radar(support::JsonWriter& w, const RadarInfo& radar);                       // "radar"

}  // namespace tessarwind
