// How long the page's window may take to come up, and so how long the
// launch code in its address stays good: the window's shell gives a start up
// after the first, and the page server voids a code after the second.
#pragma once

#include <chrono>

namespace tessarwind {

// The longest a start of the page's window is waited for (Edge's first
// start on a slow disk) before it is given up.
inline constexpr std::chrono::seconds kWindowStartLimit{60};

// A launch code's lifetime: the window's start, then its page's load.
inline constexpr std::chrono::seconds kLaunchCodeLifetime = kWindowStartLimit + std::chrono::seconds(30);

}  // namespace tessarwind
