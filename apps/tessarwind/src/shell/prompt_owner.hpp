// Which window a system prompt started now should belong to: the consent
// prompt of an elevation (the collector, an installer). Without an owner in
// front, Windows shows the prompt only as a flashing taskbar button.
#pragma once

#include <cstdint>
#include <optional>

namespace tessarwind {

// A top-level window as the choice sees it.
struct SeenWindow {
    std::uintptr_t id = 0;       // the window's handle value
    unsigned long process = 0;   // the process that owns it
};

struct PromptScene {
    std::optional<SeenWindow> foreground;  // the window in front; none when no window is
    std::optional<SeenWindow> main;        // window "main" (the browser's app window); none while absent
    bool main_visible = false;
    bool main_minimized = false;
};

// "main" when it is on screen and it, or another window of its process (the
// browser's own dialog), is in front; else none (0): a window of another
// program never owns the prompt, and with this program's own (hidden) window
// in front the prompt comes up in front without an owner.
std::uintptr_t prompt_owner(const PromptScene& scene);

}  // namespace tessarwind
