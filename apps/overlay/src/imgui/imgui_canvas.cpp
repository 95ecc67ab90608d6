/*
 * Implements the panels' Canvas on the draw list and widgets of the current Dear ImGui window. The
 * constructor fixes the screen origin and the style measures once, so a canvas must be made where
 * the panel body starts, and later cursor moves never shift it. Each call adds that origin to
 * panel-relative points before passing them to ImGui. Widgets go through widget(), which moves the
 * cursor to the rectangle, gives each widget its own ID from a running counter and scales the
 * window font so the widget's text comes out at the asked size.
 */
#include "imgui/imgui_canvas.hpp"

#include <imgui.h>

#include <string>

#include "core/gui_colour.hpp"

namespace overlay {

namespace {

// Every colour reaches ImGui through gui_colour's conversion of the packed rrggbbaa value.
ImU32 col(Colour c) { return gui_colour(c.rrggbbaa()); }

}  // namespace

ImGuiCanvas::ImGuiCanvas() {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const ImVec2 w = ImGui::GetWindowPos();
    origin_ = {o.x, o.y};
    // The window-relative origin, e.g. cursor at (110, 58) in a window at (100, 50) gives (10, 8).
    in_window_ = {o.x - w.x, o.y - w.y};
    const float font_size = ImGui::GetFontSize();
    const ImGuiStyle& st = ImGui::GetStyle();
    style_.body_size = font_size;
    // Small text is 80 % of the body size: a 13-point font gives 10.4.
    style_.small_size = font_size * 0.8f;
    style_.item_spacing = {st.ItemSpacing.x, st.ItemSpacing.y};
    // ImGui's frame padding serves as the padding around a button's text.
    style_.button_padding = {st.FramePadding.x, st.FramePadding.y};
}

Vec2 ImGuiCanvas::measure(std::string_view text, float size) {
    // With no wrap width and no maximum width the text is measured on one line; passing the end
    // pointer means the view need not be null-terminated.
    const ImVec2 m = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {m.x, m.y};
}

void ImGuiCanvas::text(Vec2 pos, std::string_view text, Colour c, float size) {
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, ImVec2(origin_.x + pos.x, origin_.y + pos.y), col(c),
                                        text.data(), text.data() + text.size());
}

void ImGuiCanvas::fill_rect(Rect r, Colour c, float rounding) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(origin_.x + r.min_x, origin_.y + r.min_y),
                                              ImVec2(origin_.x + r.max_x, origin_.y + r.max_y), col(c), rounding);
}

void ImGuiCanvas::fill_circle(Vec2 centre, float radius, Colour c) {
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(origin_.x + centre.x, origin_.y + centre.y), radius, col(c));
}

void ImGuiCanvas::stroke_circle(Vec2 centre, float radius, Colour c, float width) {
    ImGui::GetWindowDrawList()->AddCircle(ImVec2(origin_.x + centre.x, origin_.y + centre.y), radius, col(c), 0, width);
}

void ImGuiCanvas::fill_triangle(Vec2 a, Vec2 b, Vec2 c, Colour colr) {
    ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(origin_.x + a.x, origin_.y + a.y),
                                                  ImVec2(origin_.x + b.x, origin_.y + b.y),
                                                  ImVec2(origin_.x + c.x, origin_.y + c.y), col(colr));
}

void ImGuiCanvas::image(TextureId texture, Rect r, Colour tint) {
    // The 64-bit id becomes ImGui's texture handle through intptr_t; UVs (0,0) to (1,1) stretch
    // the whole texture over the rectangle.
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)),
                                         ImVec2(origin_.x + r.min_x, origin_.y + r.min_y),
                                         ImVec2(origin_.x + r.max_x, origin_.y + r.max_y), ImVec2(0, 0), ImVec2(1, 1),
                                         col(tint));
}

void ImGuiCanvas::push_clip(Rect r) {
    // The last argument intersects the new rectangle with the current clip, so a nested clip can
    // only shrink.
    ImGui::GetWindowDrawList()->PushClipRect(ImVec2(origin_.x + r.min_x, origin_.y + r.min_y),
                                             ImVec2(origin_.x + r.max_x, origin_.y + r.max_y), true);
}

void ImGuiCanvas::pop_clip() { ImGui::GetWindowDrawList()->PopClipRect(); }

template <class F>
bool ImGuiCanvas::widget(Rect r, float size, F&& draw) {
    ImGui::SetCursorScreenPos(ImVec2(origin_.x + r.min_x, origin_.y + r.min_y));
    // The running counter gives every widget of this canvas a distinct ID, so two buttons with the
    // same label do not share click state; IDs therefore depend on the order of calls within the
    // frame.
    ImGui::PushID(next_id_++);
    // The font in use may be rasterised for the panel's scale: the widget's
    // text takes `size` from it.
    const float font_size = ImGui::GetFontSize();
    // E.g. a font rasterised at 26 px and size 13 give a scale of 0.5; a zero font size falls back
    // to 1, and the scale is reset afterwards so later text is unaffected.
    ImGui::SetWindowFontScale(font_size > 0 ? size / font_size : 1.0f);
    const bool clicked = draw(ImVec2(r.max_x - r.min_x, r.max_y - r.min_y));
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopID();
    return clicked;
}

bool ImGuiCanvas::selectable(Rect r, std::string_view label, bool selected, float size) {
    // ImGui takes a null-terminated label, which a string_view does not promise.
    const std::string l(label);
    return widget(r, size, [&](ImVec2 sz) { return ImGui::Selectable(l.c_str(), selected, 0, sz); });
}

bool ImGuiCanvas::button(Rect r, std::string_view label, float size) {
    const std::string l(label);
    return widget(r, size, [&](ImVec2 sz) { return ImGui::Button(l.c_str(), sz); });
}

bool ImGuiCanvas::link(Rect r, std::string_view label, Colour c, float size) {
    text({r.min_x, r.min_y}, label, c, size);
    // The visible text is painted first; the invisible button only catches the click over `r`, and
    // every link can share the label "link" because widget() pushes a distinct ID.
    const bool clicked = widget(r, size, [&](ImVec2 sz) { return ImGui::InvisibleButton("link", sz); });
    // This asks about the invisible button, the last item submitted.
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline runs along the bottom edge of `r`, in the link's colour, 1 px wide.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(origin_.x + r.min_x, origin_.y + r.max_y),
                                            ImVec2(origin_.x + r.max_x, origin_.y + r.max_y), col(c), 1.0f);
    }
    return clicked;
}

void ImGuiCanvas::tooltip(Rect area, std::string_view text) {
    if (!pointer_over(area)) return;
    const std::string t(text);
    // Tooltips keep the default font's size whatever the panel's scale.
    ImGui::PushFont(ImGui::GetIO().Fonts->Fonts[0]);
    // Passing the text as an argument keeps any percent sign in it from being read as a format
    // directive.
    ImGui::SetTooltip("%s", t.c_str());
    ImGui::PopFont();
}

std::optional<Vec2> ImGuiCanvas::pointer_over(Rect area) {
    // The window must be hovered, though an item held active elsewhere may block it; otherwise no
    // area of this canvas counts as under the pointer.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return std::nullopt;
    const ImVec2 min(origin_.x + area.min_x, origin_.y + area.min_y);
    const ImVec2 max(origin_.x + area.max_x, origin_.y + area.max_y);
    // The rectangle is tested as given, not intersected with the current clip.
    if (!ImGui::IsMouseHoveringRect(min, max, false)) return std::nullopt;
    const ImVec2 m = ImGui::GetIO().MousePos;
    // The pointer is returned in canvas coordinates, relative to the content's corner.
    return Vec2{m.x - origin_.x, m.y - origin_.y};
}

void ImGuiCanvas::extent(Vec2 size) {
    ImGui::SetCursorScreenPos(ImVec2(origin_.x, origin_.y));
    // A dummy item from the origin to `size` makes the window's content cover that area.
    ImGui::Dummy(ImVec2(size.x, size.y));
}

}  // namespace overlay
