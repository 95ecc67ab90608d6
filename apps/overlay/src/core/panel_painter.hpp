// Paints the body of one panel. The panels module implements it over the GUI
// toolkit; tests and tools/overlay-host use painters that build the panel view
// models without drawing. The window step of the platform layer calls it once
// per shown panel per frame, inside that panel's window, after it has drawn
// the frame and set app.panel_scale.
#pragma once

#include "core/panel.hpp"

namespace overlay {

struct OverlayApp;

class PanelPainter {
public:
    virtual ~PanelPainter() = default;
    // Paints `panel` at scale `escala` (1.0 = 100 %). Rectangles that must
    // stay clickable while the panel is locked (filter buttons, view switch,
    // minimap toolbar) are appended to app.windows[index_of(panel)].interactive,
    // in the window's points.
    virtual void paint(OverlayApp& app, Panel panel, float escala) = 0;
};

}  // namespace overlay
