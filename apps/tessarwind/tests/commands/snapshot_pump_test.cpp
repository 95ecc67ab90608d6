#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/snapshot_pump.hpp"
#include "fakes.hpp"

namespace tessarwind {
namespace {

using namespace tessarwind::testing;

class FakeChannel : public PageChannel {
public:
    bool send(std::string json) override {
        if (on_send) on_send();
        if (fail) return false;
        sent.push_back(std::move(json));
        return true;
    }
    std::vector<std::string> sent;
    bool fail = false;
    std::function<void()> on_send;
};

// Runs `work` on a thread of its own while this thread plays the shell's
// UI thread (the pump waits for its window questions to be answered there),
// then runs what the work left for the UI thread.
template <class Work>
auto serving_ui(FakeShell& shell, Work work) {
    auto done = std::async(std::launch::async, std::move(work));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        shell.run_ui();
        if (std::chrono::steady_clock::now() > deadline) ADD_FAILURE() << "the pump never finished";
    }
    shell.run_ui();
    return done.get();
}

// Notes the threads on which window "main" is asked about.
class ThreadNotingShell : public FakeShell {
public:
    MainWindowState main_window_state() override {
        std::lock_guard l(mu);
        asked_on.push_back(std::this_thread::get_id());
        return window;
    }
    std::vector<std::thread::id> asked_on;
};

struct Pump {
    FakeWorld w;
    AppHandle app = w.app();
    SnapshotPump pump{app};

    void window(bool exists, bool visible, bool minimized) {
        std::lock_guard l(w.shell->mu);
        w.shell->window = {exists, visible, minimized};
    }
    // One pass with the UI thread's work done during and after it.
    bool pass() {
        return serving_ui(*w.shell, [this] { return pump.pass(); });
    }
    std::vector<std::string> log() { return w.shell->take_log(); }
};

TEST(SnapshotPump, SuspendsOncePerChangeOfTheWindow) {
    Pump p;
    auto ch = std::make_shared<FakeChannel>();
    *p.app->subscriber.lock() = ch;

    p.window(true, false, false);  // started in the tray
    EXPECT_FALSE(p.pass());
    EXPECT_EQ(p.log(), std::vector<std::string>{"suspend"});
    EXPECT_FALSE(p.pass());
    EXPECT_TRUE(p.log().empty());
    EXPECT_TRUE(ch->sent.empty());

    p.window(true, true, false);  // opened: resumed, and snapshots in the same pass
    EXPECT_TRUE(p.pass());
    EXPECT_EQ(p.log(), std::vector<std::string>{"resume"});
    ASSERT_EQ(ch->sent.size(), 1u);
    EXPECT_TRUE(ch->sent[0].starts_with(R"({"capture":{"connected":false,)"));

    p.window(true, true, true);  // minimised
    EXPECT_FALSE(p.pass());
    EXPECT_EQ(p.log(), std::vector<std::string>{"suspend"});
    p.window(true, true, false);
    EXPECT_TRUE(p.pass());
    EXPECT_EQ(p.log(), std::vector<std::string>{"resume"});
    EXPECT_EQ(ch->sent.size(), 2u);
}

TEST(SnapshotPump, AWindowShownFromTheStartIsNeverSuspended) {
    Pump p;
    p.window(true, true, false);
    EXPECT_FALSE(p.pass());  // no channel yet
    EXPECT_FALSE(p.pass());
    EXPECT_TRUE(p.log().empty());
}

TEST(SnapshotPump, AMissingWindowOnlyChangesTheRememberedState) {
    Pump p;
    p.window(false, false, false);
    EXPECT_FALSE(p.pass());
    EXPECT_TRUE(p.log().empty());
    p.window(true, true, false);  // it appears shown: the change is asked for now
    EXPECT_FALSE(p.pass());
    EXPECT_EQ(p.log(), std::vector<std::string>{"resume"});
}

TEST(SnapshotPump, TheWindowIsAskedAboutOnTheUiThread) {
    FakeWorld w;
    auto shell = std::make_shared<ThreadNotingShell>();
    w.shell = shell;
    shell->window = {true, true, false};
    auto app = w.app();
    auto ch = std::make_shared<FakeChannel>();
    *app->subscriber.lock() = ch;
    SnapshotPump pump(app);
    EXPECT_TRUE(serving_ui(*shell, [&] { return pump.pass(); }));
    ASSERT_EQ(shell->asked_on.size(), 1u);
    EXPECT_EQ(shell->asked_on[0], std::this_thread::get_id());
}

TEST(SnapshotPump, ARefusedSuspensionIsPrintedAndNotRetried) {
    FakeWorld w;
    w.shell = std::make_shared<EndingShell>(1);  // the first pass's question is answered, then the loop is gone
    auto app = w.app();
    w.shell->window = {true, false, false};
    SnapshotPump pump(app);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(serving_ui(*w.shell, [&] { return pump.pass(); }));
    EXPECT_FALSE(pump.pass());  // refused question: the window reads as missing
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tessarwind: WebView: o laço de eventos terminou\n");
    EXPECT_TRUE(w.shell->take_log().empty());
}

TEST(SnapshotPump, AQuestionTheLoopNeverAnswersReadsAsNoWindow) {
    auto ch = std::make_shared<FakeChannel>();
    auto pump_on = [&](std::shared_ptr<FakeShell> shell) {
        FakeWorld w;
        w.shell = std::move(shell);
        w.shell->window = {true, true, false};
        auto app = w.app();
        *app->subscriber.lock() = ch;
        return std::make_unique<SnapshotPump>(app);
    };

    // The loop takes the question and ends without ever running it: the pass
    // still returns, although nobody plays the UI thread.
    EXPECT_FALSE(pump_on(std::make_shared<EndingShell>(1))->pass());

    // The loop throws the question away unrun.
    auto dropping = std::make_shared<FakeShell>();
    auto pump = pump_on(dropping);
    auto asked = std::async(std::launch::async, [&] { return pump->pass(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool dropped = false; !dropped && std::chrono::steady_clock::now() < deadline;) {
        std::lock_guard l(dropping->mu);
        dropped = !dropping->queued.empty();
        dropping->queued.clear();
    }
    EXPECT_FALSE(asked.get());
    EXPECT_TRUE(ch->sent.empty());
}

TEST(SnapshotPump, AFailedSendClearsOnlyTheChannelThatFailed) {
    Pump p;
    p.window(true, true, false);
    auto dead = std::make_shared<FakeChannel>();
    dead->fail = true;
    *p.app->subscriber.lock() = dead;
    EXPECT_FALSE(p.pass());
    EXPECT_EQ(p.app->subscriber.copy(), nullptr);
    EXPECT_FALSE(p.pass());  // nothing until the page subscribes again

    // The page reloads between the pump's copy of the channel and its send:
    // the new channel stays.
    auto reloaded = std::make_shared<FakeChannel>();
    auto failing = std::make_shared<FakeChannel>();
    failing->fail = true;
    failing->on_send = [&] { *p.app->subscriber.lock() = reloaded; };
    *p.app->subscriber.lock() = failing;
    EXPECT_FALSE(p.pass());
    EXPECT_EQ(p.app->subscriber.copy(), reloaded);
    EXPECT_TRUE(p.pass());
    EXPECT_EQ(reloaded->sent.size(), 1u);
}

TEST(SnapshotPump, TheThreadPausesTwoHundredMillisecondsBeforeEveryPass) {
    FakeWorld w;
    auto app = w.app();
    w.shell->window = {true, true, false};
    auto ch = std::make_shared<FakeChannel>();
    *app->subscriber.lock() = ch;
    int pauses = 0;
    w.sleeper->hook = [&] {
        if (++pauses == 5) app->stop_threads = true;
    };
    serving_ui(*w.shell, [&] { snapshot_thread(app); });
    EXPECT_EQ(w.sleeper->taken(), std::vector<std::chrono::milliseconds>(5, kSnapshotPeriod));
    EXPECT_EQ(ch->sent.size(), 4u);  // the fifth pause ends the loop
}

// Shows window "main" when the UI timer with the given number (from 1) is
// set, so that this timer's look finds it shown.
class ShowingLaterShell : public FakeShell {
public:
    explicit ShowingLaterShell(std::size_t nth) : nth_(nth) {}
    bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        FakeShell::run_on_ui_after(delay, std::move(fn));
        std::lock_guard l(mu);
        if (timers.size() == nth_) window.visible = true;
        return true;
    }

private:
    std::size_t nth_;
};

TEST(SnapshotPump, WhileTheWindowIsHiddenTheLooksAreUiTimersAndTheThreadSleeps) {
    FakeWorld w;
    auto shell = std::make_shared<ShowingLaterShell>(5);
    w.shell = shell;
    shell->window = {true, false, false};  // hidden in the tray
    auto app = w.app();
    auto ch = std::make_shared<FakeChannel>();
    *app->subscriber.lock() = ch;
    int pauses = 0;
    w.sleeper->hook = [&] {
        if (++pauses == 2) app->stop_threads = true;
    };
    serving_ui(*shell, [&] { snapshot_thread(app); });
    // A pause before the first pass (hidden: suspended), five looks of 200 ms
    // on the UI thread and no pause meanwhile, then at once the pass that
    // resumes the page and sends; the pause after it ends the loop.
    EXPECT_EQ(w.sleeper->taken(), std::vector<std::chrono::milliseconds>(2, kSnapshotPeriod));
    EXPECT_EQ(shell->timers, std::vector<std::chrono::milliseconds>(5, kSnapshotPeriod));
    EXPECT_EQ(shell->take_log(), (std::vector<std::string>{"suspend", "resume"}));
    EXPECT_EQ(ch->sent.size(), 1u);
}

TEST(SnapshotPump, AHiddenPumpWhoseLookIsDroppedOrRefusedPausesAsBefore) {
    // Refused: the loop took the first pass's question and then ended.
    {
        FakeWorld w;
        w.shell = std::make_shared<EndingShell>(2);  // the question and the suspension
        auto app = w.app();
        w.shell->window = {true, false, false};
        int pauses = 0;
        w.sleeper->hook = [&] {
            if (++pauses == 3) app->stop_threads = true;
        };
        serving_ui(*w.shell, [&] { snapshot_thread(app); });
        EXPECT_EQ(w.sleeper->taken(), std::vector<std::chrono::milliseconds>(3, kSnapshotPeriod));
        EXPECT_TRUE(w.shell->timers.empty());
    }
    // Dropped unrun (the loop ended with the look pending).
    {
        FakeWorld w;
        auto app = w.app();
        w.shell->window = {true, false, false};
        std::atomic<int> pauses{0};
        w.sleeper->hook = [&] {
            if (++pauses == 2) app->stop_threads = true;
        };
        auto pumping = std::async(std::launch::async, [&] { snapshot_thread(app); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto drop_the_look = [&] {
            for (;;) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no look was set";
                // Taken in one go with the look's timer: run_ui() could run a
                // look queued meanwhile, and each look of a hidden window queues
                // the next at once here, so it would never return.
                std::deque<std::function<void()>> queued;
                bool look_set = false;
                {
                    std::lock_guard l(w.shell->mu);
                    look_set = !w.shell->timers.empty();
                    queued = std::move(w.shell->queued);
                    w.shell->queued.clear();
                }
                if (look_set) break;  // the look among them is thrown away
                for (auto& fn : queued) fn();  // the first pass's question
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        drop_the_look();
        if (::testing::Test::HasFatalFailure()) {
            // The pump may be waiting for a question nobody answers now, and
            // the future waits for the pump on the way out: stop it, and
            // throw away whatever it queues until it has ended.
            app->stop_threads = true;
            while (pumping.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
                   std::chrono::steady_clock::now() < deadline + std::chrono::seconds(60)) {
                std::deque<std::function<void()>> dropped;
                std::lock_guard l(w.shell->mu);
                dropped.swap(w.shell->queued);
            }
            return;
        }
        EXPECT_EQ(pumping.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(pauses.load(), 2);
    }
}

}  // namespace
}  // namespace tessarwind
