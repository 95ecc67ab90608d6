/*
 * Draws each panel through draw_panel onto a RecordingCanvas and checks the recorded text, bars,
 * colours, sizes and interactive rectangles, using a FakeOverlay fed with scripted events. paint()
 * wraps one draw with an optional click and optional resources. Tests find an item's rectangle in
 * one paint and pass its centre as the click of the next. The app keeps, for each window, the
 * rectangles that must stay clickable, and tests clear that list before a second paint. Draws at
 * other scales check that sizes and widths multiply by the panel scale.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "overlay_events.hpp"
#include "panel_fakes.hpp"
#include "panels/formats.hpp"
#include "panels/minimap.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panels.hpp"
#include "temp_app_data.hpp"

namespace overlay {
namespace {

using fakes::DrawOp;
using fakes::FakeOverlay;
using fakes::RecordingCanvas;
using namespace model::script;

// Initialised at namespace scope so the temporary app-data location is in place before any test in
// this file builds a FakeOverlay.
const auto* const kAppData = fakes::use_temporary_app_data("kx-overlay-panels");

// A fresh canvas for each call; when no resources are given, an empty set is used for this draw.
RecordingCanvas paint(OverlayApp& app, Panel panel, float escala = 1.0f, std::optional<Vec2> click = std::nullopt,
                      PanelResources* resources = nullptr) {
    RecordingCanvas c;
    c.click = click;
    PanelResources none;
    draw_panel(escala, panel, app, c, resources ? *resources : none);
    return c;
}

// Bars are picked out by their fill colour, own or other, so other filled rectangles are left out.
std::vector<const DrawOp*> bars(const RecordingCanvas& c) {
    std::vector<const DrawOp*> out;
    for (const auto* op : c.of(DrawOp::Kind::FillRect)) {
        if (op->colour == kOwnBar || op->colour == kOtherBar) out.push_back(op);
    }
    return out;
}

TEST(ScaleStyle, EveryScaleButExactlyOneHundredPercentChangesTheMeasures) {
    // 1.004 still keeps the unscaled style, while 0.99 and 1.01 already change it.
    const std::pair<float, bool> cases[] = {{1.0f, false}, {0.99f, true}, {1.01f, true}, {0.5f, true},
                                            {2.0f, true},  {1.004f, false}, {1.5f, true}};
    for (const auto& [escala, changes] : cases) {
        SCOPED_TRACE(escala);
        EXPECT_EQ(scale_changes_style(escala), changes);
        const PanelStyle st = panel_style(CanvasStyle{}, escala);
        // 13 and 8 are the base body size and horizontal spacing that the style multiplies by the
        // scale.
        EXPECT_FLOAT_EQ(st.body, changes ? 13 * escala : 13);
        EXPECT_FLOAT_EQ(st.spacing.x, changes ? 8 * escala : 8);
        EXPECT_FLOAT_EQ(st.s, escala);
    }
}

TEST(DpsPanel, HeaderRowsAndColours) {
    FakeOverlay o;
    o.frame();
    o.app->status = std::string("aguardando o coletor");
    auto c = paint(*o.app, Panel::dps);
    const std::pair<const char*, Colour> header[] = {
        {"DPS", kPanelWhite}, {"aguardando o coletor", kPanelGrey}, {"arraste os painéis · Ctrl+Shift+O trava", kPanelGold}};
    for (const auto& [text, colour] : header) {
        const DrawOp* op = c.find_text(text);
        ASSERT_NE(op, nullptr) << text;
        EXPECT_EQ(op->colour, colour) << text;
    }
    // With no rows, no bars are drawn and the panel is 400 points wide.
    EXPECT_TRUE(bars(c).empty());
    ASSERT_TRUE(c.extent_size);
    EXPECT_FLOAT_EQ(c.extent_size->x, 400);

    // Ten players: eight bar rows, one of them the own bar; the target line.
    fakes::fight(o, 9);
    // Locking the panel removes the drag hint.
    o.app->panel(Panel::dps).travado = true;
    c = paint(*o.app, Panel::dps);
    EXPECT_EQ(c.find_text("arraste"), nullptr);
    const auto b = bars(c);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(std::count_if(b.begin(), b.end(), [](const DrawOp* op) { return op->colour == kOwnBar; }), 1);
    const auto rows = o.app->meter.rows();
    ASSERT_GE(rows.size(), b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_FLOAT_EQ(b[i]->rect.min_x, 0);
        // Each bar runs from 0 to share × 400, the panel width, and is 18 points tall with 3-point
        // rounding.
        EXPECT_NEAR(b[i]->rect.max_x, static_cast<float>(rows[i].share) * 400, 1e-3);
        EXPECT_FLOAT_EQ(b[i]->rect.max_y - b[i]->rect.min_y, 18);
        EXPECT_FLOAT_EQ(b[i]->rounding, 3);
    }
    const DrawOp* target = c.find_text("Lobo Cinzento");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->colour, kTargetColour);
    // The amounts end 4 points from the right edge, in white at 12 points.
    const std::string amounts = format_meter_amount(rows[0].dps) + "/s · " +
                                format_meter_amount(static_cast<double>(rows[0].damage));
    const DrawOp* a = c.find_text(amounts);
    ASSERT_NE(a, nullptr) << amounts;
    // 396 is 400 minus 4.
    EXPECT_FLOAT_EQ(a->rect.max_x, 396);
    EXPECT_FLOAT_EQ(a->size, 12);
    EXPECT_EQ(a->colour, kPanelWhite);
}

TEST(DpsPanel, AmountsInEachLanguageAndScale) {
    FakeOverlay o;
    fakes::feed(o, 1, self_profile(self_id, "Eu", 5));
    fakes::feed(o, 1, spawn(monster_id, wolf));
    // 1,234,567 damage in hits a second apart over 100 s: 12,345.67 per second.
    for (int i = 0; i < 100; ++i) fakes::feed(o, 1 + i, hit(self_id, monster_id, gladiator_skill, 12'223));
    fakes::feed(o, 101, hit(self_id, monster_id, gladiator_skill, 12'267));
    o.frame();
    const std::pair<model::Language, const char*> cases[] = {
        {model::lang_pt_br, "12,3k/s · 1,23M"}, {model::lang_es, "12,3k/s · 1,23M"}, {model::lang_en, "12.3k/s · 1.23M"}};
    for (const auto& [lang, text] : cases) {
        o.app->language = lang;
        EXPECT_NE(paint(*o.app, Panel::dps).find_text(text), nullptr) << text;
    }
    // The language is still English from the loop, hence the dot in "12.3k/s". At 150 % the width
    // goes from 400 to 600, bar height from 18 to 27 and amount size from 12 to 18.
    const auto c = paint(*o.app, Panel::dps, 1.5f);
    ASSERT_TRUE(c.extent_size);
    EXPECT_FLOAT_EQ(c.extent_size->x, 600);
    const auto b = bars(c);
    ASSERT_FALSE(b.empty());
    EXPECT_FLOAT_EQ(b[0]->rect.max_y - b[0]->rect.min_y, 27);
    const DrawOp* amounts = c.find_text("12.3k/s");
    ASSERT_NE(amounts, nullptr);
    EXPECT_FLOAT_EQ(amounts->size, 18);
}

TEST(DpsPanel, NoticeAfterTheHeaderWithoutRows) {
    FakeOverlay o;
    o.app->positions = PanelPositions::load(std::filesystem::temp_directory_path());  // a folder: unreadable
    ASSERT_TRUE(o.app->positions.notice());
    const auto c = paint(*o.app, Panel::dps);
    const DrawOp* n = c.find_text(*o.app->positions.notice());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->colour, kPanelGold);
    const DrawOp* title = c.find_text("DPS");
    ASSERT_NE(title, nullptr);
    // The notice is drawn below the title.
    EXPECT_GT(n->rect.min_y, title->rect.min_y);
    EXPECT_TRUE(bars(c).empty());
}

TEST(CharactersPanel, SideColoursFiltersAndCells) {
    FakeOverlay o;
    fakes::feed(o, 1, self_profile(self_id, "Eu", 5));
    fakes::feed(o, 1, fakes::position_event(self_id, 0, 0));
    // Aliada stands 346 away (3.46 m, shown as 3.5 m); Inimigo carries 12345, shown as 12.3K; Sem
    // lado is fed as a plain player and takes the fourth side colour.
    fakes::feed(o, 1, fakes::placed_player(2001, "Aliada", 5, 346, 0, std::nullopt));
    fakes::feed(o, 1, fakes::placed_player(2002, "Inimigo", 7, 5000, 0, 12345));
    fakes::feed(o, 1, player(2003, "Sem lado", 40));
    o.frame();
    o.app->language = model::lang_en;
    auto c = paint(*o.app, Panel::personagens);
    const std::pair<const char*, Colour> coloured[] = {{"Characters", kPanelWhite}, {"Eu", kSideColours[0]},
                                                       {"Aliada", kSideColours[1]},  {"Inimigo", kSideColours[2]},
                                                       {"Sem lado", kSideColours[3]}, {"Name", kPanelGrey}};
    for (const auto& [text, colour] : coloured) {
        const DrawOp* op = c.find_text(text);
        ASSERT_NE(op, nullptr) << text;
        EXPECT_EQ(op->colour, colour) << text;
    }
    EXPECT_NE(c.find_text("3.5 m"), nullptr);   // 3.46 m in English
    EXPECT_NE(c.find_text("12.3K"), nullptr);   // combat power
    EXPECT_NE(c.find_text("—"), nullptr);       // no combat power
    EXPECT_NE(c.find_text("250"), nullptr);     // item points

    // The three filter labels stay clickable while locked: one rectangle
    // around them, in the window's points.
    const auto& interactive = o.app->window(Panel::personagens).interactive;
    ASSERT_EQ(interactive.size(), 1u);
    const auto sel = c.of(DrawOp::Kind::Selectable);
    ASSERT_EQ(sel.size(), 3u);
    EXPECT_EQ(sel[0]->text, "All 3");
    EXPECT_TRUE(sel[0]->selected);
    // The rectangle runs from the first label's left to the last label's right, both shifted 8
    // points.
    EXPECT_FLOAT_EQ(interactive[0].min_x, sel[0]->rect.min_x + 8);
    EXPECT_FLOAT_EQ(interactive[0].max_x, sel[2]->rect.max_x + 8);

    // A click on "Enemies" already shows in this frame's grid.
    o.app->window(Panel::personagens).interactive.clear();
    const Vec2 at{(sel[2]->rect.min_x + sel[2]->rect.max_x) / 2, (sel[2]->rect.min_y + sel[2]->rect.max_y) / 2};
    // The click hits the centre of the "Enemies" label found in the previous paint.
    c = paint(*o.app, Panel::personagens, 1.0f, at);
    EXPECT_EQ(o.app->filter, model::CharacterFilter::enemies);
    EXPECT_NE(c.find_text("Inimigo"), nullptr);
    EXPECT_EQ(c.find_text("Aliada"), nullptr);
    // Only Inimigo remains; the ally and the player without a side are filtered out.
    EXPECT_EQ(c.find_text("Sem lado"), nullptr);

    // Stale own position: distances in grey after "~", names keep their colour.
    o.clock.advance(std::chrono::seconds(16));
    o.frame();
    o.app->filter = model::CharacterFilter::all;
    c = paint(*o.app, Panel::personagens);
    const DrawOp* distance = c.find_text("~3.5 m");
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->colour, kPanelGrey);
    const DrawOp* ally = c.find_text("Aliada");
    ASSERT_NE(ally, nullptr);
    EXPECT_EQ(ally->colour, kSideColours[1]);
}

TEST(CharactersPanel, NothingKnownShowsTheWaitingText) {
    FakeOverlay o;
    o.frame();
    const auto c = paint(*o.app, Panel::personagens);
    const DrawOp* waiting = c.find_text("aguardando perfil");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->colour, kPanelGrey);
    EXPECT_NE(c.find_text("Todos 0"), nullptr);
    // With no rows the column header is not drawn.
    EXPECT_EQ(c.find_text("Nome"), nullptr);
}

TEST(PetsPanel, StatesSwitchGridAndFooter) {
    FakeOverlay o;
    o.app->pets = std::string("catálogo de mascotes embutido inválido: x");
    auto c = paint(*o.app, Panel::mascotes);
    // A failed catalog draws its message as the only text and the first op, in the failure colour.
    ASSERT_EQ(c.texts(), (std::vector<std::string>{"catálogo de mascotes embutido inválido: x"}));
    EXPECT_EQ(c.ops[0].colour, kCatalogFailure);

    FakeOverlay w;
    w.frame();
    c = paint(*w.app, Panel::mascotes);
    // While waiting there is no footer link, but the two view-switch selectables are still drawn;
    // the panel is 440 points wide.
    EXPECT_NE(c.find_text("aguardando a coleção"), nullptr);
    EXPECT_EQ(c.of(DrawOp::Kind::Link).size(), 0u);  // no footer
    EXPECT_EQ(c.of(DrawOp::Kind::Selectable).size(), 2u);
    ASSERT_TRUE(c.extent_size);
    EXPECT_FLOAT_EQ(c.extent_size->x, 440);

    FakeOverlay p;
    fakes::on_pelora(p);
    p.app->pets_view = 1;
    std::vector<std::string> opened;
    PanelResources res;
    res.site_name = "Varodex";
    // The resources give the footer link's label and URL, and a callback that records opened links
    // instead of opening them.
    res.pets_page = "https://varodex.invalid/pt_BR/varo-2/pets";
    res.open_link = [&](const std::string& url) { opened.push_back(url); };
    c = paint(*p.app, Panel::mascotes, 1.0f, std::nullopt, &res);
    const DrawOp* cell = c.find_text("Lobo Cinzento ×3 · Nv. 11");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->colour, kNearGreen);
    // Its swatch: the wolf's palette colour, as on the minimap.
    const auto discs = c.of(DrawOp::Kind::FillCircle);
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0]->colour, kMobColours[0]);
    // The swatch lies left of the monster cell.
    EXPECT_LT(discs[0]->rect.max_x, cell->rect.min_x);
    EXPECT_NE(c.find_text("—"), nullptr);  // pet level 0
    const DrawOp* link = c.find_text("Varodex");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->kind, DrawOp::Kind::Link);
    // Drawing the link does not open it.
    EXPECT_TRUE(opened.empty());
    // The view switch stays clickable; the footer link does not.
    ASSERT_EQ(p.app->window(Panel::mascotes).interactive.size(), 1u);

    p.app->window(Panel::mascotes).interactive.clear();
    // A click just inside the link's top-left corner calls open_link once with the page URL.
    c = paint(*p.app, Panel::mascotes, 1.0f, Vec2{link->rect.min_x + 1, link->rect.min_y + 1}, &res);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://varodex.invalid/pt_BR/varo-2/pets"}));

    // The minimap view: a canvas of 440 points (660 at 150 %).
    p.app->pets_view = 0;
    for (float escala : {1.0f, 1.5f}) {
        c = paint(*p.app, Panel::mascotes, escala, std::nullopt, &res);
        const auto rects = c.of(DrawOp::Kind::FillRect);
        const auto canvas = std::find_if(rects.begin(), rects.end(),
                                         [](const DrawOp* op) { return op->colour == kMinimapCanvas; });
        ASSERT_NE(canvas, rects.end());
        EXPECT_FLOAT_EQ((*canvas)->rect.max_x - (*canvas)->rect.min_x, 440 * escala);
        ASSERT_TRUE(c.extent_size);
        EXPECT_FLOAT_EQ(c.extent_size->x, 440 * escala);
    }
}

}  // namespace
}  // namespace overlay
