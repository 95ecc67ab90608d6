// Laying out a panel body on a Canvas: labels on lines of their own
// (wrapped at the content width), rows of items side by side (wrapping or
// not), and grids with columns as wide as their widest cell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panels/canvas.hpp"

namespace overlay {

// The canvas style at a panel's scale. The measures are scaled when the
// scale in whole percent is not 100 (99 % and 101 % scale too).
struct PanelStyle {
    float s = 1;          // the scale of the panel's own measures (18 · s points ...)
    float body = 13;
    float small = 10.5f;
    Vec2 spacing{8, 4};
    Vec2 padding{4, 3};
    Colour text;
    Colour faint;
};

PanelStyle panel_style(const CanvasStyle& base, float escala);

// Whether a scale draws at other measures than 100 %: its whole percent is
// not 100.
bool scale_changes_style(float escala);

class Flow {
public:
    Flow(Canvas& canvas, PanelStyle style, float width) : c_(canvas), st_(style), width_(width) {}

    Canvas& canvas() { return c_; }
    const PanelStyle& style() const { return st_; }
    float width() const { return width_; }
    float y() const { return y_; }

    // A label on lines of its own, wrapped at the content width (at spaces;
    // a word wider than the width stands alone on its line).
    Rect label(std::string_view text, Colour c, float size);
    // An item of `size` on a line of its own, at the left edge.
    Rect item(Vec2 size);

    // Items side by side; with `wrap` an item that does not fit on the line
    // starts a new one.
    class Row {
    public:
        Rect place(Vec2 size);
        Rect label(std::string_view text, Colour c, float size);
        Rect selectable(std::string_view text, bool selected, float size, bool& clicked);
        Rect button(std::string_view text, float size, bool& clicked);
        // The smallest rectangle around every item placed so far.
        std::optional<Rect> bounds() const { return bounds_; }
        void end();

    private:
        friend class Flow;
        Row(Flow& f, bool wrap, float spacing) : f_(f), wrap_(wrap), spacing_(spacing), top_(f.y_) {}
        Flow& f_;
        bool wrap_;
        float spacing_;
        float top_;
        float x_ = 0;
        float line_height_ = 0;
        std::optional<Rect> bounds_;
        bool ended_ = false;
    };
    Row row(bool wrap) { return Row(*this, wrap, st_.spacing.x); }
    // The same with `spacing` points between the items instead of the style's.
    Row row(bool wrap, float spacing) { return Row(*this, wrap, spacing); }

    // The lowest and rightmost point reached.
    Vec2 used() const { return {max_x_, y_ > 0 ? y_ - st_.spacing.y : 0}; }

private:
    void advance(float bottom, float right);

    Canvas& c_;
    PanelStyle st_;
    float width_;
    float y_ = 0;
    float max_x_ = 0;
};

// One cell of a grid: a text in a colour, optionally after a coloured disc.
struct GridCell {
    std::string text;
    Colour colour;
    std::optional<Colour> swatch;
};

struct GridSpec {
    float column_spacing = 8;  // points at scale 1
    float row_spacing = 2;
    bool striped = true;       // every second row, from the first below the header
};

// A grid: a header row and the rows below it, each column as wide as its
// widest cell. Returns its rectangle.
Rect draw_grid(Flow& flow, const std::vector<GridCell>& header, const std::vector<std::vector<GridCell>>& rows,
               GridSpec grid);

// `text` when it is at most `width` points wide at `size`, else its longest
// prefix (whole characters) followed by "…" that is; "…" alone when not even
// one character fits.
std::string fit_text(Canvas& c, std::string_view text, float size, float width);

// A filled disc of diameter 0.7 × the text height with a 1-point outline
// (000000c8), then 4 points of space, then the text; returns its rectangle.
Rect draw_swatch_label(Canvas& c, Vec2 pos, Colour swatch, std::string_view text, Colour text_colour, float size);

}  // namespace overlay
