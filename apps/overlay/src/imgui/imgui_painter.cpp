#include "imgui/imgui_painter.hpp"

#include <optional>
#include <thread>
#include <utility>

#include <korvanix_site.h>

#include <imgui.h>

#include "core/app.hpp"
#include "core/console_io.hpp"
#include "imgui/imgui_canvas.hpp"
#include "panels/panels.hpp"
#include "panels/tiles.hpp"
#include "support/open_link.hpp"

namespace overlay {

namespace {

class ImGuiPanelPainter final : public PanelPainter {
public:
    explicit ImGuiPanelPainter(ImGuiPainterParts parts) : parts_(std::move(parts)) {
        res_.site_name = kx::site::data_site_name;
        res_.pets_page = std::string(kx::site::data_site_base) + "/pt_BR/varo-2/pets";
        // The browser is started away from the frame: opening may wait for
        // the system's handler.
        res_.open_link = [](const std::string& url) {
            std::thread([url] {
                if (auto r = support::open_link(url); !r) write_error_line("overlay: " + r.error());
            }).detach();
        };
    }

    void paint(OverlayApp& app, Panel panel, float escala) override {
        if (panel == Panel::mascotes) {
            if (!tiles_) {
                tiles_.emplace(app.tiles_folder, *parts_.textures, [](std::string_view line) { write_error_line(line); });
            }
            // The pets panel's previous frame has been rendered: the textures
            // its cache dropped since can go.
            tiles_->frame_rendered();
            res_.tiles = &*tiles_;
        }
        ImGuiCanvas canvas;
        // Text as sharp as the scale allows: the font rasterised for it, once
        // the scale has settled.
        ImGui::PushFont(parts_.font_for_scale(escala));
        draw_panel(escala, panel, app, canvas, res_);
        ImGui::PopFont();
    }

private:
    ImGuiPainterParts parts_;
    std::optional<TileCache> tiles_;
    PanelResources res_;
};

}  // namespace

std::unique_ptr<PanelPainter> make_imgui_panel_painter(ImGuiPainterParts parts) {
    return std::make_unique<ImGuiPanelPainter>(std::move(parts));
}

}  // namespace overlay
