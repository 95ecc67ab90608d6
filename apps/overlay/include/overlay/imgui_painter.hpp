// The panels' painter over the GUI toolkit (Dear ImGui): it draws each panel
// body through an ImGui canvas in the panel window's current GUI context,
// uploads the minimap's tiles as OpenGL textures, and opens the pets panel's
// link in the system's browser.
#pragma once

#include <memory>

#include "overlay/panel_painter.hpp"

namespace overlay {

// The painter of korvanix-overlay. Made while the GUI's graphics contexts
// exist (they share their objects), used only on the GUI thread.
std::unique_ptr<PanelPainter> make_imgui_panel_painter();

}  // namespace overlay
