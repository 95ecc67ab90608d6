/*
 * Gives main's id as a prompt's owner only while main is shown, not minimized, and it or a window
 * of its process holds the foreground; else 0.
 */
#include "shell/prompt_owner.hpp"

namespace tessarwind {

std::uintptr_t prompt_owner(const PromptScene& scene) {
    if (!scene.main || !scene.foreground || scene.main->id == 0) return 0;
    if (!scene.main_visible || scene.main_minimized) return 0;
    const bool in_front = scene.foreground->id == scene.main->id ||
                          (scene.main->process != 0 && scene.foreground->process == scene.main->process);
    return in_front ? scene.main->id : 0;
}

}  // namespace tessarwind
