// The panels' painter over the GUI toolkit (Dear ImGui): it draws each panel
// body through an ImGui canvas in the panel window's current GUI context,
// uploads the minimap's tiles through the platform layer's texture store,
// and opens the pets panel's link in the system's browser.
#pragma once

#include <memory>

#include "core/panel_painter.hpp"

struct ImFont;

namespace overlay {

class TextureStore;

// What the platform layer lends the painter: the store of the tiles'
// textures (in the windows' shared graphics objects) and the font of the
// current GUI context for a panel scale (1.0 = 100 %).
struct ImGuiPainterParts {
    std::unique_ptr<TextureStore> textures;
    ImFont* (*font_for_scale)(float escala) = nullptr;
};

// The painter of korvanix-overlay. Made while the GUI's graphics contexts
// exist (they share their objects), used only on the GUI thread.
std::unique_ptr<PanelPainter> make_imgui_panel_painter(ImGuiPainterParts parts);

}  // namespace overlay
