/*
 * Builds one panel's native window from the GUI side on each frame. A borderless GUI window fills
 * the whole display, and an invisible button over all of it gives the drag state. Pixel positions
 * are read at drag start and applied from that start. The painter draws the content on an upper
 * draw channel, and the frame is painted beneath it once the content's extent is known. That
 * extent then sets the window's inner size, and the window's outer position is stored.
 */
#include "platform/panel_window.hpp"

#include <algorithm>
#include <chrono>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/gui_colour.hpp"
#include "platform/gui_window.hpp"
#include "platform/panel_frame.hpp"

namespace overlay {

namespace {

// While a drag is held the window is moved at least this often, also when
// no pointer event arrives.
constexpr std::chrono::milliseconds kDragRepaint{16};

constexpr ImGuiWindowFlags kPanelWindowFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing;

}  // namespace

void place_panel_window(OverlayApp& app, Panel panel, NativePanelWindow& native, Vec2 display) {
    PanelWindow& w = app.window(panel);
    const PanelState& s = app.panel(panel);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // At least 1 point per axis, so an empty display still gives the GUI window and the drag
    // button a real size.
    ImGui::SetNextWindowSize(ImVec2(std::max(display.x, 1.0f), std::max(display.y, 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(panel_title(panel).data(), nullptr, kPanelWindowFlags);
    ImGui::PopStyleVar(2);

    // 1. The whole window is the drag area, registered before the content so
    //    that the content's own controls keep their clicks.
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::InvisibleButton("##arraste", ImVec2(std::max(display.x, 1.0f), std::max(display.y, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft |
                               static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_AllowItemOverlap));
    // Lets items submitted later over the button take hover and clicks, so the drag area does not
    // steal them from the content.
    ImGui::SetItemAllowOverlap();
    const bool started = ImGui::IsItemActivated();
    const bool held = ImGui::IsItemActive();
    const bool stopped = ImGui::IsItemDeactivated();

    // 2. Drag.
    if (s.travado || stopped) {
        w.dragging = false;
    } else if (w.hwnd) {
        if (started) {
            const auto origin = native.origin_pixels();
            const auto cursor = native.cursor_pixels();
            // A drag starts only when both the window origin and the cursor can be read; otherwise
            // holding the button moves nothing.
            w.dragging = origin && cursor;
            if (w.dragging) {
                w.drag_cursor = *cursor;
                w.drag_origin = *origin;
            }
        }
        if (held && w.dragging) {
            if (const auto cursor = native.cursor_pixels()) {
                // Each move is computed from the position at drag start, not from the last move,
                // so rounding errors do not build up over the drag.
                native.move_to_pixels(
                    drag_position(w.drag_origin, w.drag_cursor, *cursor, native.coord_min(), native.coord_max()));
                // Keeps frames coming while the button is held, even when no pointer message
                // arrives.
                if (app.repaint) app.repaint->request_after(kDragRepaint);
            }
        }
    }

    // 3. The scale the painter draws at.
    app.panel_scale = s.escala;

    // 4. The frame around the content, painted under it once its extent is
    //    known.
    const float margin = frame_margin(s.escala);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Channel 1 takes the content and channel 0 the frame, so a rectangle recorded after the
    // content still draws under it.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorPos(ImVec2(margin, margin));
    ImGui::BeginGroup();
    if (app.painter) app.painter->paint(app, panel, s.escala);
    ImGui::EndGroup();
    // The group's bottom-right corner in window coordinates (the GUI window sits at 0,0), so the
    // frame spans the content plus one margin on each side.
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 frame_max(content_max.x + margin, content_max.y + margin);
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(ImVec2(0, 0), frame_max, gui_colour(frame_fill(s.opacidade)),
                        static_cast<float>(frame_radius(s.escala)));
    draw->ChannelsMerge();
    ImGui::End();

    // 5. Size.
    const Vec2 size = content_size(frame_max.x, frame_max.y);
    // The size comes from this frame's content, so the window follows the content with a delay of
    // one frame; small float wobble is ignored.
    if (size_differs(size, w.last_size)) {
        native.set_inner_size(size);
        w.last_size = size;
    }

    // 6. Position.
    if (const auto pos = native.outer_position()) app.positions.set(panel_key(panel), *pos, app.now);
}

// Duplicate scales collapse: two shown panels at the same scale yield one entry.
std::set<int> scales_in_use(const OverlayApp& app) {
    std::set<int> percents;
    for (Panel p : kPanels) {
        if (app.shown(p)) percents.insert(scale_percent(app.panel(p).escala));
    }
    return percents;
}

}  // namespace overlay
