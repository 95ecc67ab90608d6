/*
 * Draws the three panels. draw_panel builds a scaled style and a Flow as wide as the panel, picks
 * the drawer for the panel, then sets the canvas extent from how far down the flow went. Each
 * drawer reads a view struct from the app and feeds clicks back into app state (filter, pets_view,
 * minimap_zoom). After a click it reads the view again so this frame already shows the change.
 * Rectangles of clickable controls are moved into window coordinates and appended to the panel
 * window's interactive list.
 */
#include "panels/panels.hpp"

#include <algorithm>

#include "core/texts.hpp"
#include "core/views.hpp"
#include "panels/formats.hpp"
#include "panels/minimap.hpp"
#include "panels/panel_layout.hpp"
#include "varo_model/catalog_spawns.hpp"

namespace overlay {

namespace {

constexpr std::chrono::seconds kStaleRepaint{1};

Rect to_window(const Canvas& c, Rect r) {
    // Flow rectangles are relative to the canvas; adding its origin gives window coordinates.
    const Vec2 o = c.origin_in_window();
    return {r.min_x + o.x, r.min_y + o.y, r.max_x + o.x, r.max_y + o.y};
}

void draw_dps(OverlayApp& app, Flow& flow) {
    Canvas& c = flow.canvas();
    const PanelStyle& st = flow.style();
    const float s = st.s;
    const DpsView v = dps_view(app);
    // A wrapping row, so long status or hint texts move to a new line instead of running off.
    auto header = flow.row(true);
    header.label("DPS", kPanelWhite, st.body);
    if (v.status) header.label(*v.status, kPanelGrey, st.body);
    if (v.lock_hint) header.label(*v.lock_hint, kPanelGold, st.body);
    header.end();
    if (!v.rows.empty()) {
        if (v.target) flow.label(*v.target, kTargetColour, st.body);
        const float font = 12 * s;
        for (const DpsRowView& r : v.rows) {
            const Rect rect = flow.item({flow.width(), 18 * s});
            const float w = rect.max_x - rect.min_x;
            // Shares outside 0..1 are clamped; example: share 0.25 on a 300-point row fills 75
            // points.
            const float share = static_cast<float>(std::clamp(r.share, 0.0, 1.0));
            c.fill_rect({rect.min_x, rect.min_y, rect.min_x + share * w, rect.max_y}, r.is_self ? kOwnBar : kOtherBar, 3);
            const float cy = (rect.min_y + rect.max_y) / 2;
            const Vec2 name = c.measure(r.name, font);
            // The name is left-aligned and the amounts right-aligned, each centred vertically on
            // the 18 · s row.
            c.text({rect.min_x + 4, cy - name.y / 2}, r.name, kPanelWhite, font);
            const std::string amounts = localise_number(
                app.language, format_meter_amount(r.dps) + "/s · " + format_meter_amount(static_cast<double>(r.damage)));
            const Vec2 a = c.measure(amounts, font);
            c.text({rect.max_x - 4 - a.x, cy - a.y / 2}, amounts, kPanelWhite, font);
        }
    }
    if (v.notice) flow.label(*v.notice, kPanelGold, st.body);
}

void draw_characters(OverlayApp& app, Flow& flow) {
    Canvas& c = flow.canvas();
    const PanelStyle& st = flow.style();
    CharactersView v = characters_view(app);
    // Not wrapping, so the title and filters stay on one line.
    auto header = flow.row(false);
    header.label(v.title, kPanelWhite, st.body);
    std::optional<Rect> buttons;
    for (std::size_t i = 0; i < v.filters.size(); ++i) {
        bool clicked = false;
        const Rect r = header.selectable(v.filters[i].label, v.filters[i].selected, st.body, clicked);
        // The clicked filter's index becomes the CharacterFilter value.
        if (clicked) app.filter = static_cast<model::CharacterFilter>(i);
        // The union of all filter rectangles is registered once as a clickable area.
        buttons = buttons ? Rect{std::min(buttons->min_x, r.min_x), std::min(buttons->min_y, r.min_y),
                                 std::max(buttons->max_x, r.max_x), std::max(buttons->max_y, r.max_y)}
                          : r;
    }
    header.end();
    if (buttons) app.window(Panel::personagens).interactive.push_back(to_window(c, *buttons));
    // A click already shows in this frame's grid.
    v = characters_view(app);
    if (v.waiting) {
        flow.label(*v.waiting, kPanelGrey, st.body);
        return;
    }
    std::vector<GridCell> head;
    for (const auto& h : v.header) head.push_back({h, kPanelGrey, std::nullopt});
    std::vector<std::vector<GridCell>> rows;
    for (const CharacterRowView& r : v.rows) {
        // Side values above 3 use the last colour of kSideColours.
        const Colour col = kSideColours[std::min<std::size_t>(static_cast<std::size_t>(r.side), 3)];
        std::vector<GridCell> cells;
        cells.push_back({r.name, col, std::nullopt});
        // Unknown item points leave the cell empty; unknown combat power shows a dash.
        cells.push_back({r.item_points ? localise_number(app.language, format_thousands(*r.item_points)) : std::string(),
                         col, std::nullopt});
        cells.push_back({r.combat_power ? localise_number(app.language, format_compact(*r.combat_power)) : "—", col,
                         std::nullopt});
        if (!r.distance) {
            cells.push_back({std::string(), col, std::nullopt});
        } else {
            const std::string d = localise_number(app.language, format_metres(*r.distance));
            // A stale distance is grey and prefixed with "~".
            cells.push_back(r.stale ? GridCell{"~" + d, kPanelGrey, std::nullopt} : GridCell{d, col, std::nullopt});
        }
        rows.push_back(std::move(cells));
    }
    draw_grid(flow, head, rows, GridSpec{12, 2, true});
}


void draw_pets(OverlayApp& app, Flow& flow, PanelResources& res) {
    Canvas& c = flow.canvas();
    const PanelStyle& st = flow.style();
    PetsView v = pets_view(app);
    // A failed catalog shows only its error: no header, view switch or footer.
    if (v.state == PetsView::State::CatalogFailed) {
        flow.label(v.catalog_error, kCatalogFailure, st.body);
        return;
    }
    auto header = flow.row(true);
    header.label(v.title, kPanelWhite, st.body);
    header.label(v.location, kPanelGrey, st.body);
    header.end();
    auto sw = flow.row(false);
    bool clicked_minimap = false;
    bool clicked_near = false;
    sw.selectable(v.views[0], v.selected_view == 0, st.body, clicked_minimap);
    sw.selectable(v.views[1], v.selected_view == 1, st.body, clicked_near);
    // Taken before end(); the switch buttons' area is registered as clickable.
    if (sw.bounds()) app.window(Panel::mascotes).interactive.push_back(to_window(c, *sw.bounds()));
    sw.end();
    if (clicked_minimap || clicked_near) {
        // If both are reported, the near view wins.
        app.pets_view = clicked_near ? 1 : 0;
        v = pets_view(app);
    }
    std::vector<Rect> minimap_rects;
    switch (v.state) {
        case PetsView::State::CatalogFailed: return;
        // While waiting, the footer is not drawn either; every other state falls through to it.
        case PetsView::State::WaitingCollection: flow.label(v.message, kPanelGrey, st.body); return;
        case PetsView::State::NoMinimap:
        case PetsView::State::NearEmpty: flow.label(v.message, kPanelGrey, st.body); break;
        case PetsView::State::Minimap:
            draw_minimap(flow, *v.minimap, model::spawn_catalog(), res.tiles, app.minimap_zoom, st.s, minimap_rects,
                         app.language);
            break;
        case PetsView::State::NearList: {
            if (v.stale_hint) {
                flow.label(*v.stale_hint, kPanelGold, st.body);
                // Another frame is asked for a second later, so the stale list keeps updating
                // while the hint is shown.
                if (app.repaint) app.repaint->request_after(kStaleRepaint);
            }
            std::vector<GridCell> head;
            for (const auto& h : v.header) head.push_back({h, kPanelGrey, std::nullopt});
            std::vector<std::vector<GridCell>> rows;
            for (const NearRowView& r : v.near) {
                std::vector<GridCell> cells;
                std::optional<Colour> swatch;
                // Same palette and modulo as the minimap's monster markers, so list swatches match
                // them.
                if (r.colour) swatch = kMobColours[*r.colour % kMobColours.size()];
                cells.push_back({r.monster, kNearGreen, swatch});
                cells.push_back({r.pet, kNearGreen, std::nullopt});
                // Level 0 is shown as a dash.
                cells.push_back({r.pet_level == 0 ? "—" : std::to_string(r.pet_level), kNearGreen, std::nullopt});
                cells.push_back({std::to_string(r.left), kNearGreen, std::nullopt});
                if (!r.distance) {
                    cells.push_back({std::string(), kNearGreen, std::nullopt});
                } else {
                    const std::string d = localise_number(app.language, format_metres(*r.distance));
                    cells.push_back(v.stale ? GridCell{"~" + d, kPanelGrey, std::nullopt}
                                            : GridCell{d, kNearGreen, std::nullopt});
                }
                rows.push_back(std::move(cells));
            }
            draw_grid(flow, head, rows, GridSpec{10, 2, true});
            break;
        }
    }
    // draw_minimap returns the toolbar rectangle in flow coordinates; it is converted here like
    // the others.
    for (const Rect& r : minimap_rects) app.window(Panel::mascotes).interactive.push_back(to_window(c, r));
    auto footer = flow.row(true);
    footer.label(v.footer, kPanelGrey, st.body);
    const Vec2 m = c.measure(res.site_name, st.body);
    const Rect link = footer.place(m);
    // The click opens the pets page only when an opener is provided.
    if (c.link(link, res.site_name, kPanelGrey, st.body) && res.open_link) res.open_link(res.pets_page);
    footer.end();
}

}  // namespace

void draw_panel(float escala, Panel panel, OverlayApp& app, Canvas& canvas, PanelResources& res) {
    const PanelStyle st = panel_style(canvas.style(), escala);
    // The pets panel has its own base width; both scale by the exact escala.
    const float width = (panel == Panel::mascotes ? kPetsPanelWidth : kPanelWidth) * escala;
    Flow flow(canvas, st, width);
    switch (panel) {
        case Panel::dps: draw_dps(app, flow); break;
        case Panel::personagens: draw_characters(app, flow); break;
        case Panel::mascotes: draw_pets(app, flow, res); break;
    }
    // The height is the flow's lowest point, without the trailing spacing.
    canvas.extent({width, flow.used().y});
}

}  // namespace overlay
