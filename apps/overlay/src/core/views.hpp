// One plain record per panel, made from the app's state at a frame: what the
// panel shows, with its texts in the app's language and its numbers raw (the
// panels format them). The painters draw these records; tests read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "varo_model/minimap_view.hpp"
#include "varo_model/roster.hpp"

namespace overlay {

struct OverlayApp;

// ---- dps ------------------------------------------------------------------

inline constexpr std::size_t kDpsRows = 8;

struct DpsRowView {
    std::string name;
    double dps = 0;
    std::uint64_t damage = 0;
    double share = 0;   // 0..1 of the fight's damage
    bool is_self = false;
    bool operator==(const DpsRowView&) const = default;
};

struct DpsView {
    std::optional<std::string> status;     // the collector link, capture or shortcut line
    std::optional<std::string> lock_hint;  // only while the dps panel is unlocked
    std::optional<std::string> target;     // only when there are rows
    std::vector<DpsRowView> rows;          // the first kDpsRows of the meter
    std::optional<std::string> notice;     // of the positions file
    bool operator==(const DpsView&) const = default;
};

DpsView dps_view(OverlayApp& app);

// ---- personagens ----------------------------------------------------------

inline constexpr std::size_t kCharacterRows = 10;

struct FilterButtonView {
    std::string label;   // "{word} {count}"
    std::size_t count = 0;
    bool selected = false;
    bool operator==(const FilterButtonView&) const = default;
};

struct CharacterRowView {
    std::string name;
    std::optional<std::uint32_t> item_points;   // the "GS" column
    std::optional<std::uint64_t> combat_power;  // the "PC" column
    std::optional<float> distance;              // metres
    bool stale = false;                         // the distance is approximate
    model::Side side = model::Side::unknown;
    bool operator==(const CharacterRowView&) const = default;
};

struct CharactersView {
    std::string title;
    std::array<FilterButtonView, 3> filters;    // all, allies, enemies
    std::optional<std::string> waiting;         // nothing known yet: this text and no grid
    std::array<std::string, 4> header;          // name, GS, PC, distance
    std::vector<CharacterRowView> rows;
    bool operator==(const CharactersView&) const = default;
};

CharactersView characters_view(const OverlayApp& app);

// ---- mascotes -------------------------------------------------------------

inline constexpr std::size_t kMobPaletteSize = 8;

struct NearRowView {
    std::string monster;                        // "{name}[ ×{count}] · {Nv.|Lv.} {level}"
    std::optional<std::size_t> colour;          // index into the monster palette (the minimap's colour)
    std::string pet;
    std::uint8_t pet_level = 0;                 // 0: shown as "—"
    std::uint32_t left = 0;
    std::optional<float> distance;              // metres
    bool operator==(const NearRowView&) const = default;
};

struct PetsView {
    enum class State {
        CatalogFailed,      // only `catalog_error`
        WaitingCollection,  // header, switch, `message`
        Minimap,            // header, switch, the minimap of `minimap`, footer
        NoMinimap,          // header, switch, `message`, footer
        NearEmpty,          // header, switch, `message`, footer
        NearList,           // header, switch, [`stale_hint`], the grid, footer
    };
    State state = State::WaitingCollection;
    std::string catalog_error;
    std::string title;
    std::string location;
    std::array<std::string, 2> views;           // minimap, near you
    std::uint8_t selected_view = 0;
    std::string message;
    std::optional<std::string> stale_hint;      // distances are approximate
    bool stale = false;
    std::array<std::string, 5> header;
    std::vector<NearRowView> near;
    std::optional<model::MinimapView> minimap;  // translated
    std::string footer;                         // the text before the data site's link
    bool operator==(const PetsView&) const = default;
};

PetsView pets_view(const OverlayApp& app);

// The first instant after `now` at which a view can change with time alone
// (nothing else happening): the own position growing stale; none when no
// such change lies ahead.
std::optional<model::Instant> next_view_change(const OverlayApp& app, model::Instant now);

// The palette index of a monster template: that of its first entry among the
// minimap's monsters in view, modulo 8; none without a minimap or an entry.
std::optional<std::size_t> minimap_colour_of(const std::optional<model::MinimapView>& minimap,
                                             std::uint32_t template_id);

}  // namespace overlay
