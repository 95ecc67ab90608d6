#include <windows.h>

#include "console_control.hpp"
#include "support/io_error.hpp"

namespace collector {

namespace {

BOOL WINAPI ctrl_handler(DWORD type) {
    const bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    on_console_event(closing);
    return TRUE;
}

}  // namespace

void prepare_console_control() {
    // The console lines are UTF-8.
    SetConsoleOutputCP(CP_UTF8);
}

support::Result<void, std::string> install_ctrl_handler() {
    if (!SetConsoleCtrlHandler(ctrl_handler, TRUE)) {
        const DWORD code = GetLastError();
        return support::err("SetConsoleCtrlHandler: " + support::IoError::from_system(static_cast<int>(code)).display());
    }
    return {};
}

}  // namespace collector
