// The page of window "main" is suspended while the window is hidden or
// minimised: the snapshot thread looks every 200 ms and, on a change only,
// has the shell suspend or resume the web view on its UI thread.
#pragma once

#include "main/shell_services.hpp"

namespace tessarwind {

class WebviewSuspension {
public:
    // One look at window "main". Gives whether the window is shown (visible
    // and not minimised), for the caller's own use (snapshots go out only
    // then). The page starts running, so a window that is hidden at the first
    // look is suspended then.
    bool follow(ShellServices& shell);

    bool suspended() const { return suspended_; }

private:
    bool suspended_ = false;
};

}  // namespace tessarwind
