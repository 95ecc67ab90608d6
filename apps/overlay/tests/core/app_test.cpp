/*
 * Drives the overlay app frame by frame through FakeOverlay and checks the window-system calls,
 * printed lines, paints and repaint deadlines each frame produces. Scenarios are tables of Step
 * values run by run(), which applies each step's action, runs one frame and compares the calls the
 * fake window system recorded since the last take_calls. Further tests cover polling of locked
 * panels, status text from link messages, the repaint scheduler's deadlines, the shortcut list
 * handed to the hotkey thread, end requests made before the loop attaches, saving positions on
 * shutdown and the meter's summary line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "core/app.hpp"
#include "core/end_request.hpp"
#include "overlay_events.hpp"
#include "overlay_fakes.hpp"
#include "support/atomic_file.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using fakes::FakeOverlay;
using fakes::FakeWindowSystem;
using Calls = std::vector<std::string>;

// One frame of a scenario: what happens before it, the window-system calls
// the frame makes, and further checks.
struct Step {
    // The label SCOPED_TRACE shows when the step fails.
    const char* what;
    // Runs before the frame; null for a frame with no new input.
    std::function<void(FakeOverlay&)> before;
    // The exact calls, in order, the frame must make; an empty list means the frame touched no
    // window.
    Calls calls;
    // Optional extra assertions, run after the call list is compared.
    std::function<void(FakeOverlay&)> check = nullptr;
};

struct Scenario {
    const char* name;
    // kAlone or kControlled; under the controlled options the first frame hides the panels and
    // collapses the root.
    OverlayOptions options;
    // Runs once on the new FakeOverlay before the first step, to seed panels, positions or the
    // fake's monitors.
    std::function<void(FakeOverlay&)> setup;
    std::vector<Step> steps;
};

using fakes::painel_command;
// Forwards any number of arguments to painel_command; the scenarios pass from two to five.
const auto painel = [](auto... a) { return painel_command(a...); };

// Default options: the app runs alone, and on the first frame every panel is shown.
const OverlayOptions kAlone{};
// The options of the controlled scenarios: their first frame hides both panels and sizes the root
// window to 1,1.
const OverlayOptions kControlled{"Marcador", true, std::nullopt};

void run(const Scenario& sc) {
    SCOPED_TRACE(sc.name);
    FakeOverlay o(sc.options);
    // Setup runs before any frame, so what it changes shows in the first frame's calls.
    if (sc.setup) sc.setup(o);
    for (const Step& st : sc.steps) {
        // Nested under the scenario's trace, so a failure names both the scenario and the step.
        SCOPED_TRACE(st.what);
        if (st.before) st.before(o);
        o.frame();
        // Each step runs exactly one frame, and take_calls empties the fake's record, so each
        // comparison sees only that frame's calls.
        EXPECT_EQ(o.windows.take_calls(), st.calls);
        if (st.check) st.check(o);
    }
}

TEST(OverlayFrame, Scenarios) {
    const Scenario scenarios[] = {
        {"running alone: every panel shown and unlocked, no event line",
         kAlone,
         nullptr,
         {
             {"first frame", nullptr,
              {"style 1 clickable", "style 11 clickable", "show personagens 40,120", "style 12 clickable",
               "show mascotes 470,120", "root"},
              [](FakeOverlay& o) {
                  // Running alone prints no event lines.
                  EXPECT_TRUE(o.out.lines().empty());
                  for (Panel p : kPanels) EXPECT_FALSE(o.app->panel(p).travado);
                  // Each of the three shown panels is painted once on the first frame.
                  EXPECT_EQ(o.painted->painted.size(), 3u);
              }},
             {"an unavailable shortcut becomes the status line",
              [](FakeOverlay& o) {
                  // An unavailable shortcut while running alone prints nothing; it becomes the
                  // status line, unlike the controlled case below.
                  o.hotkey(HotkeyMsg{Evento{Evento::AtalhoIndisponivel{"Ctrl+Shift+O", "em_uso"}}});
              },
              {"show personagens 40,120", "show mascotes 470,120", "root"},
              [](FakeOverlay& o) {
                  // The status is built from the shortcut text; the reason em_uso does not appear
                  // in it.
                  EXPECT_EQ(o.app->status, "atalho Ctrl+Shift+O indisponível");
                  EXPECT_TRUE(o.out.lines().empty());
              }},
         }},
        {"controlled: all hidden, root collapsed on the first frame",
         kControlled,
         nullptr,
         {
             {"first frame", nullptr,
              {"style 1 clickable", "hide personagens", "hide mascotes", "click 1 through", "size dps 1,1"},
              [](FakeOverlay& o) {
                  // With no panel shown, the root window is collapsed to 1,1 and made
                  // click-through.
                  EXPECT_TRUE(o.app->dps_collapsed);
                  // A collapsed, hidden overlay paints no panel.
                  EXPECT_TRUE(o.painted->painted.empty());
              }},
             {"nothing changes: the collapsed root is left alone, nothing painted", nullptr, {}},
             {"dps switched on, scale 150: root expanded, clickable while unlocked",
              [](FakeOverlay& o) { o.command(painel(Panel::dps, true, std::nullopt, std::nullopt, 150)); },
              {"hide personagens", "hide mascotes", "click 1 clickable", "root"},
              [](FakeOverlay& o) {
                  // The scale 150 of the command becomes escala 1.5.
                  EXPECT_FLOAT_EQ(o.app->panel(Panel::dps).escala, 1.5f);
                  // ASSERT stops the check before back() could read an empty vector.
                  ASSERT_FALSE(o.painted->painted.empty()) << "nothing painted";
                  // The last paint is dps at the new scale, so the scale reaches the painter in
                  // the same frame.
                  EXPECT_EQ(o.painted->painted.back(), (std::pair{Panel::dps, 1.5f}));
              }},
             {"a shortcut refused is an event line when controlled",
              [](FakeOverlay& o) { o.hotkey(HotkeyMsg{Evento{Evento::AtalhoIndisponivel{"Ctrl+F", "repetido"}}}); },
              {"hide personagens", "hide mascotes", "root"},
              [](FakeOverlay& o) {
                  // Controlled, the refusal is printed as one JSON event line carrying atalho and
                  // motivo.
                  EXPECT_EQ(o.out.lines(), (std::vector<std::string>{
                                               R"({"evento":"atalho_indisponivel","atalho":"Ctrl+F","motivo":"repetido"})"}));
                  // The status stays unset: a refused shortcut goes to the output line, not to the
                  // status.
                  EXPECT_FALSE(o.app->status);
              }},
         }},
        {"game not in front: own windows close, root collapses; back at their last positions",
         kControlled,
         [](FakeOverlay& o) {
             // Every panel is shown by command before the first frame.
             for (Panel p : kPanels) o.command(painel(p, true));
         },
         {
             {"shown", nullptr,
              {"style 1 clickable", "style 11 clickable", "show personagens 40,120", "style 12 clickable",
               "show mascotes 470,120", "root"}},
             {"moved by the user (the window step records it)",
              [](FakeOverlay& o) {
                  // The position is set directly, at the current time, as the window step would
                  // record a drag.
                  o.app->positions.set("mascotes", {600, 300}, o.clock.now());
                  // input() marks activity so the frame repaints; the show call still uses
                  // 470,120, and 600,300 only appears once the windows are closed and reopened
                  // below.
                  o.input();
              },
              {"show personagens 40,120", "show mascotes 470,120", "root"}},
             {"fora_do_jogo true", [](FakeOverlay& o) { o.command(Command{Command::ForaDoJogo{true}}); },
              {"hide personagens", "hide mascotes", "click 1 through", "size dps 1,1"},
              [](FakeOverlay& o) { EXPECT_FALSE(o.app->window(Panel::mascotes).hwnd); }},
             {"fora_do_jogo false", [](FakeOverlay& o) { o.command(Command{Command::ForaDoJogo{false}}); },
              {"style 11 clickable", "show personagens 40,120", "style 12 clickable", "show mascotes 600,300",
               "click 1 clickable", "root"}},
         }},
        {"a root window stored off every monitor comes back to (40, 440)",
         kAlone,
         [](FakeOverlay& o) {
             // The fake reports the root's stored rectangle as off every monitor, so the first
             // frame moves it to 40,440; the second step shows the move is not repeated.
             o.windows.off_monitor[FakeWindowSystem::kRoot] = true;
             // Switched off, the other two panels only appear as hide calls.
             for (Panel p : {Panel::personagens, Panel::mascotes}) o.app->panel(p).ligado = false;
         },
         {
             {"first frame", nullptr,
              {"style 1 clickable", "pos dps 40,440", "hide personagens", "hide mascotes", "root"}},
             {"only once", nullptr, {"hide personagens", "hide mascotes", "root"}},
         }},
        {"several commands between two frames, sair among them",
         kControlled,
         nullptr,
         {
             {"one frame applies all, in order, then closes",
              [](FakeOverlay& o) {
                  // Four commands queue before one frame; Sair is third, yet the fourth is still
                  // applied in the same frame.
                  o.command(painel(Panel::personagens, true, true, 30));
                  o.command(Command{Command::Idioma{model::lang_es}});
                  o.command(Command{Command::Sair{}});
                  o.command(painel(Panel::personagens, std::nullopt, false));
              },
              {"style 1 clickable", "close", "style 11 clickable", "show personagens 40,120", "hide mascotes",
               "click 1 through", "size dps 1,1"},
              [](FakeOverlay& o) {
                  // Sair closed the windows, and the calls list shows close right after the root
                  // is styled.
                  EXPECT_TRUE(o.windows.closed);
                  EXPECT_EQ(o.app->language, model::lang_es);
                  // The language reaches the meter as well as the app.
                  EXPECT_EQ(o.app->meter.language, model::lang_es);
                  EXPECT_EQ(o.app->panel(Panel::personagens).opacidade, 30);
                  // Set by the first command, cleared by the fourth: the commands apply in order,
                  // even after Sair.
                  EXPECT_FALSE(o.app->panel(Panel::personagens).travado);
              }},
         }},
        {"travado on a collapsed dps panel keeps the root click-through",
         kControlled,
         nullptr,
         {
             {"collapsed", nullptr, {"style 1 clickable", "hide personagens", "hide mascotes", "click 1 through", "size dps 1,1"}},
             {"locked", [](FakeOverlay& o) { o.command(painel(Panel::dps, std::nullopt, true)); },
              {"style 1 through", "hide personagens", "hide mascotes"}},
             {"unlocked: still click-through while collapsed",
              [](FakeOverlay& o) { o.command(painel(Panel::dps, std::nullopt, false)); },
              {"style 1 through", "hide personagens", "hide mascotes"},
              [](FakeOverlay& o) { EXPECT_FALSE(o.app->panel(Panel::dps).travado); }},
         }},
        {"posicao_padrao of a hidden panel only changes its stored position",
         kControlled,
         [](FakeOverlay& o) { o.app->positions.set("mascotes", {900, 900}, o.clock.now()); },
         {
             {"sent back while hidden",
              [](FakeOverlay& o) { o.command(Command{Command::PosicaoPadrao{Panel::mascotes}}); },
              {"style 1 clickable", "pos mascotes 470,120", "hide personagens", "hide mascotes", "click 1 through",
               "size dps 1,1"},
              [](FakeOverlay& o) { EXPECT_EQ(o.app->positions.position("mascotes"), (Vec2{470, 120})); }},
             {"shown: opens there", [](FakeOverlay& o) { o.command(painel(Panel::mascotes, true)); },
              {"hide personagens", "style 12 clickable", "show mascotes 470,120"}},
         }},
        {"locked panels: clickable only over their controls",
         kAlone,
         [](FakeOverlay& o) {
             // One control rectangle from 10,10 to 50,30 on the personagens panel; elsewhere its
             // window stays click-through.
             o.painted->interactive[index_of(Panel::personagens)] = {Rect{10, 10, 50, 30}};
             o.app->panel(Panel::personagens).travado = true;
             o.app->panel(Panel::dps).travado = true;
             // mascotes is switched off, so only the root and personagens are styled.
             o.app->panel(Panel::mascotes).ligado = false;
         },
         {
             {"cursor unknown: stays click-through", nullptr,
              {"style 1 through", "style 11 through", "show personagens 40,120", "hide mascotes", "root"}},
             {"over the rectangle (edge included): clickable",
              [](FakeOverlay& o) { o.windows.cursor_at = Vec2{50, 30}; },
              {"show personagens 40,120", "hide mascotes", "root", "click 11 clickable"},
              [](FakeOverlay& o) {
                  // The cursor at 50,30 lies on the rectangle's far corner and counts as inside;
                  // 50.5,30 in the next step counts as outside.
                  EXPECT_TRUE(o.app->window(Panel::personagens).clickable);
                  // The dps panel has no controls: its window is never switched.
                  EXPECT_TRUE(o.windows.click_through[FakeWindowSystem::kRoot]);
              }},
             {"still over it: nothing to change, nothing painted", nullptr, {}},
             {"outside: click-through again", [](FakeOverlay& o) { o.windows.cursor_at = Vec2{50.5f, 30}; },
              {"show personagens 40,120", "hide mascotes", "root", "click 11 through"}},
         }},
    };
    // Each scenario gets its own FakeOverlay inside run, so no state carries over.
    for (const auto& sc : scenarios) run(sc);
}

// Locked panels poll every 80 ms. A poll that finds nothing new reads the
// cursor once and paints nothing; anything that can change what a panel shows
// or where its window is paints all of them.
TEST(OverlayFrame, APollThatFindsNothingNewPaintsNothing) {
    using namespace model::script;
    struct Case {
        const char* what;
        std::function<void(FakeOverlay&)> act;
        // Whether the frame after the act must paint all three panels.
        bool paints;
    };
    const Case cases[] = {
        {"nothing", [](FakeOverlay&) {}, false},
        {"80 ms later, the own position 10 s old", [](FakeOverlay& o) { o.clock.advance(10s); }, false},
        {"the cursor moves within the same control", [](FakeOverlay& o) { o.windows.cursor_at = Vec2{20, 20}; }, false},
        {"the cursor leaves the control", [](FakeOverlay& o) { o.windows.cursor_at = Vec2{300, 20}; }, true},
        {"a collector message", [](FakeOverlay& o) { fakes::feed(o, 3, fakes::position_event(self_id, 1, 1)); }, true},
        {"the link's status", [](FakeOverlay& o) { o.link(LinkMsg{LinkStatus{}}); }, true},
        {"a shortcut", [](FakeOverlay& o) { o.hotkey(HotkeyMsg{HotkeyAction::Filtro}); }, true},
        {"input in a window (the GUI loop says so)", [](FakeOverlay& o) { o.input(); }, true},
        {"the cursor unreadable (counts as outside)", [](FakeOverlay& o) { o.windows.cursor_at.reset(); }, true},
        {"the own position grows stale", [](FakeOverlay& o) { o.clock.advance(15s + 1ms); }, true},
        {"a window being dragged", [](FakeOverlay& o) { o.app->window(Panel::mascotes).dragging = true; }, true},
        {"a window lost (hidden by a shortcut)", [](FakeOverlay& o) { o.app->window(Panel::mascotes).hwnd.reset(); },
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh overlay per case, so one act cannot affect the next.
        FakeOverlay o;
        o.painted->interactive[index_of(Panel::personagens)] = {Rect{10, 10, 50, 30}};
        // All panels locked, so the app polls every 80 ms.
        for (Panel p : kPanels) o.app->panel(p).travado = true;
        // Messages 1 and 2 give the app its own profile and a position, so the age of the own
        // position matters.
        fakes::feed(o, 1, self_profile(self_id, "Eu", 5));
        fakes::feed(o, 2, fakes::position_event(self_id, 0, 0));
        o.windows.cursor_at = Vec2{30, 20};  // over the characters panel's control
        o.frame();
        // Two settling frames before the baseline, so the measured frame starts with the window
        // already clickable.
        o.frame();  // the window made clickable
        ASSERT_TRUE(o.app->window(Panel::personagens).clickable);
        // The set-up frames' calls are dropped so the no-paint check sees only the measured frame.
        o.windows.take_calls();
        const std::size_t painted = o.painted->painted.size();
        const int reads = o.windows.cursor_reads;
        // The deadline is cleared, so the one checked below is the one the measured frame sets.
        o.repaint->clear();
        // Exactly the poll interval of locked panels, so the measured frame is a due poll.
        o.clock.advance(80ms);
        k.act(o);
        o.frame();
        // A frame paints either all three panels or none.
        EXPECT_EQ(o.painted->painted.size() - painted, k.paints ? 3u : 0u);
        EXPECT_EQ(o.windows.cursor_reads - reads, 1);  // one reading of the cursor per frame
        if (!k.paints) {
            EXPECT_EQ(o.windows.take_calls(), Calls{});
            EXPECT_TRUE(o.app->window(Panel::personagens).clickable);
        }
        EXPECT_EQ(o.repaint->deadline(), o.clock.now() + 80ms);  // and polls on
    }
}

TEST(OverlayFrame, LinkMessagesSetTheStatusInTheLanguageOfTheMoment) {
    FakeOverlay o;
    using messages::PipeMessage;
    using messages::CaptureStatus;
    // Each message with the status expected after its frame; nullopt means the status is cleared.
    // Hello and Capturing clear it, while Stats, Marker and Stop leave the earlier failure in
    // place.
    const std::pair<LinkMsg, std::optional<std::string>> steps[] = {
        {LinkMsg{LinkStatus{}}, "aguardando o coletor"},
        {LinkMsg{LinkStatus{"E/S no canal: x"}}, "coletor inacessível: E/S no canal: x"},
        {LinkMsg{PipeMessage{PipeMessage::Hello{}}}, std::nullopt},
        {LinkMsg{PipeMessage{PipeMessage::CaptureState{CaptureStatus{CaptureStatus::Waiting{}}}}}, "aguardando o jogo"},
        {LinkMsg{PipeMessage{PipeMessage::CaptureState{CaptureStatus{CaptureStatus::Capturing{{"1.2.3.4:5"}}}}}},
         std::nullopt},
        {LinkMsg{PipeMessage{PipeMessage::CaptureState{CaptureStatus{CaptureStatus::Failed{"sem permissão"}}}}},
         "falha: sem permissão"},
        {LinkMsg{PipeMessage{PipeMessage::Stats{}}}, "falha: sem permissão"},
        {LinkMsg{PipeMessage{PipeMessage::Marker{1.0, "x"}}}, "falha: sem permissão"},
        {LinkMsg{PipeMessage{PipeMessage::Stop{}}}, "falha: sem permissão"},
    };
    for (const auto& [msg, status] : steps) {
        o.link(msg);
        o.frame();
        EXPECT_EQ(o.app->status, status);
    }
    // Seven of the nine messages count: the two LinkStatus entries do not.
    EXPECT_EQ(o.app->message_count, 7u);

    o.app->language = model::lang_en;
    o.link(LinkMsg{LinkStatus{}});
    o.frame();
    EXPECT_EQ(o.app->status, "waiting for the collector");
    o.app->language = model::lang_es;
    // The status text is fixed when it is set; a later language change does not translate it
    // again.
    EXPECT_EQ(o.app->status, "waiting for the collector");  // set in English, stays so
    o.link(LinkMsg{LinkStatus{"x"}});
    o.frame();
    // A new message after the switch is worded in the new language.
    EXPECT_EQ(o.app->status, "colector inaccesible: x");
}

TEST(OverlayFrame, RepaintsOnlyWhenARuleAsks) {
    FakeOverlay o(kControlled);
    o.frame();
    EXPECT_EQ(o.repaint->deadline(), std::nullopt);  // hidden, idle: nothing at all

    o.command(painel(Panel::dps, true));
    o.frame();
    // A command asks for an immediate frame: the deadline equals now.
    EXPECT_EQ(o.repaint->deadline(), o.clock.now());  // after a command
    o.repaint->clear();

    // Locks dps; the frame after clearing shows the steady 80 ms poll.
    o.command(painel(Panel::dps, std::nullopt, true));
    o.frame();
    o.repaint->clear();
    o.frame();
    EXPECT_EQ(o.repaint->deadline(), o.clock.now() + 80ms);  // a shown locked panel polls
    o.repaint->clear();

    // Hiding dps while it stays locked stops the polling.
    o.command(painel(Panel::dps, false));
    o.frame();
    o.repaint->clear();
    o.frame();
    EXPECT_EQ(o.repaint->deadline(), std::nullopt);  // locked but hidden: no polling
}

TEST(OverlayFrame, DeadlineRepaintsAtMostASecondApartThenPrintsTheSummaryOnce) {
    // A run limited to 3 s: frames are scheduled toward that end.
    FakeOverlay o(kAlone, 3s);
    o.frame();
    // With 3 s left, the next frame is capped at one second away.
    EXPECT_EQ(o.repaint->deadline(), o.clock.now() + 1s);
    o.repaint->clear();
    o.clock.advance(2500ms);
    o.frame();
    // Half a second left is less than the cap, so the deadline is the end itself.
    EXPECT_EQ(o.repaint->deadline(), o.clock.now() + 500ms);
    EXPECT_FALSE(o.windows.closed);
    o.clock.advance(500ms);
    o.frame();
    // A second frame after the end must not print the summary again: exactly one line follows.
    o.frame();
    EXPECT_TRUE(o.windows.closed);
    EXPECT_EQ(o.out.lines(),
              (std::vector<std::string>{"overlay: 0 mensagens, 0 lutas, 0 atores na luta atual, topo []"}));
}

TEST(OverlayFrame, AtalhosHandsTheNewListToTheHotkeyThread) {
    // Counts post_reregister calls instead of waking a real hotkey thread.
    struct CountingWaker : HotkeyWaker {
        int posts = 0;
        void post_reregister() override { ++posts; }
    };
    FakeOverlay o(kControlled);
    o.command(Command{Command::Atalhos{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+6"}});
    o.frame();  // no hotkey thread (id 0): the list waits, nothing posted
    // The list is still applied: its first entry becomes lock_hotkey.
    EXPECT_EQ(o.app->lock_hotkey, "Ctrl+1");
    auto waker = std::make_unique<CountingWaker>();
    auto* w = waker.get();
    o.app->hotkey_waker = std::move(waker);
    o.command(Command{Command::Atalhos{"Ctrl+A", "Ctrl+B", "Ctrl+C", "Ctrl+D", "Ctrl+E", "Ctrl+F"}});
    o.frame();
    EXPECT_EQ(w->posts, 1);
    // take() hands the list over, as the woken hotkey thread would.
    const auto list = o.app->pending_hotkeys->take();
    ASSERT_TRUE(list);
    // The six entries of the command come in order; the seventh, Filtro on Ctrl+Shift+A, is added
    // though the command names no such shortcut.
    EXPECT_EQ(*list, (std::vector<HotkeyEntry>{{HotkeyAction::Travar, "Ctrl+A"},
                                               {HotkeyAction::Zerar, "Ctrl+B"},
                                               {HotkeyAction::Marcador, "Ctrl+C"},
                                               {HotkeyAction::Personagens, "Ctrl+D"},
                                               {HotkeyAction::Mascotes, "Ctrl+E"},
                                               {HotkeyAction::Dps, "Ctrl+F"},
                                               {HotkeyAction::Filtro, "Ctrl+Shift+A"}}));
}

// A request made while the app is still being built (before the loop's
// scheduler is attached) is not lost: attaching asks for a frame at once.
TEST(EndRequest, ARequestBeforeTheLoopWakesItWhenItAttaches) {
    // The early pass requests before attach and must find a deadline at now once attached; the
    // late pass requests after attach, which sets it directly.
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "before attach" : "after attach");
        EndRequest end;
        fakes::FakeClock clock;
        // No window to wake (nullptr); the fake clock supplies now.
        auto repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
        if (early) {
            EXPECT_TRUE(end.request());
        }
        end.attach(repaint);
        // Attaching alone sets a deadline only when a request is already pending.
        EXPECT_EQ(repaint->deadline().has_value(), early);
        if (!early) {
            EXPECT_TRUE(end.request());
        }
        EXPECT_EQ(repaint->deadline(), clock.now());
        // The request stays recorded either way, whatever order attach and request came in.
        EXPECT_TRUE(end.requested());
    }
}

TEST(OverlayFrame, PositionsAreSavedWithoutAnyOtherActivity) {
    // The positions file lies in the temp directory; only the deadline is checked here.
    FakeOverlay o(kControlled, std::nullopt, PanelPositions(std::filesystem::temp_directory_path() / "kx-never" / "x" / "overlay.json"));
    o.frame();
    // A position change with no other activity must still schedule a frame.
    o.app->positions.set("dps", {1, 2}, o.clock.now());
    o.frame();
    EXPECT_EQ(o.repaint->deadline(), o.clock.now() + 500ms);  // the quiet second is tested again
}

// The loop can end (the root window closed, a signal) with a command and a
// collector message read by their threads but no frame run after them: the
// end still applies and writes them.
TEST(OverlayFrame, ShutdownAppliesWhatTheThreadsSentAfterTheLastFrame) {
    namespace fs = std::filesystem;
    std::random_device rd;
    // Two random numbers in the folder name keep concurrent runs apart; the folder is removed
    // before and after the test.
    const fs::path folder = fs::temp_directory_path() / ("kx-overlay-end-" + std::to_string(rd()) + std::to_string(rd()));
    fs::remove_all(folder);
    const fs::path file = folder / "overlay.json";
    {
        FakeOverlay o(kControlled, std::nullopt, PanelPositions(file));
        o.frame();
        // A command and a collector message queued after the last frame, with no frame run to
        // apply them.
        o.command(Command{Command::PosicaoPadrao{Panel::mascotes}});
        o.link(LinkMsg{messages::PipeMessage{messages::PipeMessage::Stats{}}});
        // shutdown applies both queued items before the positions are written.
        o.app->shutdown();
        // The Stats message was counted.
        EXPECT_EQ(o.app->message_count, 1u);
        EXPECT_EQ(o.app->positions.position("mascotes"), (Vec2{470, 120}));
    }
    // Read after the block, once the overlay has been destroyed.
    const auto saved = support::read_file(file);
    ASSERT_TRUE(saved) << file << ": " << saved.error().display();
    // The saved JSON holds mascotes at the default 470,120, in the file's indented layout.
    EXPECT_NE(saved->find("\"mascotes\": [\n      470.0,\n      120.0\n    ]"), std::string::npos) << *saved;
    fs::remove_all(folder);
}

}  // namespace
}  // namespace overlay

namespace overlay {
namespace {

TEST(OverlaySummary, TopRowsWithTheOwnMarkAndWholeDpsTiesToEven) {
    using messages::GameEvent;
    model::Meter meter;
    GameEvent::SelfProfile self;
    self.entity = 100;
    self.name = "Eu";
    self.pc_id = 5;
    // Times are in seconds: profile and spawn at 10, hits from 10 to 12.
    meter.apply(10, GameEvent{self});
    GameEvent::Spawn mob;
    mob.entity = 500;
    mob.template_id = 2'000'931;
    mob.hp = mob.extra = 100000;
    meter.apply(10, GameEvent{mob});
    // Every hit lands on entity 500 with one skill; only time, actor and damage vary.
    auto hit = [&](double t, std::uint32_t actor, std::uint32_t damage) {
        GameEvent::Hit h;
        h.actor = actor;
        h.target = 500;
        h.skill = 11'010'000;
        h.damage = damage;
        meter.apply(t, GameEvent{h});
    };
    // A two-second fight: 5 / 2 = 2.5 -> 2, 7 / 2 = 3.5 -> 4, 3 / 2 = 1.5 -> 2.
    hit(10, 100, 5);
    hit(10, 2'000'001, 7);
    hit(11, 2'000'002, 3);
    // Actor 2000003 deals 1 over two seconds, 0.5, which ties to even as 0; it counts among the 4
    // actors but is not in the top list.
    hit(12, 2'000'003, 1);
    // The own entity 100 carries the * mark, and rows run from the highest dps down.
    EXPECT_EQ(meter_summary(meter),
              "1 lutas, 4 atores na luta atual, topo [2000001: 4 dps, *100: 2 dps, 2000002: 2 dps]");
}

}  // namespace
}  // namespace overlay
