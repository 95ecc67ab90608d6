/*
 * Holds the window rules that need no window-system headers: the overlay's extended style, a
 * process-wide registry of click-through flags, and a test for a window off every monitor. The
 * registry is a list of window/flag entries behind one mutex. Window procedures read it, and the
 * style setters write it before changing a window's style.
 */
#include "platform/window_rules.hpp"

#include <algorithm>

namespace overlay {

std::uint64_t overlay_ex_style(std::uint64_t old, bool click_through) {
    // Only the low 32 bits of the old style are used; the upper bits are dropped.
    const std::uint32_t low = static_cast<std::uint32_t>(old);
    std::uint32_t v = (low & 0xF7F3FF5Fu) + 0x08080080u;
    if (click_through) v |= kExTransparent;
    return v;
}

// Adds an entry set to false when the window has none. List nodes do not move on push_back, so the
// pointer stays valid until remove drops that window.
bool* ClickThroughFlags::flag(WindowId w) {
    std::lock_guard lock(mu_);
    for (Entry& e : entries_) {
        if (e.window == w) return &e.through;
    }
    entries_.push_back({w, false});
    return &entries_.back().through;
}

bool ClickThroughFlags::set(WindowId w, bool on) {
    bool* f = flag(w);
    std::lock_guard lock(mu_);
    *f = on;
    return on;
}

// A window with no entry counts as not click-through.
bool ClickThroughFlags::get(WindowId w) { return find(w).value_or(false); }

// An empty result, unlike false, tells the window procedure that the window was never styled.
std::optional<bool> ClickThroughFlags::find(WindowId w) {
    std::lock_guard lock(mu_);
    for (const Entry& e : entries_) {
        if (e.window == w) return e.through;
    }
    return std::nullopt;
}

void ClickThroughFlags::remove(WindowId w) {
    std::lock_guard lock(mu_);
    entries_.remove_if([w](const Entry& e) { return e.window == w; });
}

std::size_t ClickThroughFlags::size() {
    std::lock_guard lock(mu_);
    return entries_.size();
}

ClickThroughFlags& ClickThroughFlags::process() {
    // Never destroyed: window procedures may run during static destruction.
    static ClickThroughFlags* flags = new ClickThroughFlags;
    return *flags;
}

bool meets_no_monitor(PixelRect window, std::span<const PixelRect> monitors) {
    const std::int64_t wx1 = window.x, wy1 = window.y;
    // Width and height count as at least 1, so an empty window is tested as a point: x = 1920, w =
    // 0 against a monitor spanning 0..1920 meets nothing, since the edges are half-open. Sums are
    // made in 64 bits, and an empty monitor list always gives true.
    const std::int64_t wx2 = wx1 + std::max(window.w, 1), wy2 = wy1 + std::max(window.h, 1);
    return std::none_of(monitors.begin(), monitors.end(), [&](const PixelRect& m) {
        const std::int64_t mx1 = m.x, my1 = m.y, mx2 = mx1 + m.w, my2 = my1 + m.h;
        return wx1 < mx2 && mx1 < wx2 && wy1 < my2 && my1 < wy2;
    });
}

}  // namespace overlay
