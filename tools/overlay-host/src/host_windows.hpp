// The windows of overlay-host: no pixels, one 1920 × 1080 monitor at the
// origin, and the positions the windows would have, which the window step
// records in the positions store as the real one does.
#pragma once

#include <array>
#include <optional>

#include "core/app.hpp"
#include "core/window_system.hpp"

namespace overlay_host {

using overlay::OverlayApp;
using overlay::Panel;
using overlay::PanelWindowSpec;
using overlay::IVec2;
using overlay::Vec2;
using overlay::WindowId;

class HostWindows : public overlay::WindowSystem {
public:
    explicit HostWindows(Vec2 root_position);

    std::optional<WindowId> root_window() override { return kRoot; }
    bool on_no_monitor(WindowId w) override;
    void apply_overlay_style(WindowId, bool) override {}
    void set_click_through(WindowId, bool) override {}
    std::optional<IVec2> cursor() override { return std::nullopt; }
    std::optional<Vec2> cursor_in_window(WindowId, IVec2) override { return std::nullopt; }
    void set_outer_position(Panel p, Vec2 pos) override;
    void set_inner_size(Panel p, Vec2 size) override;
    void close_root() override { closed_ = true; }
    void show_panel(OverlayApp& app, const PanelWindowSpec& wanted) override;
    void hide_panel(Panel p) override;
    void place_root_panel(OverlayApp& app) override;

    bool closed() const { return closed_; }

private:
    static constexpr WindowId kRoot = 1;
    struct Window {
        Vec2 pos;
        Vec2 size;
    };
    void paint(OverlayApp& app, Panel p);

    std::array<std::optional<Window>, 3> windows_;
    bool closed_ = false;
};

}  // namespace overlay_host
