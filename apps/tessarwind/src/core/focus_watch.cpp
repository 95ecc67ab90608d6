/*
 * Decides, one pass at a time, whether the window in front counts as outside the game, and passes
 * the result to the overlay through `set_fora_do_jogo`. `focus_watch_thread` repeats the pass
 * after each pause. While the preference is off, it blocks on `settings_changes` instead of
 * polling.
 */
#include "core/focus_watch.hpp"

#include <thread>

#include "core/overlay_child.hpp"
#include "support/detached_thread.hpp"
#include "support/unicode.hpp"

namespace tessarwind {

GameRule platform_game_rule() {
#ifdef _WIN32
    return GameRule::ClassAndTitle;
#else
    return GameRule::ProcessAndTitle;
#endif
}

bool is_game_window(const ForegroundWindow& w, GameRule rule) {
    // Blanks are trimmed before the exact comparison, so " VARO2 " matches but "VARO2 - x" does
    // not.
    if (support::trim_unicode_white_space(w.title) != kGameWindowTitle) return false;
    return rule == GameRule::ClassAndTitle ? w.class_name == kGameWindowClass : w.game_process;
}

bool outside_game(const ForegroundWindow& w, GameRule rule, const FocusOwners& owners) {
    if (is_game_window(w, rule)) return false;
    // A pid of 0 (unknown) matches no owner, so an unknown window that is not the game counts as
    // outside.
    if (w.pid != 0 && w.pid == owners.own_pid) return false;
    if (w.pid != 0 && owners.main_window_pid && w.pid == *owners.main_window_pid) return false;
    if (w.pid != 0 && owners.overlay_pid && w.pid == *owners.overlay_pid) return false;
    return true;
}

bool focus_watch_pass(App& app) {
    // The settings lock is held only for this read.
    const bool hide = app.settings.lock()->prefs.hide_when_game_unfocused;
    if (!hide) {
        // With the preference off, the panels are told to show, and false makes the thread wait
        // for a settings change.
        set_fora_do_jogo(app, false);
        return false;
    }
    auto window = app.foreground().foreground();
    if (!window) return true;  // nothing in front: the overlay keeps its state
    FocusOwners owners;
    owners.own_pid = app.own_pid();
    owners.overlay_pid = running_overlay_pid(app);
    owners.main_window_pid = app.shell().main_window_process();
    set_fora_do_jogo(app, outside_game(*window, platform_game_rule(), owners));
    return true;
}

void focus_watch_thread(AppHandle app) {
    while (!app->stop_threads.load()) {
        app->sleeper().sleep_for(kFocusWatchPeriod);
        if (app->stop_threads.load()) return;
        // Counted before the pass reads the preference: a change made
        // meanwhile is not waited for.
        const std::uint64_t seen = app->settings_changes.count();
        // `seen` was read before the pass, so a change made during the pass ends the wait at once.
        if (!focus_watch_pass(*app)) app->settings_changes.wait_past(seen);
    }
}

bool spawn_focus_thread(AppHandle app) { return support::start_detached(focus_watch_thread, std::move(app)); }

}  // namespace tessarwind
