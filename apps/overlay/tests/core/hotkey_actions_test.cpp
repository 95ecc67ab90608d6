/*
 * Checks what a hotkey press does to the overlay state. run_hotkey_action locks or unlocks the
 * panels, toggles a panel, clears the meter, cycles the character filter or queues a marker. When
 * the overlay is controlado, it writes one event line for each change. MarkerQueue delivers
 * markers on its own thread through a send function and turns each failure into one text line. The
 * test log keeps both under one mutex. drain() makes the test wait for every queued delivery
 * before it checks.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/app.hpp"
#include "core/marker.hpp"
#include "meter_script.hpp"
#include "overlay_fakes.hpp"

namespace overlay {
namespace {

using fakes::FakeOverlay;

// Builds the expected painel event line, with keys in the order evento_json writes them.
std::string painel(const char* p, bool ligado, bool travado) {
    return std::string("{\"evento\":\"painel\",\"painel\":\"") + p + "\",\"ligado\":" + (ligado ? "true" : "false") +
           ",\"travado\":" + (travado ? "true" : "false") + "}";
}

// The state of the three panels before a lock press, and what it gives.
struct LockCase {
    const char* name;
    // Indexed by index_of, whose order is personagens, mascotes, dps, as the expected lines below
    // show.
    std::array<bool, 3> ligado;
    std::array<bool, 3> travado;
    bool oculto;
    bool locked_after;
};

// A press locks every panel unless each panel being looked at is already locked; in that case it
// unlocks them all. Panels looked at are the ligado ones, except when the overlay is oculto or no
// panel is on, where all three count. Row 2: personagens and dps are on and locked, so mascotes,
// off and unlocked, does not count and all three are unlocked.
TEST(HotkeyActions, OnePressLocksAllUnlessEveryPanelLookedAtIsLocked) {
    const LockCase cases[] = {
        {"personagens unlocked, dps locked, mascotes off", {true, false, true}, {false, false, true}, false, true},
        {"every shown panel locked, a hidden one unlocked", {true, false, true}, {true, false, true}, false, false},
        {"hidden overlay: all three decide", {true, false, true}, {true, false, true}, true, true},
        {"hidden overlay, all locked", {true, true, true}, {true, true, true}, true, false},
        {"nothing on: all three decide", {false, false, false}, {true, true, false}, false, true},
        {"nothing on, all locked", {false, false, false}, {true, true, true}, false, false},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // controlado is true so each change is written as an event line; the default overlay
        // writes none.
        FakeOverlay o(OverlayOptions{.rotulo = "Marcador", .controlado = true, .segundos = std::nullopt});
        for (Panel p : kPanels) {
            o.app->panel(p).ligado = c.ligado[index_of(p)];
            o.app->panel(p).travado = c.travado[index_of(p)];
            // Set first so the test can see the press clear it. In every row the press leaves each
            // window not clickable, whether the panels end up locked or unlocked.
            o.app->window(p).clickable = true;
        }
        o.app->oculto = c.oculto;
        run_hotkey_action(*o.app, HotkeyAction::Travar);
        for (Panel p : kPanels) {
            EXPECT_EQ(o.app->panel(p).travado, c.locked_after);
            EXPECT_FALSE(o.app->window(p).clickable);
        }
        // One line per panel, in panel order, with the state after the press.
        EXPECT_EQ(o.out.lines(), (std::vector<std::string>{painel("personagens", c.ligado[0], c.locked_after),
                                                           painel("mascotes", c.ligado[1], c.locked_after),
                                                           painel("dps", c.ligado[2], c.locked_after)}));
    }
}

TEST(HotkeyActions, LockRestylesKnownWindowsAndACollapsedDpsStaysClickThrough) {
    FakeOverlay o;  // alone: all shown, nothing written
    // Only these two windows get handles, so only they are restyled: personagens first, then dps.
    o.app->window(Panel::personagens).hwnd = fakes::FakeWindowSystem::kPersonagens;
    o.app->window(Panel::dps).hwnd = fakes::FakeWindowSystem::kRoot;
    o.app->dps_collapsed = true;
    run_hotkey_action(*o.app, HotkeyAction::Travar);
    // The first press locks everything, and both windows become click-through.
    EXPECT_EQ(o.windows.take_calls(), (std::vector<std::string>{"style 11 through", "style 1 through"}));
    run_hotkey_action(*o.app, HotkeyAction::Travar);
    // The unlock makes personagens clickable, but a collapsed dps stays click-through.
    EXPECT_EQ(o.windows.take_calls(), (std::vector<std::string>{"style 11 clickable", "style 1 through"}));
    o.app->dps_collapsed = false;
    run_hotkey_action(*o.app, HotkeyAction::Travar);
    run_hotkey_action(*o.app, HotkeyAction::Travar);
    const auto calls = o.windows.take_calls();
    ASSERT_FALSE(calls.empty()) << "no window restyled";
    // Once dps is no longer collapsed, the lock-then-unlock pair leaves it clickable.
    EXPECT_EQ(calls.back(), "style 1 clickable");
    EXPECT_TRUE(o.out.lines().empty());
}

TEST(HotkeyActions, PanelsResetAndFilter) {
    FakeOverlay o(OverlayOptions{.rotulo = "Marcador", .controlado = true, .segundos = std::nullopt});
    o.app->panel(Panel::mascotes).travado = true;
    // Each panel press toggles ligado and keeps travado: mascotes reports travado true. The two
    // dps presses turn it on and then off again.
    run_hotkey_action(*o.app, HotkeyAction::Personagens);
    run_hotkey_action(*o.app, HotkeyAction::Mascotes);
    run_hotkey_action(*o.app, HotkeyAction::Dps);
    run_hotkey_action(*o.app, HotkeyAction::Dps);
    // One hit makes a meter row, so the emptiness check after Zerar is not met trivially.
    o.app->meter.apply(100.0, model::script::hit(7, 900, 11010001, 500));
    ASSERT_EQ(o.app->meter.rows().size(), 1u);
    run_hotkey_action(*o.app, HotkeyAction::Zerar);
    EXPECT_TRUE(o.app->meter.rows().empty());
    // The filter starts at value 0 and steps by one on each press; the third press lands on all.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o.app->filter, static_cast<model::CharacterFilter>(i));
        run_hotkey_action(*o.app, HotkeyAction::Filtro);
    }
    EXPECT_EQ(o.app->filter, model::CharacterFilter::all);
    EXPECT_EQ(o.out.lines(), (std::vector<std::string>{painel("personagens", true, false),
                                                       painel("mascotes", true, true), painel("dps", true, false),
                                                       painel("dps", false, false), "{\"evento\":\"zerado\"}"}));
    // The windows follow in the frame's window step, not here.
    EXPECT_TRUE(o.windows.take_calls().empty());
}

// Collects what the marker thread delivers and the failure lines.
struct MarkerLog {
    // Guards every field below, because the queue's thread writes them while the test reads them.
    std::mutex mu;
    std::vector<messages::PipeMessage::Marker> sent;
    std::vector<std::string> lines;
    // When set, each delivery fails with this text instead of keeping the marker.
    std::optional<std::string> refuse;  // the delivery's failure text

    // Notes a delivered marker (with `mu` held). On the queue's thread any
    // other kind of message fails the test, never crashes the program.
    support::Result<void, std::string> keep(const messages::PipeMessage& m) {
        const auto* marker = m.get_if<messages::PipeMessage::Marker>();
        if (!marker) {
            ADD_FAILURE() << "the marker queue delivered a message of kind " << m.value.index();
            return support::err(std::string("not a marker"));
        }
        sent.push_back(*marker);
        return {};
    }
};

// The first lambda is the delivery and the second collects failure lines; both take mu. capacity
// bounds how many markers can wait in the queue.
std::shared_ptr<MarkerQueue> logged_queue(std::shared_ptr<MarkerLog> log, std::size_t capacity = 8) {
    return std::make_shared<MarkerQueue>(
        [log](const messages::PipeMessage& m) -> support::Result<void, std::string> {
            std::lock_guard lock(log->mu);
            if (log->refuse) return support::err(*log->refuse);
            return log->keep(m);
        },
        [log](std::string_view line) {
            std::lock_guard lock(log->mu);
            log->lines.emplace_back(line);
        },
        capacity);
}

TEST(HotkeyActions, EachMarkerPressReadsTheClockInTheFrameAndIsSentInOrder) {
    FakeOverlay o(OverlayOptions{.rotulo = "boss", .controlado = false, .segundos = std::nullopt});
    auto log = std::make_shared<MarkerLog>();
    auto queue = logged_queue(log);
    o.app->markers = queue;
    // Read before the presses, so both marker times must be at or after it.
    const auto before = wall_clock_unix_seconds();
    run_hotkey_action(*o.app, HotkeyAction::Marcador);
    run_hotkey_action(*o.app, HotkeyAction::Marcador);
    // Waits until both deliveries have run, so the log is complete before it is read.
    queue->drain();
    ASSERT_TRUE(before) << before.error();
    ASSERT_EQ(log->sent.size(), 2u);
    EXPECT_EQ(log->sent[0].rotulo, "boss");
    // The time is read when the press runs, and a later press never gets an earlier time.
    EXPECT_GE(log->sent[0].t, *before);
    EXPECT_GE(log->sent[1].t, log->sent[0].t);
    // A successful delivery writes no failure line, and with controlado false no event line is
    // written either.
    EXPECT_TRUE(log->lines.empty());
    EXPECT_TRUE(o.out.lines().empty());
}

TEST(MarkerQueue, FailuresBecomeOneLineEach) {
    auto log = std::make_shared<MarkerLog>();
    // Every delivery fails, so each marker must yield exactly one line and none may be recorded as
    // sent.
    log->refuse = "abrir o canal '\\\\.\\pipe\\korvanix-collector-ctl': arquivo não encontrado";
    auto queue = logged_queue(log, 2);
    queue->send("", 1.5);
    // A clock error handed to send becomes that marker's line, with no delivery attempted. The
    // empty rotulo still shows as "".
    queue->send("b", support::err(std::string("relógio do sistema antes de 1970")));
    queue->drain();
    EXPECT_EQ(log->lines,
              (std::vector<std::string>{
                  "overlay: marcador \"\" não enviado: abrir o canal '\\\\.\\pipe\\korvanix-collector-ctl': arquivo "
                  "não encontrado",
                  "overlay: marcador \"b\" não enviado: relógio do sistema antes de 1970"}));
    EXPECT_TRUE(log->sent.empty());
}

TEST(MarkerQueue, AFullQueueDropsTheMarkerWithItsLine) {
    auto log = std::make_shared<MarkerLog>();
    std::mutex gate;
    // Held until the sends are done, so delivery blocks and the capacity-1 queue fills.
    std::unique_lock hold(gate);  // the collector takes nothing while held
    auto queue = std::make_shared<MarkerQueue>(
        [&gate, log](const messages::PipeMessage& m) -> support::Result<void, std::string> {
            std::lock_guard wait(gate);
            std::lock_guard lock(log->mu);
            return log->keep(m);
        },
        [log](std::string_view line) {
            std::lock_guard lock(log->mu);
            log->lines.emplace_back(line);
        },
        1);
    // "a" is taken or queued and "b" may fill the one slot. "c" always finds the queue full.
    queue->send("a", 1.0);  // taken by the thread, waiting at the gate (or still queued)
    queue->send("b", 2.0);
    queue->send("c", 3.0);
    // Released before drain(); drain would otherwise wait on a delivery that can never finish.
    hold.unlock();
    queue->drain();
    std::lock_guard lock(log->mu);
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.back(), "overlay: marcador \"c\" não enviado: fila de marcadores cheia");
    // Each marker is either delivered or reported, never both and never neither.
    EXPECT_EQ(log->sent.size() + log->lines.size(), 3u);
    ASSERT_FALSE(log->sent.empty()) << "nothing delivered";
    EXPECT_EQ(log->sent.front().rotulo, "a");
}

TEST(MarkerClock, FileTimesBecomeUnixSeconds) {
    // The test's own expectation maps this tick count to 0 seconds.
    const auto epoch = unix_seconds_from_file_time(116444736000000000ull);
    ASSERT_TRUE(epoch) << epoch.error();
    EXPECT_DOUBLE_EQ(*epoch, 0.0);
    // Adding 17e15 ticks gives 1.7e9 seconds, so 10^7 ticks make one second, and 12345678 ticks
    // make 1.2345678 seconds.
    const auto later = unix_seconds_from_file_time(116444736000000000ull + 17'000'000'000'000'000ull + 12345678);
    ASSERT_TRUE(later) << later.error();
    EXPECT_DOUBLE_EQ(*later, 1'700'000'000.0 + 1.2345678);
    // One tick below the zero point is refused with the clock error text.
    const auto before = unix_seconds_from_file_time(116444735999999999ull);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), "relógio do sistema antes de 1970");
}

}  // namespace
}  // namespace overlay
