/*
 * Lays panel content out top to bottom on a Canvas. Flow keeps a running y_ and the rightmost x
 * reached; each label, item or grid draws at y_ and then calls advance, which moves y_ below it
 * plus the style's vertical spacing. A Row keeps its own cursor and line height and moves the flow
 * only in end(), so a row has to be ended before the next flow item or they overlap. panel_style
 * scales the base measures, and wrap_lines and fit_text fit text to widths using the canvas's
 * measurements.
 */
#include "panels/panel_layout.hpp"

#include <algorithm>
#include <cmath>

#include "support/utf8.hpp"

namespace overlay {

namespace {

constexpr Colour kSwatchOutline = colour(0x000000c8);

void include(std::optional<Rect>& bounds, Rect r) {
    // The first rectangle seeds the bounds; later ones only widen them.
    if (!bounds) {
        bounds = r;
        return;
    }
    bounds->min_x = std::min(bounds->min_x, r.min_x);
    bounds->min_y = std::min(bounds->min_y, r.min_y);
    bounds->max_x = std::max(bounds->max_x, r.max_x);
    bounds->max_y = std::max(bounds->max_y, r.max_y);
}

// The lines of `text` wrapped at `width`.
std::vector<std::string_view> wrap_lines(Canvas& c, std::string_view text, float size, float width) {
    // Greedy: each line takes words while the prefix fits, but always takes its first word (the
    // end != start test), so a too-wide word stands alone. Example: "ab cd ef" with room for "ab
    // cd" ends the first line at offset 5, then skips the space and starts at "ef". Spaces between
    // lines are dropped.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;  // end of the longest fitting prefix, at a space
        std::size_t pos = start;
        for (;;) {
            const std::size_t space = text.find(' ', pos);
            const std::size_t word_end = space == std::string_view::npos ? text.size() : space;
            if (end != start && c.measure(text.substr(start, word_end - start), size).x > width) break;
            end = word_end;
            if (space == std::string_view::npos) break;
            pos = space + 1;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
        while (start < text.size() && text[start] == ' ') ++start;
    }
    // Empty text never enters the loop; one empty line still gives the label one line of height.
    if (lines.empty()) lines.push_back(text);
    return lines;
}

}  // namespace

// Compares the whole percent: 0.996 rounds to 100 and keeps the base measures, while 0.994 rounds
// to 99 and scales them.
bool scale_changes_style(float escala) { return std::lround(static_cast<double>(escala) * 100.0) != 100; }

PanelStyle panel_style(const CanvasStyle& base, float escala) {
    PanelStyle st;
    // s always holds the exact scale, even when the text measures stay unscaled, so the panel's
    // own measures (grid gaps, row heights) follow it.
    st.s = escala;
    const float k = scale_changes_style(escala) ? escala : 1.0f;
    st.body = base.body_size * k;
    st.small = base.small_size * k;
    st.spacing = {base.item_spacing.x * k, base.item_spacing.y * k};
    st.padding = {base.button_padding.x * k, base.button_padding.y * k};
    st.text = base.text;
    st.faint = base.faint_background;
    return st;
}

void Flow::advance(float bottom, float right) {
    // Every item is followed by the style's vertical spacing; used() removes the last one.
    y_ = bottom + st_.spacing.y;
    max_x_ = std::max(max_x_, right);
}

Rect Flow::label(std::string_view text, Colour c, float size) {
    // Lines are stacked one `size` apart at the left edge, and the rectangle is as wide as the
    // widest line.
    const auto lines = wrap_lines(c_, text, size, width_);
    Rect r{0, y_, 0, y_};
    float y = y_;
    for (auto line : lines) {
        const Vec2 m = c_.measure(line, size);
        c_.text({0, y}, line, c, size);
        r.max_x = std::max(r.max_x, m.x);
        y += size;
    }
    r.max_y = y;
    advance(r.max_y, r.max_x);
    return r;
}

Rect Flow::item(Vec2 size) {
    const Rect r{0, y_, size.x, y_ + size.y};
    advance(r.max_y, r.max_x);
    return r;
}

Rect Flow::Row::place(Vec2 size) {
    // Wrapping happens only for an item that is not first on its line, so an item wider than the
    // flow still lands alone on one line; the new line starts below the tallest item plus the
    // flow's vertical spacing.
    if (wrap_ && x_ > 0 && x_ + size.x > f_.width_) {
        top_ += line_height_ + f_.st_.spacing.y;
        x_ = 0;
        line_height_ = 0;
    }
    const Rect r{x_, top_, x_ + size.x, top_ + size.y};
    // The spacing follows every item, the last included, but bounds only cover the items
    // themselves.
    x_ += size.x + spacing_;
    line_height_ = std::max(line_height_, size.y);
    include(bounds_, r);
    return r;
}

Rect Flow::Row::label(std::string_view text, Colour c, float size) {
    const Rect r = place(f_.c_.measure(text, size));
    f_.c_.text({r.min_x, r.min_y}, text, c, size);
    return r;
}

Rect Flow::Row::selectable(std::string_view text, bool selected, float size, bool& clicked) {
    const Rect r = place(f_.c_.measure(text, size));
    clicked = f_.c_.selectable(r, text, selected, size);
    return r;
}

Rect Flow::Row::button(std::string_view text, float size, bool& clicked) {
    const Vec2 m = f_.c_.measure(text, size);
    // The padding goes on both sides of the text, both across and down.
    const Rect r = place({m.x + 2 * f_.st_.padding.x, m.y + 2 * f_.st_.padding.y});
    clicked = f_.c_.button(r, text, size);
    return r;
}

void Flow::Row::end() {
    // A second end() does nothing, and a row with no items never moves the flow.
    if (ended_) return;
    ended_ = true;
    if (bounds_) f_.advance(bounds_->max_y, bounds_->max_x);
}

Rect draw_grid(Flow& flow, const std::vector<GridCell>& header, const std::vector<std::vector<GridCell>>& rows,
               GridSpec grid) {
    Canvas& c = flow.canvas();
    const PanelStyle& st = flow.style();
    const float size = st.body;
    // Matches draw_swatch_label: a disc 0.7 of the text height plus 4 points before the text.
    const float swatch_room = size * 0.7f + 4;
    std::size_t columns = header.size();
    // The column count is the longest of the header and all rows, so short rows leave later
    // columns empty.
    for (const auto& r : rows) columns = std::max(columns, r.size());
    std::vector<float> widths(columns, 0);
    auto cell_width = [&](const GridCell& cell) {
        return c.measure(cell.text, size).x + (cell.swatch ? swatch_room : 0);
    };
    for (std::size_t i = 0; i < header.size(); ++i) widths[i] = std::max(widths[i], cell_width(header[i]));
    for (const auto& r : rows) {
        for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], cell_width(r[i]));
    }
    // Gaps follow the exact scale s, not the rounded style scale.
    const float col_gap = grid.column_spacing * st.s;
    const float row_gap = grid.row_spacing * st.s;
    float total = 0;
    for (std::size_t i = 0; i < columns; ++i) total += widths[i] + (i + 1 < columns ? col_gap : 0);

    const float top = flow.y();
    float y = top;
    auto draw_row = [&](const std::vector<GridCell>& cells, bool stripe) {
        // The stripe reaches half a row gap above and below the text, so striped rows touch their
        // neighbours.
        if (stripe) c.fill_rect({0, y - row_gap / 2, total, y + size + row_gap / 2}, st.faint, 0);
        float x = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const GridCell& cell = cells[i];
            if (cell.swatch) {
                draw_swatch_label(c, {x, y}, *cell.swatch, cell.text, cell.colour, size);
            } else if (!cell.text.empty()) {
                c.text({x, y}, cell.text, cell.colour, size);
            }
            x += widths[i] + col_gap;
        }
        y += size + row_gap;
    };
    draw_row(header, false);
    // Rows 0, 2, 4 … are striped, so the first row under the header is.
    for (std::size_t i = 0; i < rows.size(); ++i) draw_row(rows[i], grid.striped && i % 2 == 0);
    // The last row's gap is left out of the height that is reserved in the flow.
    const Rect r{0, top, total, y - row_gap};
    flow.item({total, r.max_y - top});
    return r;
}

std::string fit_text(Canvas& c, std::string_view text, float size, float width) {
    // Text that fits is returned whole, without an ellipsis.
    if (c.measure(text, size).x <= width) return std::string(text);
    constexpr std::string_view kEllipsis = "…";
    // Prefixes end at character boundaries; the widest one that fits with
    // the ellipsis is found by bisection over those boundaries.
    std::vector<std::size_t> ends;
    // Offsets just after each UTF-8 character, so cuts never split one.
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        support::utf8_next(text, pos, cp);
        ends.push_back(pos);
    }
    auto with_ellipsis = [&](std::size_t n) {
        std::string_view kept = text.substr(0, n);
        while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
        return std::string(kept) + std::string(kEllipsis);
    };
    std::size_t lo = 0, hi = ends.size();  // ends[lo - 1] fits (lo 0: none), ends[hi - 1] does not
    // Bisection assumes a longer prefix is never narrower. Example: 5 characters start at lo 0, hi
    // 5; mid 2 tests the first 2 characters, then moves lo or hi; the loop stops with lo as the
    // count of characters kept.
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (c.measure(with_ellipsis(ends[mid - 1]), size).x <= width) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return with_ellipsis(lo == 0 ? 0 : ends[lo - 1]);
}

Rect draw_swatch_label(Canvas& c, Vec2 pos, Colour swatch, std::string_view text, Colour text_colour, float size) {
    const float d = size * 0.7f;
    const Vec2 centre{pos.x + d / 2, pos.y + size / 2};
    c.fill_circle(centre, d / 2, swatch);
    c.stroke_circle(centre, d / 2, kSwatchOutline, 1);
    // The text starts 4 points after the disc; the returned rectangle covers disc and text at one
    // text height.
    const float tx = pos.x + d + 4;
    c.text({tx, pos.y}, text, text_colour, size);
    return {pos.x, pos.y, tx + c.measure(text, size).x, pos.y + size};
}

}  // namespace overlay
