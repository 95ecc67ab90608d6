// The minimap of the pets panel: a square piece of the current world drawn
// from map tiles, with the own position, the monsters in view and the pending
// pets' spawn points on top, a north arrow, a caption, a tooltip on spawn
// points, a zoom toolbar with a legend and status lines.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "panels/canvas.hpp"
#include "panels/panel_layout.hpp"
#include "panels/tiles.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_model/language.hpp"
#include "varo_model/minimap_view.hpp"

namespace overlay {

inline constexpr std::array<float, 5> kZoomFactors{1, 2, 4, 8, 16};  // metres per point at scale 1
inline constexpr unsigned kDefaultZoom = 2;
inline constexpr float kCanvasSide = 440;
inline constexpr float kHoverRadius = 6;
inline constexpr float kScaleErrorLimit = 30;  // metres; a larger error warns

inline constexpr std::array<Colour, 8> kMobColours{colour(0xff28dcff), colour(0x82ff00ff), colour(0xff2d2dff),
                                                   colour(0xaa5affff), colour(0x00d26eff), colour(0xff82c8ff),
                                                   colour(0x00ebffff), colour(0xffffffff)};
inline constexpr Colour kPendingSpawn = colour(0xf0aa3cff);
inline constexpr Colour kStrongSpawn = colour(0xfff200ff);
inline constexpr Colour kOwnPosition = colour(0x5aaaffff);
inline constexpr Colour kMinimapCanvas = colour(0x12161cff);

// Where the map lies on a canvas: the view's centre (the own position, else
// the mean of the spawn points, else the map's centre; never clamped), the
// map's width in points k = (world metres) / (zoom factor / s), and the
// visible window of the map.
TileView minimap_view_geometry(Rect canvas, const model::MinimapView& m, double tamanho_cm, unsigned zoom, float s);

// A map point on the canvas: C + (p − c) · k, the product in double precision,
// then single.
Vec2 map_to_canvas(const TileView& v, double x, double y);

// The spawn point under the pointer: the nearest within 6 · s points, ties
// to the first in the list.
std::optional<std::size_t> spawn_under_pointer(const model::MinimapView& m, const TileView& v, Vec2 pointer, float s);

// The tooltip of a spawn point: "{monster}[ · {distance}]\n{pets}[ ({crítico/poder})]".
std::string spawn_tooltip(const model::SpawnMark& mark, model::Language lang);

// "{map} · {width} de largura": the width shown is the zoom factor × 440 m,
// whatever the panel's scale.
std::string minimap_caption(std::string_view map, unsigned zoom, model::Language lang);

// The scale line under the toolbar: a gold warning when the error passes
// 30 m, a grey note while an unconfirmed map cannot be measured, else none.
struct MinimapLine {
    std::string text;
    Colour colour;
    bool operator==(const MinimapLine&) const = default;
};
std::optional<MinimapLine> scale_line(const model::MinimapView& m, model::Language lang);

// The palette colour of a monster template: the first minimap monster entry
// with that template, modulo 8; none without one.
std::optional<Colour> mob_colour(const model::MinimapView& m, std::uint32_t template_id);

// Draws the minimap into `flow`. Nothing at all when the view's world is not
// in the spawn catalog. The rectangle of the toolbar row (the zoom buttons)
// is appended to `interactive`, in the flow's coordinates.
void draw_minimap(Flow& flow, const model::MinimapView& m, const model::SpawnCatalog& catalog, TileCache* tiles,
                  unsigned& zoom, float s, std::vector<Rect>& interactive, model::Language lang);

// The zoom buttons and the legend, as one row of `flow` that is never
// wrapped (tighter spacing, then the legend's text cut with an ellipsis and
// shown whole in its tooltip); returns the row's rectangle. A click on "-"
// shows more of the map (up to index 4), on "+" less (down to 0).
Rect minimap_toolbar(Flow& flow, model::Language lang, unsigned& zoom, Colour first_legend_text);

}  // namespace overlay
