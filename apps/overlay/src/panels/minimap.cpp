/*
 * Draws a square minimap of the current world into a Flow. minimap_view_geometry fixes the view's
 * centre and a points-per-map factor, and map_to_canvas places every layer through that mapping
 * inside a clip: tiles, spawn dots, monster markers, own position, north arrow and caption. After
 * the clip is popped, the spawn under the pointer gets a tooltip, the toolbar row is drawn and its
 * rectangle reported as interactive, and status labels follow. The geometry is computed before the
 * toolbar's buttons change `zoom`, so a click shows from the next draw on.
 */
#include "panels/minimap.hpp"

#include <algorithm>
#include <cmath>

#include "core/texts.hpp"
#include "panels/formats.hpp"

namespace overlay {

namespace {

constexpr Colour kWhite = colour(0xffffffff);
constexpr Colour kCaption = colour(0xdcdcdcff);
constexpr Colour kGrey = colour(0xa0a0a0ff);
constexpr Colour kGold = colour(0xc8aa5aff);
constexpr Colour kOutline = colour(0x000000c8);
constexpr Colour kMobShadow = colour(0x000000dc);

constexpr Tr kWide{" de largura", " wide", " de ancho"};
constexpr Tr kCritical{"crítico/poder", "critical/power", "crítico/poder"};
constexpr Tr kNoPosition{"sem a sua posição: ela chega ao usar uma habilidade ou trocar de mapa",
                         "no position yet: it arrives when you use a skill or change maps",
                         "aún sin tu posición: llega al usar una habilidad o cambiar de mapa"};
constexpr Tr kNoSpawn{"nenhum spawn de mascote pendente num raio de 4 km", "no pending-pet spawn within 4 km",
                      "ninguna aparición de mascota pendiente en un radio de 4 km"};
constexpr Tr kScaleOff{"a escala deste mapa não bate com os monstros em vista (erro ~{}): os pontos podem estar deslocados",
                       "this map's scale does not match the monsters in view (error ~{}): the points may be off",
                       "la escala de este mapa no coincide con los monstruos a la vista (error ~{}): los puntos pueden estar desplazados"};
constexpr Tr kScaleUnverified{"escala deste mapa ainda não conferida: confere com monstros em vista",
                              "this map's scale is not verified yet: it is checked against monsters in view",
                              "escala de este mapa aún no verificada: se comprueba con los monstruos a la vista"};
constexpr Tr kNoTiles{"sem os ladrilhos do mapa (pasta mapas ao lado do overlay): só os pontos",
                      "no map tiles (mapas folder next to the overlay): points only",
                      "sin las teselas del mapa (carpeta mapas junto al overlay): solo los puntos"};
constexpr Tr kZoomOut{"afastar", "zoom out", "alejar"};
constexpr Tr kZoomIn{"aproximar", "zoom in", "acercar"};
constexpr Tr kLegend{"spawn pendente · em vista: a cor do monstro em \"Perto de você\"",
                     "pending spawn · in view: the monster's color in \"Near you\"",
                     "aparición pendiente · a la vista: el color del monstruo en \"Cerca de ti\""};

}  // namespace

TileView minimap_view_geometry(Rect canvas, const model::MinimapView& m, double tamanho_cm, unsigned zoom, float s) {
    TileView v;
    // The canvas point where the view's centre (cx, cy) is drawn.
    v.centre = {(canvas.min_x + canvas.max_x) / 2, (canvas.min_y + canvas.max_y) / 2};
    if (m.me) {
        v.cx = m.me->first;
        v.cy = m.me->second;
    } else if (!m.points.empty()) {
        double sx = 0, sy = 0;
        for (const auto& g : m.points) {
            sx += g.point.first;
            sy += g.point.second;
        }
        v.cx = sx / static_cast<double>(m.points.size());
        v.cy = sy / static_cast<double>(m.points.size());
    } else {
        // Map coordinates are fractions of the map's side, so 0.5, 0.5 is its middle.
        v.cx = v.cy = 0.5;
    }
    // A zoom index past the end uses the last factor (16), so a stale index cannot read out of the
    // array.
    const double f = kZoomFactors[std::min<std::size_t>(zoom, kZoomFactors.size() - 1)];
    // Example: tamanho_cm 880000 is 8800 m; at zoom 2 (f = 4) and s = 1, k = 8800 / 4 = 2200
    // points for the whole map; at s = 2, k doubles to 4400 while the canvas also doubles, so the
    // metres shown stay the same.
    v.k = (tamanho_cm / 100.0) / (f / static_cast<double>(s));
    // Half the canvas in map fractions; with the example above, 440 / 2 / 2200 = 0.1, so the
    // window spans 0.2 of the map, that is 1760 m = 4 × 440.
    const double half_w = (canvas.max_x - canvas.min_x) / 2.0 / v.k;
    const double half_h = (canvas.max_y - canvas.min_y) / 2.0 / v.k;
    v.left = v.cx - half_w;
    v.right = v.cx + half_w;
    v.top = v.cy - half_h;
    v.bottom = v.cy + half_h;
    return v;
}

Vec2 map_to_canvas(const TileView& v, double x, double y) {
    // The offset and the product stay in double, and only the result goes to float, so a large k
    // does not magnify float rounding of the map coordinates.
    return {v.centre.x + static_cast<float>((x - v.cx) * v.k), v.centre.y + static_cast<float>((y - v.cy) * v.k)};
}

// Scans every point in m.points, including strong ones; the returned index is into m.points, and
// the strict < keeps the first of equally near points.
std::optional<std::size_t> spawn_under_pointer(const model::MinimapView& m, const TileView& v, Vec2 pointer, float s) {
    std::optional<std::size_t> best;
    float best_d = 0;
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        const Vec2 p = map_to_canvas(v, m.points[i].point.first, m.points[i].point.second);
        const float d = std::hypot(p.x - pointer.x, p.y - pointer.y);
        // At s = 1 a point counts only within 6 canvas points of the pointer.
        if (d > kHoverRadius * s) continue;
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

std::string spawn_tooltip(const model::SpawnMark& mark, model::Language lang) {
    std::string t = mark.monster;
    // The distance part appears only when the mark has one; an empty pets list leaves the second
    // line empty.
    if (mark.distance) t += " · " + localise_number(lang, format_distance(*mark.distance));
    t += '\n';
    for (std::size_t i = 0; i < mark.pets.size(); ++i) {
        if (i > 0) t += ", ";
        t += mark.pets[i].name;
    }
    // Only strong marks get the localised critical label in parentheses.
    if (mark.strong) t += fill(" ({})", {kCritical(lang)});
    return t;
}

std::string minimap_caption(std::string_view map, unsigned zoom, model::Language lang) {
    // Clamped the same way as in minimap_view_geometry, so caption and view agree on the factor.
    const float f = kZoomFactors[std::min<std::size_t>(zoom, kZoomFactors.size() - 1)];
    // The canvas and k both grow with s, so the width shown is f × 440 m at any panel scale.
    const std::string width = localise_number(lang, format_distance(f * 440.0f)) + std::string(kWide(lang));
    return fill("{} · {}", {map, width});
}

std::optional<MinimapLine> scale_line(const model::MinimapView& m, model::Language lang) {
    // A measured error decides alone: above the limit it warns in gold, at or below it nothing is
    // shown, calibrated or not.
    if (m.scale_error) {
        if (*m.scale_error > kScaleErrorLimit) {
            return MinimapLine{fill(kScaleOff(lang), {localise_number(lang, format_distance(*m.scale_error))}), kGold};
        }
        return std::nullopt;
    }
    // With no measurement, a calibrated map needs no line; otherwise a grey note says it is
    // unverified.
    if (m.calibrated) return std::nullopt;
    return MinimapLine{std::string(kScaleUnverified(lang)), kGrey};
}

std::optional<Colour> mob_colour(const model::MinimapView& m, std::uint32_t template_id) {
    // The colour comes from the index of the first m.mobs entry with this template, wrapped by the
    // palette size; the markers drawn for m.mobs use the same index, so spawn dots match their
    // monster's markers. Example: index 9 gives palette entry 1.
    for (std::size_t i = 0; i < m.mobs.size(); ++i) {
        if (m.mobs[i].npc == template_id) return kMobColours[i % kMobColours.size()];
    }
    return std::nullopt;
}

void draw_minimap(Flow& flow, const model::MinimapView& m, const model::SpawnCatalog& catalog, TileCache* tiles,
                  unsigned& zoom, float s, std::vector<Rect>& interactive, model::Language lang) {
    const model::MapWorld* world = model::world_by_key(catalog, m.world);
    // Returns before reserving space, so an unknown world draws no canvas, toolbar or labels and
    // adds no interactive rectangle.
    if (!world) return;
    Canvas& c = flow.canvas();
    const Rect R = flow.item({kCanvasSide * s, kCanvasSide * s});
    // Read before the clip is pushed; used for the tooltip after it is popped.
    const std::optional<Vec2> pointer = c.pointer_over(R);
    // The clip cuts tiles and markers that reach past the square.
    c.push_clip(R);
    c.fill_rect(R, kMinimapCanvas, 4);

    const TileView v = minimap_view_geometry(R, m, world->tamanho_cm, zoom, s);
    if (tiles) {
        // The cache is told which tiles are visible before lookups; a tile without a texture is
        // skipped and leaves the background showing.
        const auto places = visible_tiles(v, world->ladrilhos);
        tiles->prepare(m.world, places);
        for (const TilePlace& t : places) {
            if (auto tex = tiles->lookup(m.world, t.level, t.column, t.row)) c.image(*tex, t.screen, kWhite);
        }
    }
    // Ordinary spawn dots first, then strong ones, then monsters and the own position, so each
    // later layer draws over the earlier ones.
    for (const auto& g : m.points) {
        if (g.strong) continue;
        c.fill_circle(map_to_canvas(v, g.point.first, g.point.second), 2.5f * s, mob_colour(m, g.npc).value_or(kPendingSpawn));
    }
    for (const auto& g : m.points) {
        if (!g.strong) continue;
        const Vec2 p = map_to_canvas(v, g.point.first, g.point.second);
        c.fill_circle(p, 3 * s, kStrongSpawn);
        c.stroke_circle(p, 3 * s, kOutline, 1 * s);
    }
    for (std::size_t i = 0; i < m.mobs.size(); ++i) {
        const Colour col = kMobColours[i % kMobColours.size()];
        for (const auto& pos : m.mobs[i].positions) {
            const Vec2 p = map_to_canvas(v, pos.first, pos.second);
            // A dark disc 2 points wider in radius sits under each marker so it stands out on the
            // tiles.
            c.fill_circle(p, 7.5f * s, kMobShadow);
            c.fill_circle(p, 5.5f * s, col);
            c.stroke_circle(p, 5.5f * s, kWhite, 1.5f * s);
        }
    }
    if (m.me) {
        const Vec2 p = map_to_canvas(v, m.me->first, m.me->second);
        c.fill_circle(p, 5 * s, kOwnPosition);
        c.stroke_circle(p, 5 * s, kWhite, 1.5f * s);
    }
    // North arrow.
    c.fill_triangle({R.max_x - 12 * s, R.min_y + 4 * s}, {R.max_x - 16 * s, R.min_y + 10 * s},
                    {R.max_x - 8 * s, R.min_y + 10 * s}, kWhite);
    // The measured width centres "N" under the arrow's tip at max_x − 12 · s.
    const Vec2 n = c.measure("N", 11 * s);
    c.text({R.max_x - 12 * s - n.x / 2, R.min_y + 11 * s}, "N", kWhite, 11 * s);
    // Caption.
    const std::string caption = minimap_caption(m.map, zoom, lang);
    const Vec2 cap = c.measure(caption, 10 * s);
    // The caption sits 4 · s above the canvas's bottom edge, 6 · s from its left.
    c.text({R.min_x + 6 * s, R.max_y - 4 * s - cap.y}, caption, kCaption, 10 * s);
    // Popped before the tooltip so the tooltip is not clipped to the square.
    c.pop_clip();
    // Tooltip of the spawn point under the pointer.
    if (pointer) {
        if (auto i = spawn_under_pointer(m, v, *pointer, s)) c.tooltip(R, spawn_tooltip(m.points[*i], lang));
    }

    interactive.push_back(minimap_toolbar(flow, lang, zoom, kGrey));

    const PanelStyle& st = flow.style();
    // A missing position takes precedence; the no-spawn note only shows once the position is
    // known.
    if (!m.me) {
        flow.label(kNoPosition(lang), kGrey, st.small);
    } else if (m.points.empty()) {
        flow.label(kNoSpawn(lang), kGrey, st.small);
    }
    if (auto line = scale_line(m, lang)) flow.label(line->text, line->colour, st.small);
    // Also shown when no tile cache is given at all.
    if (!tiles || !tiles->has_world_folder(m.world)) flow.label(kNoTiles(lang), kGold, st.small);
}

Rect minimap_toolbar(Flow& flow, model::Language lang, unsigned& zoom, Colour first_legend_text) {
    Canvas& c = flow.canvas();
    const PanelStyle& st = flow.style();
    const float h = st.small;
    const std::string_view legend = kLegend(lang);
    const std::string_view critical = kCritical(lang);

    // One row, never wrapped: when the items do not fit the width at the
    // style's spacing, the spacing shrinks (down to half), and then the
    // legend's long text is cut with an ellipsis (its tooltip shows it whole).
    auto button_width = [&](std::string_view t) { return c.measure(t, st.body).x + 2 * st.padding.x; };
    // The swatch slot is 0.8 of the small text height; its disc below has radius 0.4 of it, so it
    // fills the slot.
    const float swatch_side = 0.8f * h;
    const float legend_width = c.measure(legend, h).x;
    // Six items in the row: two buttons, two swatches, the legend and the critical label, hence
    // five gaps below.
    const float items = button_width("-") + button_width("+") + 2 * swatch_side + legend_width +
                        c.measure(critical, h).x;
    constexpr float kGaps = 5;
    // The row sums its widths in another order, so a float difference this small is not treated as
    // overflow.
    constexpr float kSlack = 0.01f;  // sums in another order than the row's
    float gap = st.spacing.x;
    float legend_room = legend_width;
    if (items + kGaps * gap > flow.width() + kSlack) {
        // The gap shrinks to what fills the width, but never below half the style's spacing.
        // Example: width 400, items 390, spacing 8 gives 440 > 400; gap = max(4, 10 / 5 = 2) = 4,
        // over = 390 + 20 − 400 = 10, so the legend loses 10 points.
        gap = std::max(st.spacing.x / 2, (flow.width() - items) / kGaps);
        const float over = items + kGaps * gap - flow.width();
        if (over > kSlack) legend_room = std::max(0.0f, legend_width - over);
    }

    auto row = flow.row(false, gap);
    bool clicked = false;
    const Rect minus = row.button("-", st.body, clicked);
    c.tooltip(minus, kZoomOut(lang));
    // "-" moves to a larger factor, so more of the map is shown; it stops at the last index. One
    // `clicked` serves both buttons because each button call overwrites it.
    if (clicked && zoom + 1 < kZoomFactors.size()) ++zoom;
    const Rect plus = row.button("+", st.body, clicked);
    c.tooltip(plus, kZoomIn(lang));
    // "+" moves toward factor 1 and stops at index 0.
    if (clicked && zoom > 0) --zoom;
    auto swatch = [&](Colour fill_colour) {
        const Rect r = row.place({swatch_side, swatch_side});
        const Vec2 centre{(r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2};
        c.fill_circle(centre, 0.4f * h, fill_colour);
        c.stroke_circle(centre, 0.4f * h, kOutline, 1);
    };
    swatch(kPendingSpawn);
    // The legend is cut only when the gap could not absorb the overflow; the tooltip then shows it
    // whole.
    if (legend_room < legend_width) {
        const Rect cut = row.label(fit_text(c, legend, h, legend_room), first_legend_text, h);
        c.tooltip(cut, legend);
    } else {
        row.label(legend, first_legend_text, h);
    }
    swatch(kStrongSpawn);
    row.label(critical, kStrongSpawn, h);
    // Taken before end(), in the flow's coordinates; an empty optional becomes an empty Rect.
    const Rect bounds = row.bounds().value_or(Rect{});
    row.end();
    return bounds;
}

}  // namespace overlay
