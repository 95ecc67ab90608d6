// How a panel window is kept an overlay window, apart from the system calls:
// the extended-style rule and the process-wide list of click-through flags
// that the window procedure consults whenever a window's style changes.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <span>

#include "core/geometry.hpp"
#include "core/window_system.hpp"

namespace overlay {

inline constexpr std::uint32_t kExNoActivate = 0x08000000;
inline constexpr std::uint32_t kExLayered = 0x00080000;
inline constexpr std::uint32_t kExAppWindow = 0x00040000;
inline constexpr std::uint32_t kExToolWindow = 0x00000080;
inline constexpr std::uint32_t kExTransparent = 0x00000020;

// The extended style an overlay window gets from `old`: never activated,
// layered, a tool window (no task bar button), never an app window, and
// transparent to the mouse exactly when click_through. Only the low 32 bits
// of `old` are kept.
std::uint64_t overlay_ex_style(std::uint64_t old, bool click_through);

// The windows' click-through flags. A flag's address stays valid while its
// window's entry exists (from the window's first styling to its
// destruction). Guarded by one mutex; never held across a system call.
class ClickThroughFlags {
public:
    // The flag of `w`, created holding false on first use.
    bool* flag(WindowId w);
    // Sets the flag of `w` (creating it) and returns the value.
    bool set(WindowId w, bool on);
    // The flag's value; false when `w` has no entry.
    bool get(WindowId w);
    // The flag's value; nothing when `w` has no entry (it was never styled).
    std::optional<bool> find(WindowId w);
    // Drops every entry of `w` (its window is being destroyed).
    void remove(WindowId w);
    std::size_t size();

    // The one list of the process.
    static ClickThroughFlags& process();

private:
    struct Entry {
        WindowId window;
        bool through;
    };
    std::mutex mu_;
    std::list<Entry> entries_;  // a list: addresses survive other entries' removal
};

// A monitor's or a window's rectangle in window-system pixels.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

// True when the window shares no area with any of the monitors (it lies
// wholly off every screen).
bool meets_no_monitor(PixelRect window, std::span<const PixelRect> monitors);

}  // namespace overlay
