// The window in front, as the game-focus watcher needs it. Windows: the
// foreground window with its process, title and class name. Linux (X11): the
// root window's _NET_ACTIVE_WINDOW with _NET_WM_PID and _NET_WM_NAME (else
// WM_NAME); no X server means no foreground window.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tessarwind {

struct ForegroundWindow {
    unsigned long pid = 0;      // owning process; 0 when unknown
    std::string title;          // UTF-8, invalid units replaced by U+FFFD; empty when unreadable
    std::string class_name;     // the window class (Windows); empty elsewhere
    bool game_process = false;  // the owning process is the game's executable (Linux)
};

class ForegroundQuery {
public:
    virtual ~ForegroundQuery() = default;
    // The window in front now, or none.
    virtual std::optional<ForegroundWindow> foreground() = 0;
};

}  // namespace tessarwind
