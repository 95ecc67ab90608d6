#include <signal.h>

#include "console_control.hpp"
#include "support_os/end_signals.hpp"

namespace collector {

void prepare_console_control() { support::block_end_signals(); }

void restore_console_control() {}

// SIGINT stands for Ctrl+C; SIGTERM, SIGHUP and SIGQUIT for the closing
// events, after which the system would end the process: when shutdown has not
// finished in time, the signal ends the process with its default action.
support::Result<void, std::string> install_ctrl_handler() {
    auto started = support::start_end_signal_thread([](int sig) {
        if (sig == SIGINT) {
            on_console_event(false);
            return true;
        }
        return on_console_event(true);
    });
    if (!started) return support::err("SetConsoleCtrlHandler: " + started.error());
    return {};
}

}  // namespace collector
