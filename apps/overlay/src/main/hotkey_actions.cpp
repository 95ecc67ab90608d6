// The shortcut actions. Until the platform layer brings its hotkey thread no
// shortcut can fire, so nothing arrives here yet.
#include "overlay/app.hpp"

namespace overlay {

void run_hotkey_action(OverlayApp& app, HotkeyAction action) {
    (void)app;
    (void)action;
}

}  // namespace overlay
