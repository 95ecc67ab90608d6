/*
 * Tests the minimap panel's geometry, text helpers and drawing through a RecordingCanvas that
 * stores each draw call as a DrawOp, so positions, sizes, colours and clip rectangles can be
 * checked. minimap_view_geometry turns a canvas rectangle, map size, zoom step and panel scale
 * into a view centred on the own position. map_to_canvas and spawn_under_pointer work from that
 * view, and draw_minimap and minimap_toolbar lay out marks, captions, status lines and the zoom
 * and legend row inside a Flow. The toolbar tests first draw into a probe canvas to find where a
 * button or text lands, then draw again on a fresh canvas with the click or pointer set there.
 * Scales of 0.5, 1 and 2 check that the measures follow the panel scale.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "panel_fakes.hpp"
#include "panels/minimap.hpp"
#include "varo_model/catalog_spawns.hpp"

namespace overlay {
namespace {

using fakes::DrawOp;
using fakes::RecordingCanvas;

constexpr const char* kPelora = "world_l_starter";  // 816000 cm

// The own position is given as fractions of the map's width and height; the geometry tests centre
// on it.
model::MinimapView view_on_pelora() {
    model::MinimapView m;
    m.world = kPelora;
    m.map = "Pelora";
    m.size_cm = 816000;
    m.me = std::pair{0.62, 0.43};
    return m;
}

// Builds one spawn point with a fixed monster and two pets, so tooltips have known text; strong
// and distance are what the tests vary.
model::SpawnMark mark(std::uint32_t npc, double x, double y, bool strong = false, std::optional<float> distance = {}) {
    model::SpawnMark g;
    g.monster = "Lobo Cinzento";
    g.pets = {{1001, "Raposa Lunar"}, {1003, "Outra"}};
    g.point = {x, y};
    g.npc = npc;
    g.strong = strong;
    g.distance = distance;
    return g;
}

TEST(MinimapGeometry, CentreScaleAndProjection) {
    const Rect R{10, 20, 450, 460};
    auto m = view_on_pelora();
    // R is 440 points wide and 440 tall starting at (10, 20), so the centre lands at (230, 240).
    auto v = minimap_view_geometry(R, m, 816000, 2, 1.0f);
    EXPECT_DOUBLE_EQ(v.k, 2040);  // 8160 m at 4 m per point
    EXPECT_EQ(map_to_canvas(v, 0.62, 0.43), (Vec2{230, 240}));
    const Vec2 east = map_to_canvas(v, 0.63, 0.43);
    // A step of 0.01 across the map moves 0.01 × 2040 = 20.4 points east.
    EXPECT_NEAR(east.x - 230, 20.4, 1e-3);
    // Half of the 440-point canvas, 220 points, covers 220/2040 of the map on each side of the
    // centre.
    EXPECT_DOUBLE_EQ(v.left, 0.62 - 220.0 / 2040);
    EXPECT_DOUBLE_EQ(v.bottom, 0.43 + 220.0 / 2040);
    // Panel scale 2 on a canvas of 880 points: the same piece of the map.
    v = minimap_view_geometry({0, 0, 880, 880}, m, 816000, 2, 2.0f);
    EXPECT_DOUBLE_EQ(v.k, 4080);
    // Twice the scale on twice the canvas: 880/4080 equals 440/2040, so the same part of the map
    // is visible.
    EXPECT_DOUBLE_EQ(v.right - v.left, 880.0 / 4080);

    // Without the own position: the mean of the spawn points; without
    // either: the map's centre. Never clamped to the map.
    m.me.reset();
    // (0.9 + 1.1) / 2 = 1.0 and (0.1 + 0.3) / 2 = 0.2; 1.1 lies outside the map and is still used.
    m.points = {mark(1, 0.9, 0.1), mark(2, 1.1, 0.3)};
    v = minimap_view_geometry(R, m, 816000, 2, 1.0f);
    EXPECT_DOUBLE_EQ(v.cx, 1.0);
    EXPECT_DOUBLE_EQ(v.cy, 0.2);
    m.points.clear();
    v = minimap_view_geometry(R, m, 816000, 2, 1.0f);
    EXPECT_DOUBLE_EQ(v.cx, 0.5);
    EXPECT_DOUBLE_EQ(v.cy, 0.5);
}

TEST(MinimapGeometry, CaptionWidthsDoNotDependOnThePanelScale) {
    // Zoom steps 0 to 4 double the width from 440 m to 7,0 km, written with the language's decimal
    // mark.
    const char* pt[] = {"Pelora · 440 m de largura", "Pelora · 880 m de largura", "Pelora · 1,8 km de largura",
                        "Pelora · 3,5 km de largura", "Pelora · 7,0 km de largura"};
    const char* en[] = {"Pelora · 440 m wide", "Pelora · 880 m wide", "Pelora · 1.8 km wide", "Pelora · 3.5 km wide",
                        "Pelora · 7.0 km wide"};
    for (unsigned z = 0; z < 5; ++z) {
        EXPECT_EQ(minimap_caption("Pelora", z, model::lang_pt_br), pt[z]);
        EXPECT_EQ(minimap_caption("Pelora", z, model::lang_en), en[z]);
    }
    EXPECT_EQ(minimap_caption("Pelora", 2, model::lang_es), "Pelora · 1,8 km de ancho");
    // Drawn: the caption's bottom 4·s above the canvas's, at every scale.
    for (float s : {0.5f, 1.0f, 2.0f}) {
        RecordingCanvas c;
        // The Flow's width is the 440-point canvas times the panel scale.
        Flow flow(c, panel_style(c.style(), s), 440 * s);
        unsigned zoom = 2;
        std::vector<Rect> rects;
        draw_minimap(flow, view_on_pelora(), model::spawn_catalog(), nullptr, zoom, s, rects, model::lang_pt_br);
        const DrawOp* cap = c.find_text("Pelora · 1,8 km de largura");
        ASSERT_NE(cap, nullptr);
        // The caption's size, left inset and bottom inset scale with s; its colour does not.
        EXPECT_FLOAT_EQ(cap->size, 10 * s);
        EXPECT_FLOAT_EQ(cap->rect.min_x, 6 * s);
        EXPECT_FLOAT_EQ(cap->rect.max_y, 440 * s - 4 * s);
        EXPECT_EQ(cap->colour, colour(0xdcdcdcff));
    }
}

TEST(MinimapGeometry, TooltipOfTheNearestSpawnWithinSixPoints) {
    auto m = view_on_pelora();
    const Rect R{0, 0, 440, 440};
    const auto v = minimap_view_geometry(R, m, 816000, 2, 1.0f);
    // Points 3 and 5 points east of the centre, and one 3 points west.
    m.points = {mark(1, 0.62 + 5 / 2040.0, 0.43), mark(2, 0.62 + 3 / 2040.0, 0.43), mark(3, 0.62 - 3 / 2040.0, 0.43)};
    // At 4.5 points east the pointer is 0.5 from point 0 and 1.5 from point 1, so point 0 wins; at
    // 3.5 it is the other way round.
    EXPECT_EQ(spawn_under_pointer(m, v, {220 + 4.5f, 220}, 1.0f), 0u);
    EXPECT_EQ(spawn_under_pointer(m, v, {220 + 3.5f, 220}, 1.0f), 1u);
    EXPECT_EQ(spawn_under_pointer(m, v, {220, 220}, 1.0f), 1u);  // a tie: the first in the list
    // 9.5 points west is 6.5 points from point 2, just past the 6-point reach; at scale 2 the
    // reach is 12.
    EXPECT_EQ(spawn_under_pointer(m, v, {220 - 9.5f, 220}, 1.0f), std::nullopt);
    EXPECT_EQ(spawn_under_pointer(m, v, {220 - 9.5f, 220}, 2.0f), 2u);  // 6 · s
    m.points[0].distance = 1500.0f;
    m.points[0].strong = true;
    // The distance follows the monster name only when it is set, and the strong marker follows the
    // pet list; English uses the dot decimal mark.
    EXPECT_EQ(spawn_tooltip(m.points[0], model::lang_en), "Lobo Cinzento · 1.5 km\nRaposa Lunar, Outra (critical/power)");
    EXPECT_EQ(spawn_tooltip(m.points[1], model::lang_pt_br), "Lobo Cinzento\nRaposa Lunar, Outra");

    RecordingCanvas c;
    // Hovering 3.5 points east while drawing gives exactly one tooltip, the one for point 1.
    c.pointer = Vec2{220 + 3.5f, 220};
    Flow flow(c, panel_style(c.style(), 1), 440);
    unsigned zoom = 2;
    std::vector<Rect> rects;
    draw_minimap(flow, m, model::spawn_catalog(), nullptr, zoom, 1, rects, model::lang_pt_br);
    const auto tips = c.of(DrawOp::Kind::Tooltip);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0]->text, "Lobo Cinzento\nRaposa Lunar, Outra");
}

TEST(MinimapLines, ScaleLine) {
    auto m = view_on_pelora();
    struct Case {
        std::optional<float> error;
        bool confirmed;
        model::Language lang;
        std::optional<MinimapLine> line;
    };
    const Colour gold = colour(0xc8aa5aff), grey = colour(0xa0a0a0ff);
    // Cases: 30 m unconfirmed shows nothing; 31.2 m and 1500 m confirmed show a gold warning with
    // ~31 m and ~1.5 km; no error and unconfirmed shows a grey "not yet checked" line; no error
    // and confirmed shows nothing.
    const Case cases[] = {
        {30.0f, false, model::lang_pt_br, std::nullopt},
        {31.2f, true, model::lang_pt_br,
         MinimapLine{"a escala deste mapa não bate com os monstros em vista (erro ~31 m): os pontos podem estar deslocados", gold}},
        {1500.0f, true, model::lang_en,
         MinimapLine{"this map's scale does not match the monsters in view (error ~1.5 km): the points may be off", gold}},
        {std::nullopt, false, model::lang_es,
         MinimapLine{"escala de este mapa aún no verificada: se comprueba con los monstruos a la vista", grey}},
        {std::nullopt, true, model::lang_pt_br, std::nullopt},
    };
    for (const auto& c : cases) {
        // scale_error and calibrated are the only inputs changed; nullopt means no line is shown.
        m.scale_error = c.error;
        m.calibrated = c.confirmed;
        EXPECT_EQ(scale_line(m, c.lang), c.line);
    }
}

TEST(MinimapDrawing, MarksNorthArrowAndLines) {
    auto m = view_on_pelora();
    // Template 2000931 takes palette slot 0 with a mark at the own position; templates 101 to 108
    // fill slots 1 to 8, so slot 8 wraps back to colour 0.
    m.mobs = {model::MobMark{"Lobo", {}, {{0.62, 0.43}}, 2000931}};
    for (std::uint32_t i = 1; i < 9; ++i) m.mobs.push_back(model::MobMark{"x", {}, {{0.1, 0.1}}, 100 + i});
    // Three spawn points: 2000931 is among the mobs in view, 555 is not, and 108 is in view but
    // strong.
    m.points = {mark(2000931, 0.621, 0.43), mark(555, 0.622, 0.43), mark(108, 0.623, 0.43, true)};
    m.calibrated = true;
    RecordingCanvas c;
    const float s = 2;
    Flow flow(c, panel_style(c.style(), s), 440 * s);
    unsigned zoom = 2;
    std::vector<Rect> rects;
    draw_minimap(flow, m, model::spawn_catalog(), nullptr, zoom, s, rects, model::lang_pt_br);
    const auto discs = c.of(DrawOp::Kind::FillCircle);
    auto disc_at = [&](float radius, Colour col) {
        return std::count_if(discs.begin(), discs.end(),
                             [&](const DrawOp* d) { return d->radius == radius && d->colour == col; });
    };
    EXPECT_EQ(disc_at(2.5f * s, kMobColours[0]), 1);   // its monster is in view: the monster's colour
    EXPECT_EQ(disc_at(2.5f * s, kPendingSpawn), 1);    // not in view
    EXPECT_EQ(disc_at(3 * s, kStrongSpawn), 1);        // strong: yellow whatever is in view
    EXPECT_EQ(disc_at(5.5f * s, kMobColours[0]), 2);   // the ninth template reuses the first colour
    // As many dark discs as there are mob marks: nine.
    EXPECT_EQ(disc_at(7.5f * s, colour(0x000000dc)), 9);
    EXPECT_EQ(disc_at(5 * s, kOwnPosition), 1);
    // Every mark is clipped to the canvas (the legend's two swatches below it are not).
    const auto clipped = std::count_if(discs.begin(), discs.end(), [](const DrawOp* d) {
        // 880 is the 440-point canvas at scale 2.
        return d->clip && *d->clip == Rect{0, 0, 880, 880};
    });
    EXPECT_EQ(static_cast<std::size_t>(clipped), discs.size() - 2);
    const auto tri = c.of(DrawOp::Kind::Triangle);
    ASSERT_EQ(tri.size(), 1u);
    // The arrow's tip is at (856, 8) and its base spans 16 points at y 20, with the N label
    // centred under it.
    EXPECT_EQ(tri[0]->a, (Vec2{880 - 24, 8}));
    EXPECT_EQ(tri[0]->b, (Vec2{880 - 32, 20}));
    EXPECT_EQ(tri[0]->c, (Vec2{880 - 16, 20}));
    const DrawOp* north = c.find_text("N");
    ASSERT_NE(north, nullptr);
    EXPECT_FLOAT_EQ((north->rect.min_x + north->rect.max_x) / 2, 880 - 24);
    EXPECT_FLOAT_EQ(north->rect.min_y, 22);
    // The toolbar row is the one interactive rectangle; no tiles: the gold line.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_GE(rects[0].min_y, 880);
    // No tiles were passed, so the no-tiles line shows in gold; with calibrated set and a known
    // position, neither the scale line nor the position line appears.
    const DrawOp* no_tiles = c.find_text("sem os ladrilhos");
    ASSERT_NE(no_tiles, nullptr);
    EXPECT_EQ(no_tiles->colour, colour(0xc8aa5aff));
    EXPECT_EQ(c.find_text("escala deste mapa"), nullptr);
    EXPECT_EQ(c.find_text("sem a sua posição"), nullptr);

    // No own position and no spawn points: centred on the map, the position line.
    m.me.reset();
    m.points.clear();
    RecordingCanvas c2;
    Flow flow2(c2, panel_style(c2.style(), 1), 440);
    draw_minimap(flow2, m, model::spawn_catalog(), nullptr, zoom, 1, rects, model::lang_pt_br);
    const DrawOp* no_position = c2.find_text("sem a sua posição: ela chega ao usar uma habilidade ou trocar de mapa");
    ASSERT_NE(no_position, nullptr);
    EXPECT_EQ(no_position->colour, colour(0xa0a0a0ff));
    // No spawn points, yet no "nenhum spawn" line is drawn.
    EXPECT_EQ(c2.find_text("nenhum spawn"), nullptr);
}

// A world id missing from the spawn catalog makes draw_minimap draw nothing, add no rectangle and
// leave the flow where it was.
TEST(MinimapDrawing, AWorldMissingFromTheCatalogDrawsNothing) {
    auto m = view_on_pelora();
    m.world = "mundo_que_nao_existe";
    RecordingCanvas c;
    Flow flow(c, panel_style(c.style(), 1), 440);
    unsigned zoom = 2;
    std::vector<Rect> rects;
    draw_minimap(flow, m, model::spawn_catalog(), nullptr, zoom, 1, rects, model::lang_pt_br);
    EXPECT_TRUE(c.ops.empty());
    EXPECT_TRUE(rects.empty());
    EXPECT_FLOAT_EQ(flow.y(), 0);
}

TEST(MinimapToolbar, ZoomButtonsAndLegend) {
    struct Case {
        unsigned zoom;
        const char* click;  // "-" or "+"
        unsigned after;
    };
    // Minus raises the zoom step towards the wider view, up to 4; plus lowers it, down to 0; at
    // either end the click changes nothing.
    const Case cases[] = {{2, "-", 3}, {4, "-", 4}, {2, "+", 1}, {0, "+", 0}};
    for (const auto& k : cases) {
        RecordingCanvas probe;
        Flow f(probe, panel_style(probe.style(), 1), 440);
        unsigned z = k.zoom;
        minimap_toolbar(f, model::lang_pt_br, z, colour(0xa0a0a0ff));
        const DrawOp* b = probe.find_text(k.click);
        ASSERT_NE(b, nullptr) << k.click;
        RecordingCanvas c;
        // The click is aimed at the centre of the button found in the probe draw.
        c.click = Vec2{(b->rect.min_x + b->rect.max_x) / 2, (b->rect.min_y + b->rect.max_y) / 2};
        Flow flow(c, panel_style(c.style(), 1), 440);
        // z is reset so both draws start from the same zoom and lay the row out the same way.
        z = k.zoom;
        minimap_toolbar(flow, model::lang_pt_br, z, colour(0xa0a0a0ff));
        EXPECT_EQ(z, k.after) << k.zoom << k.click;
    }
    // The swatches follow the scaled small text; their outline stays 1 point.
    for (float s : {1.0f, 2.0f}) {
        RecordingCanvas c;
        Flow flow(c, panel_style(c.style(), s), 440 * s);
        unsigned z = 2;
        const Rect row = minimap_toolbar(flow, model::lang_en, z, colour(0xa0a0a0ff));
        // The swatch radius is 0.4 times the canvas style's small text size after scaling.
        const float h = c.style().small_size * s;
        const auto discs = c.of(DrawOp::Kind::FillCircle);
        ASSERT_EQ(discs.size(), 2u);
        EXPECT_FLOAT_EQ(discs[0]->radius, 0.4f * h);
        EXPECT_EQ(discs[0]->colour, kPendingSpawn);
        EXPECT_EQ(discs[1]->colour, kStrongSpawn);
        for (const auto* o : c.of(DrawOp::Kind::StrokeCircle)) EXPECT_FLOAT_EQ(o->width, 1);
        // (Cut to fit beside the buttons: see OneRowThatFitsTheWidth.)
        ASSERT_NE(c.find_text("pending spawn · in view"), nullptr);
        EXPECT_EQ(c.find_text("pending spawn · in view")->colour, colour(0xa0a0a0ff));
        const DrawOp* strong = c.find_text("critical/power");
        ASSERT_NE(strong, nullptr);
        EXPECT_EQ(strong->colour, kStrongSpawn);
        // The row must end within the panel's width at every scale.
        EXPECT_LE(row.max_x, 440 * s);  // within the panel's width
    }
}

// The toolbar is one row whatever the width: first the spacing shrinks, then
// the legend's text is cut with an ellipsis, whole in its tooltip.
TEST(MinimapToolbar, OneRowThatFitsTheWidth) {
    enum class Fit { natural, tighter, cut };
    struct Case {
        const char* what;
        float less;  // points narrower than the row at the style's spacing
        Fit fit;
    };
    const Case cases[] = {
        {"room to spare", -50, Fit::natural},
        {"exactly the natural width", 0, Fit::natural},
        {"10 points short: tighter spacing", 10, Fit::tighter},
        {"far too narrow: the legend cut", 120, Fit::cut},
    };
    for (model::Language lang : {model::lang_pt_br, model::lang_en, model::lang_es}) {
        for (float s : {1.0f, 0.5f, 2.0f}) {
            RecordingCanvas probe;
            // A million-point width lets the row take its natural width, with full spacing and the
            // whole legend; the cases narrow it from there.
            Flow wide(probe, panel_style(probe.style(), s), 1e6f);
            unsigned z = 2;
            const float natural = minimap_toolbar(wide, lang, z, colour(0xa0a0a0ff)).max_x;
            const auto probe_texts = probe.of(DrawOp::Kind::Text);
            ASSERT_FALSE(probe_texts.empty()) << "no legend in a row of any width";
            // The first text drawn is the legend, kept to compare with the cut version.
            const std::string legend = probe_texts[0]->text;
            for (const auto& k : cases) {
                SCOPED_TRACE(testing::Message() << k.what << ", language " << int(lang) << ", scale " << s);
                // less is given in unscaled points, so it is multiplied by s.
                const float width = natural - k.less * s;
                RecordingCanvas c;
                Flow flow(c, panel_style(c.style(), s), width);
                const Rect row = minimap_toolbar(flow, lang, z, colour(0xa0a0a0ff));
                // 0.01 allows for float rounding.
                EXPECT_LE(row.max_x, width + 0.01f);
                // One row: every button and text starts at its top.
                std::vector<const DrawOp*> items = c.of(DrawOp::Kind::Button);
                for (const auto* t : c.of(DrawOp::Kind::Text)) items.push_back(t);
                // The two zoom buttons and the two legend texts.
                ASSERT_EQ(items.size(), 4u);
                for (const auto* o : items) EXPECT_FLOAT_EQ(o->rect.min_y, row.min_y) << o->text;
                const auto buttons = c.of(DrawOp::Kind::Button);
                const auto texts = c.of(DrawOp::Kind::Text);
                ASSERT_GE(buttons.size(), 2u);
                ASSERT_FALSE(texts.empty());
                // The gap between the two buttons shows the spacing in use: 8·s at natural width,
                // down to 4·s before the legend is cut.
                const float gap = buttons[1]->rect.min_x - buttons[0]->rect.max_x;
                const DrawOp* shown = texts[0];
                switch (k.fit) {
                    case Fit::natural:
                        EXPECT_FLOAT_EQ(gap, 8 * s);
                        EXPECT_EQ(shown->text, legend);
                        break;
                    case Fit::tighter:
                        EXPECT_LT(gap, 8 * s);
                        EXPECT_GE(gap, 4 * s);
                        EXPECT_EQ(shown->text, legend);
                        break;
                    case Fit::cut: {
                        EXPECT_FLOAT_EQ(gap, 4 * s);
                        ASSERT_GT(shown->text.size(), 3u);
                        // The ellipsis is three bytes in UTF-8, so the last three bytes are
                        // compared.
                        EXPECT_EQ(shown->text.substr(shown->text.size() - 3), "…");
                        // The text before the ellipsis must be a prefix of the full legend.
                        EXPECT_EQ(legend.rfind(shown->text.substr(0, shown->text.size() - 3), 0), 0u);
                        // Hovered, the cut text shows the whole legend.
                        RecordingCanvas hover;
                        // The pointer is centred on the cut text, one point below its top.
                        hover.pointer = Vec2{(shown->rect.min_x + shown->rect.max_x) / 2, shown->rect.min_y + 1};
                        Flow again(hover, panel_style(hover.style(), s), width);
                        minimap_toolbar(again, lang, z, colour(0xa0a0a0ff));
                        const auto tips = hover.of(DrawOp::Kind::Tooltip);
                        ASSERT_EQ(tips.size(), 1u);
                        EXPECT_EQ(tips[0]->text, legend);
                        break;
                    }
                }
            }
        }
    }
}

TEST(FitText, CutsAtCharactersWithAnEllipsis) {
    RecordingCanvas c;  // 0.55 × size per character: 5.5 points at size 10
    const struct {
        const char* text;
        float width;
        const char* want;
    } cases[] = {
        {"abcdef", 33, "abcdef"},          // fits exactly
        {"abcdef", 32.9f, "abcd…"},        // four characters and the ellipsis
        {"ab cdef", 22, "ab…"},            // no space left before the ellipsis
        {"ãéíõú", 22, "ãéí…"},             // whole characters, never half of one
        {"abcdef", 3, "…"},                // not one character fits
    };
    // For 32.9 points, five characters plus the ellipsis would need 6 × 5.5 = 33, so only four
    // fit.
    for (const auto& k : cases) EXPECT_EQ(fit_text(c, k.text, 10, k.width), k.want) << k.text << " " << k.width;
}

}  // namespace
}  // namespace overlay
