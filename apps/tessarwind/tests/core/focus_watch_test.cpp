#include "core/focus_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/commands.hpp"
#include "core/overlay_child.hpp"
#include "fakes.hpp"

namespace tessarwind {
namespace {

ForegroundWindow window(unsigned long pid, std::string title, std::string cls = "", bool game = false) {
    return ForegroundWindow{pid, std::move(title), std::move(cls), game};
}

TEST(FocusWatch, Decision) {
    const FocusOwners owners{100, 200, 300};
    struct Case {
        const char* what;
        ForegroundWindow w;
        bool outside_windows;  // GameRule::ClassAndTitle
        bool outside_linux;    // GameRule::ProcessAndTitle
    };
    const Case cases[] = {
        {"the game", window(9, "VARO2", "UnrealWindow", true), false, false},
        {"the game, blanks around the title", window(9, " \tVARO2\u3000\n", "UnrealWindow", true), false, false},
        {"more than the title", window(9, "VARO2 - x", "UnrealWindow", true), true, true},
        {"title in other case", window(9, "Varo2", "UnrealWindow", true), true, true},
        {"another class", window(9, "VARO2", "Chrome_WidgetWin_1", true), true, false},
        {"the title in another process", window(9, "VARO2", "UnrealWindow", false), false, true},
        {"an editor", window(9, "notes.txt", "Notepad"), true, true},
        {"this application", window(100, "Tessarwind"), false, false},
        {"the browser showing main", window(200, "Tessarwind"), false, false},
        {"the overlay", window(300, ""), false, false},
        {"unknown process", window(0, ""), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outside_game(c.w, GameRule::ClassAndTitle, owners), c.outside_windows) << c.what;
        EXPECT_EQ(outside_game(c.w, GameRule::ProcessAndTitle, owners), c.outside_linux) << c.what;
    }
    // Without a main-window process or an overlay, their ids are nobody's.
    EXPECT_TRUE(outside_game(window(200, "x"), GameRule::ClassAndTitle, FocusOwners{100, std::nullopt, std::nullopt}));
}

TEST(FocusWatch, PassesSendOnlyChanges) {
    testing::FakeWorld w;
    auto app = w.app();
    ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
    ASSERT_FALSE(w.spawner->children.empty()) << "no overlay was started";
    auto child = w.spawner->children[0];
    const std::string hide = "{\"cmd\":\"fora_do_jogo\",\"oculto\":true}\n";
    const std::string show = "{\"cmd\":\"fora_do_jogo\",\"oculto\":false}\n";
    auto sent = [&] { return std::exchange(child->stdin_bytes, std::string()); };
    sent();

    // Off from the start: nothing (the overlay already shows its panels).
    w.foreground->window = window(9, "editor");
    focus_watch_pass(*app);
    EXPECT_EQ(sent(), "");

    app->settings.lock()->prefs.hide_when_game_unfocused = true;
    focus_watch_pass(*app);
    EXPECT_EQ(sent(), hide);
    focus_watch_pass(*app);
    EXPECT_EQ(sent(), "");

    // Nothing in front changes nothing.
    w.foreground->window.reset();
    focus_watch_pass(*app);
    EXPECT_EQ(sent(), "");

    // The overlay's own window in front.
    w.foreground->window = window(5000, "");
    focus_watch_pass(*app);
    EXPECT_EQ(sent(), show);

    // An overlay that has ended no longer counts, even with the same id.
    child->states = {ChildState::Exited};
    w.foreground->window = window(5000, "");
    focus_watch_pass(*app);
    EXPECT_TRUE(app->fora_do_jogo.load());
    EXPECT_EQ(sent(), "");  // no running overlay: nothing written
    ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
    ASSERT_GE(w.spawner->children.size(), 2u) << "no second overlay was started";
    auto child2 = w.spawner->children[1];
    EXPECT_NE(child2->stdin_bytes.find(hide), std::string::npos);
    child2->stdin_bytes.clear();

    // The window of "main" (the browser's process on Windows).
    w.shell->window_pid = 777;
    w.foreground->window = window(777, "Tessarwind");
    focus_watch_pass(*app);
    EXPECT_EQ(child2->stdin_bytes, show);
    child2->stdin_bytes.clear();

    // Switching the preference off while hidden shows the panels once.
    w.foreground->window = window(9, "editor");
    focus_watch_pass(*app);
    EXPECT_EQ(child2->stdin_bytes, hide);
    child2->stdin_bytes.clear();
    app->settings.lock()->prefs.hide_when_game_unfocused = false;
    focus_watch_pass(*app);
    focus_watch_pass(*app);
    EXPECT_EQ(child2->stdin_bytes, show);
}

TEST(FocusWatch, ThreadPausesBeforeEachPassAndStops) {
    testing::FakeWorld w;
    auto app = w.app();
    app->settings.lock()->prefs.hide_when_game_unfocused = true;
    int passes = 0;
    w.sleeper->hook = [&] {
        if (++passes == 3) app->stop_threads = true;
    };
    focus_watch_thread(app);
    EXPECT_EQ(w.sleeper->taken(), (std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(300))));
}

TEST(FocusWatch, WithThePreferenceOffTheThreadSleepsUntilTheSettingsChange) {
    testing::FakeWorld w;
    auto app = w.app();
    std::mutex mu;
    std::condition_variable cv;
    int pauses = 0;
    w.sleeper->hook = [&] {
        std::lock_guard l(mu);
        if (++pauses == 3) app->stop_threads = true;
        cv.notify_all();
    };
    // The pauses once there are `n`, and after a while in which a polling
    // thread (whose pauses take no time here) would have made many more.
    const auto pauses_settled_at = [&](int n) {
        std::unique_lock l(mu);
        cv.wait_for(l, std::chrono::seconds(60), [&] { return pauses >= n; });
        l.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        l.lock();
        return pauses;
    };
    std::thread watcher([app] { focus_watch_thread(app); });

    // A failed save ends the steps; the watcher is stopped and waited for on
    // every way out.
    const auto steps = [&] {
        // Off: one pause and one pass, then no more polling.
        EXPECT_EQ(pauses_settled_at(1), 1);
        // A change that leaves it off: one more pass, asleep again.
        Settings s = app->settings.copy();
        s.lock_hotkey = "Ctrl+K";
        ASSERT_TRUE(save_settings_command(app, s));
        EXPECT_EQ(pauses_settled_at(2), 2);
        // Switched on: the watcher polls again (its third pause ends the test).
        s.prefs.hide_when_game_unfocused = true;
        ASSERT_TRUE(save_settings_command(app, s));
        {
            std::unique_lock l(mu);
            EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return pauses == 3; }));
        }
    };
    steps();
    app->stop_threads = true;  // a watcher still asleep (the test failed) ends too
    app->settings_changes.add();
    watcher.join();
    if (HasFatalFailure()) return;
    EXPECT_EQ(w.sleeper->taken(), std::vector<std::chrono::milliseconds>(3, kFocusWatchPeriod));
}

}  // namespace
}  // namespace tessarwind
