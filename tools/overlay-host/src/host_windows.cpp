/*
 * Keeps up to three fake panel windows indexed by panel, and the root window lives in the dps
 * panel's slot from construction. show_panel creates a window only when the panel has none and
 * gives it an id; each show or root placement then paints the panel and records its position.
 */
#include "host_windows.hpp"

namespace overlay_host {

namespace {
constexpr float kMonitorWidth = 1920;
constexpr float kMonitorHeight = 1080;
// Panel windows get 11 plus the panel's index, so no panel's id matches the root's id of 1.
constexpr WindowId kFirstPanelWindow = 11;
}  // namespace

HostWindows::HostWindows(Vec2 root_position) {
    windows_[overlay::index_of(Panel::dps)] = Window{root_position, {416, 60}};
}

bool HostWindows::on_no_monitor(WindowId w) {
    if (w != kRoot) return false;
    const Window& r = *windows_[overlay::index_of(Panel::dps)];
    // The root counts as off the monitor once it lies wholly outside it: at x = -416 with width
    // 416, its right edge is 0, which already counts.
    return r.pos.x + r.size.x <= 0 || r.pos.y + r.size.y <= 0 || r.pos.x >= kMonitorWidth || r.pos.y >= kMonitorHeight;
}

void HostWindows::set_outer_position(Panel p, Vec2 pos) {
    if (auto& w = windows_[overlay::index_of(p)]) w->pos = pos;
}

void HostWindows::set_inner_size(Panel p, Vec2 size) {
    if (auto& w = windows_[overlay::index_of(p)]) w->size = size;
}

void HostWindows::show_panel(OverlayApp& app, const PanelWindowSpec& wanted) {
    auto& w = windows_[overlay::index_of(wanted.panel)];
    if (!w) {
        w = Window{wanted.initial_pos, wanted.inner_size};
        app.window(wanted.panel).hwnd = kFirstPanelWindow + overlay::index_of(wanted.panel);
    }
    paint(app, wanted.panel);
}

void HostWindows::hide_panel(Panel p) { windows_[overlay::index_of(p)].reset(); }

void HostWindows::place_root_panel(OverlayApp& app) { paint(app, Panel::dps); }

void HostWindows::paint(OverlayApp& app, Panel p) {
    app.panel_scale = app.panel(p).escala;
    if (app.painter) app.painter->paint(app, p, app.panel_scale);
    // The window step records where the window stands.
    app.positions.set(overlay::panel_key(p), windows_[overlay::index_of(p)]->pos, app.now);
}

}  // namespace overlay_host
