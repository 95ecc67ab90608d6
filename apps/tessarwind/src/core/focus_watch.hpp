// The game-focus watcher: every 300 ms it decides whether the window in front
// is the game, this application (its own windows, or the browser window that
// shows "main") or the overlay, and tells the overlay to hide its panels
// while it is none of them, when the user asked for that.
//
// The game's window: on Windows the class "UnrealWindow" with the title
// "VARO2" (blanks around it trimmed); X11 has no such class names (wine and
// Proton set WM_CLASS to the executable's name or to "steam_app_N"), so on
// Linux it is a window titled "VARO2" of the game's own process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/foreground.hpp"

namespace tessarwind {

inline constexpr std::chrono::milliseconds kFocusWatchPeriod{300};
inline constexpr std::string_view kGameWindowClass = "UnrealWindow";
inline constexpr std::string_view kGameWindowTitle = "VARO2";

enum class GameRule {
    ClassAndTitle,    // Windows
    ProcessAndTitle,  // X11
};

// This platform's rule.
GameRule platform_game_rule();

bool is_game_window(const ForegroundWindow& w, GameRule rule);

// Who the window in front may belong to without counting as outside the game.
struct FocusOwners {
    unsigned long own_pid = 0;
    std::optional<unsigned long> main_window_pid;  // the process showing window "main"
    std::optional<unsigned long> overlay_pid;      // the running overlay
};

// Whether the user is outside the game with `w` in front.
bool outside_game(const ForegroundWindow& w, GameRule rule, const FocusOwners& owners);

// One pass of the watcher (without its pause). False when the preference
// is off (the panels were told to show, if hidden, and nothing is watched).
bool focus_watch_pass(App& app);

// The thread body: a pause of 300 ms, then a pass, for ever (until
// App.stop_threads is set). While the preference is off there is nothing to
// poll: after its pass the thread sleeps until the settings command changes
// the settings, then goes on with the pause.
void focus_watch_thread(AppHandle app);
// The focus watcher on a new detached thread; false when no thread could be had.
bool spawn_focus_thread(AppHandle app);

}  // namespace tessarwind
