#include "main/webview_suspension.hpp"

namespace tessarwind {

bool WebviewSuspension::follow(ShellServices& shell) {
    const MainWindowState w = shell.main_window_state();
    const bool shown = w.exists && w.visible && !w.minimized;
    if (shown == suspended_) {  // a change: hidden while running, or shown while suspended
        suspended_ = !shown;
        const bool suspend = suspended_;
        shell.run_on_ui([&shell, suspend] { shell.set_webview_suspended(suspend); });
    }
    return shown;
}

}  // namespace tessarwind
