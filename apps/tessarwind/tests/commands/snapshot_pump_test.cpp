#include <gtest/gtest.h>

#include "fakes.hpp"
#include "main/snapshot_pump.hpp"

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

struct Pump {
    FakeWorld w;
    AppHandle app = w.app();
    SnapshotPump pump{app};

    void window(bool exists, bool visible, bool minimized) {
        std::lock_guard l(w.shell->mu);
        w.shell->window = {exists, visible, minimized};
    }
    // One pass with the UI thread's work done after it.
    bool pass() {
        const bool sent = pump.pass();
        w.shell->run_ui();
        return sent;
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
    EXPECT_EQ(ch->sent.size(), 1u);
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

class EndedShell : public FakeShell {
public:
    bool run_on_ui(std::function<void()>) override { return false; }
};

TEST(SnapshotPump, ARefusedSuspensionIsPrintedAndNotRetried) {
    FakeWorld w;
    w.shell = std::make_shared<EndedShell>();
    auto app = w.app();
    w.shell->window = {true, false, false};
    SnapshotPump pump(app);
    ::testing::internal::CaptureStderr();
    pump.pass();
    pump.pass();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tessarwind: WebView: o laço de eventos terminou\n");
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
    snapshot_thread(app);
    EXPECT_EQ(w.sleeper->taken(), std::vector<std::chrono::milliseconds>(5, kSnapshotPeriod));
    EXPECT_EQ(ch->sent.size(), 4u);  // the fifth pause ends the loop
}

}  // namespace
}  // namespace tessarwind
