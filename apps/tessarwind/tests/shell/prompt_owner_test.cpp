// The owner of a consent prompt: the browser's app window when it is the one
// in front, else none.
#include "shell/prompt_owner.hpp"

#include <gtest/gtest.h>

namespace tessarwind {
namespace {

// Each scene lists the window in front, then the app window, then two flags. As the labels show, a
// false third flag means the app window is hidden to the tray and a true fourth one means it is
// minimised; either gives no owner.
TEST(PromptOwner, TheAppWindowOwnsThePromptOnlyWhenItIsInFront) {
    // A front window counts as the browser's by the app window's handle or by its known process
    // (4100), so a dialog of that process passes. Process 0 is unknown and matches nothing.
    const SeenWindow main{0x1a2b, 4100}, dialog{0x3c4d, 4100}, other_program{0x5e6f, 5200}, ours{0x7788, 3000},
        other_window_same_id{0x1a2b, 0};
    const struct {
        const char* what;
        PromptScene scene;
        std::uintptr_t owner;
    } cases[] = {
        {"the app window in front", {main, main, true, false}, main.id},
        {"the browser's dialog in front", {dialog, main, true, false}, main.id},
        {"another program in front", {other_program, main, true, false}, 0},
        {"this program's hidden window in front (the tray)", {ours, main, true, false}, 0},
        {"no window in front", {std::nullopt, main, true, false}, 0},
        {"no app window", {other_program, std::nullopt, false, false}, 0},
        {"the app window hidden to the tray", {main, main, false, false}, 0},
        {"the app window minimised", {main, main, true, true}, 0},
        {"the same handle, process unknown", {other_window_same_id, main, true, false}, main.id},
        {"an app window of unknown process, a dialog in front", {dialog, SeenWindow{0x1a2b, 0}, true, false}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(prompt_owner(c.scene), c.owner) << c.what;
}

}  // namespace
}  // namespace tessarwind
