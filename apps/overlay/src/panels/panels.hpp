// The bodies of the three overlay panels, drawn on a Canvas from the core's
// view models: the DPS panel (header, target line, up to eight meter rows,
// the positions file's notice), the characters panel (filter buttons and the
// players around) and the pets panel (location, view switch, minimap or the
// pet monsters near you, footer link).
#pragma once

#include <functional>
#include <string>

#include "core/app.hpp"
#include "panels/canvas.hpp"
#include "panels/tiles.hpp"

namespace overlay {

// What the panels use besides the app: the minimap's tile cache and the
// outside data site of the pets panel's footer.
struct PanelResources {
    TileCache* tiles = nullptr;
    std::string site_name;                           // the link's text
    std::string pets_page;                           // its address
    std::function<void(const std::string&)> open_link;  // opens an address in the system's browser
};

// Colours of the panels (premultiplied rrggbbaa).
inline constexpr Colour kPanelWhite = colour(0xffffffff);
inline constexpr Colour kPanelGrey = colour(0xa0a0a0ff);
inline constexpr Colour kPanelGold = colour(0xc8aa5aff);
inline constexpr Colour kTargetColour = colour(0xe6c88cff);
inline constexpr Colour kOwnBar = colour(0x3370b0cc);
inline constexpr Colour kOtherBar = colour(0x484858cc);
inline constexpr Colour kSideColours[4] = {colour(0xf5d246ff), colour(0x64aaffff), colour(0xff8c32ff),
                                           colour(0xdcdcdcff)};
inline constexpr Colour kNearGreen = colour(0x6ed278ff);
inline constexpr Colour kCatalogFailure = colour(0xe6645aff);

// Content widths at scale 1.
inline constexpr float kPanelWidth = 400;
inline constexpr float kPetsPanelWidth = 440;

// Paints one panel body at scale `escala`: its measures follow the scale,
// its content is escala × 400 (pets: 440) points wide, and the rectangles
// that stay clickable while the panel is locked go to the panel window's
// `interactive` list.
void draw_panel(float escala, Panel panel, OverlayApp& app, Canvas& canvas, PanelResources& res);

}  // namespace overlay
