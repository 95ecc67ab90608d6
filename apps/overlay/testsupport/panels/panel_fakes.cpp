/*
 * RecordingCanvas turns each draw and widget call into a DrawOp appended to `ops`, stamped with
 * the innermost clip in force, so tests can query what was drawn by kind or by text. Widgets
 * report a click only when the scripted `click` point lies in their rect, and tooltips and
 * pointer_over answer only when `pointer` lies in the area. FakeTextureStore hands out increasing
 * ids, keeps the names of textures not yet released, and samples each upload's centre pixel. Text
 * is measured with a fixed width per character, so layouts come out the same on every run.
 */
#include "panel_fakes.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace overlay::fakes {

Vec2 RecordingCanvas::text_size(std::string_view text, float size) {
    // Valid UTF-8 counts code points, anything else counts bytes: "héllo" (6 bytes, 5 code points)
    // at size 20 measures 0.55 × 20 × 5 = 55 wide and 20 high.
    const std::size_t n = support::is_valid_utf8(text) ? support::utf8_count(text) : text.size();
    return {0.55f * size * static_cast<float>(n), size};
}

void RecordingCanvas::add(DrawOp op) {
    // The top of the stack is already intersected with every enclosing clip, so storing it alone
    // is enough.
    if (!clips_.empty()) op.clip = clips_.back();
    ops.push_back(std::move(op));
}

// Without a click this frame no widget reports one, wherever the pointer is.
bool RecordingCanvas::clicked(Rect r) const { return click && r.contains(*click); }

void RecordingCanvas::text(Vec2 pos, std::string_view text, Colour c, float size) {
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    const Vec2 m = text_size(text, size);
    op.rect = {pos.x, pos.y, pos.x + m.x, pos.y + m.y};
    op.text = std::string(text);
    op.colour = c;
    op.size = size;
    add(std::move(op));
}

void RecordingCanvas::fill_rect(Rect r, Colour c, float rounding) {
    DrawOp op;
    op.kind = DrawOp::Kind::FillRect;
    op.rect = r;
    op.colour = c;
    op.rounding = rounding;
    add(std::move(op));
}

void RecordingCanvas::fill_circle(Vec2 centre, float radius, Colour c) {
    DrawOp op;
    op.kind = DrawOp::Kind::FillCircle;
    op.a = centre;
    op.radius = radius;
    // Circles record their bounding square so that tests can check placement through `rect` alone.
    op.rect = {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
    op.colour = c;
    add(std::move(op));
}

void RecordingCanvas::stroke_circle(Vec2 centre, float radius, Colour c, float width) {
    DrawOp op;
    op.kind = DrawOp::Kind::StrokeCircle;
    op.a = centre;
    op.radius = radius;
    op.width = width;
    op.rect = {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
    op.colour = c;
    add(std::move(op));
}

void RecordingCanvas::fill_triangle(Vec2 a, Vec2 b, Vec2 c, Colour col) {
    DrawOp op;
    op.kind = DrawOp::Kind::Triangle;
    op.a = a;
    op.b = b;
    op.c = c;
    op.colour = col;
    add(std::move(op));
}

void RecordingCanvas::image(TextureId texture, Rect r, Colour tint) {
    DrawOp op;
    op.kind = DrawOp::Kind::Image;
    op.rect = r;
    op.texture = texture;
    op.colour = tint;
    add(std::move(op));
}

void RecordingCanvas::push_clip(Rect r) {
    if (!clips_.empty()) {
        const Rect& o = clips_.back();
        // Intersects the new clip with the enclosing one: {0,0,100,100} inside {10,10,50,200}
        // becomes {10,10,50,100}.
        r = {std::max(r.min_x, o.min_x), std::max(r.min_y, o.min_y), std::min(r.max_x, o.max_x), std::min(r.max_y, o.max_y)};
    }
    clips_.push_back(r);
}

void RecordingCanvas::pop_clip() {
    // A pop with no clip pushed does nothing.
    if (!clips_.empty()) clips_.pop_back();
}

bool RecordingCanvas::selectable(Rect r, std::string_view label, bool selected, float size) {
    DrawOp op;
    op.kind = DrawOp::Kind::Selectable;
    op.rect = r;
    op.text = std::string(label);
    op.selected = selected;
    op.size = size;
    op.colour = canvas_style.text;
    add(std::move(op));
    // The widget is recorded before the click test, so a clicked widget still appears in `ops`.
    return clicked(r);
}

bool RecordingCanvas::button(Rect r, std::string_view label, float size) {
    DrawOp op;
    op.kind = DrawOp::Kind::Button;
    op.rect = r;
    op.text = std::string(label);
    op.size = size;
    op.colour = canvas_style.text;
    add(std::move(op));
    return clicked(r);
}

bool RecordingCanvas::link(Rect r, std::string_view label, Colour c, float size) {
    DrawOp op;
    op.kind = DrawOp::Kind::Link;
    op.rect = r;
    op.text = std::string(label);
    op.colour = c;
    op.size = size;
    add(std::move(op));
    return clicked(r);
}

void RecordingCanvas::tooltip(Rect area, std::string_view text) {
    // A tooltip is recorded only while the pointer is over its area.
    if (!pointer || !area.contains(*pointer)) return;
    DrawOp op;
    op.kind = DrawOp::Kind::Tooltip;
    op.rect = area;
    op.text = std::string(text);
    add(std::move(op));
}

std::optional<Vec2> RecordingCanvas::pointer_over(Rect area) {
    if (pointer && area.contains(*pointer)) return pointer;
    return std::nullopt;
}

// The pointers point into `ops`, so they stop being valid once `ops` grows or is cleared.
std::vector<const DrawOp*> RecordingCanvas::of(DrawOp::Kind kind) const {
    std::vector<const DrawOp*> out;
    for (const auto& op : ops) {
        if (op.kind == kind) out.push_back(&op);
    }
    return out;
}

const DrawOp* RecordingCanvas::find_text(std::string_view part) const {
    for (const auto& op : ops) {
        // Ops without text are skipped, so an empty `part` matches the first op that has text.
        if (!op.text.empty() && op.text.find(part) != std::string::npos) return &op;
    }
    return nullptr;
}

std::vector<std::string> RecordingCanvas::texts() const {
    std::vector<std::string> out;
    for (const auto& op : ops) {
        // Tooltips are left out, so the list holds only visible text and widget labels.
        if (op.kind == DrawOp::Kind::Text || op.kind == DrawOp::Kind::Selectable || op.kind == DrawOp::Kind::Button ||
            op.kind == DrawOp::Kind::Link) {
            out.push_back(op.text);
        }
    }
    return out;
}

std::optional<TextureId> FakeTextureStore::upload(const RgbaImage& image, std::string_view name) {
    // Ids start at 1 and keep increasing, so a released id is never handed out again.
    const TextureId id = next_++;
    live[id] = std::string(name);
    uploads.emplace_back(name);
    if (image.width > 0 && image.height > 0) {
        // Offset of the centre pixel for tightly packed RGBA rows: a 4×3 image gives row 1, column
        // 2, so (1×4 + 2)×4 = 24.
        const std::size_t i = (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 4;
        centre_pixel[id] = {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
    }
    return id;
}

void FakeTextureStore::release(TextureId texture) {
    // Every call is logged in `released`, even for an id that is not live, and erasing an unknown
    // id leaves `live` as it was.
    live.erase(texture);
    released.push_back(texture);
}

}  // namespace overlay::fakes
