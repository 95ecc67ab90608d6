#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "console_control.hpp"

namespace collector {

namespace {

sigset_t console_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// SIGINT stands for Ctrl+C; SIGTERM, SIGHUP and SIGQUIT for the closing
// events, after which the system would end the process: when shutdown has not
// finished in time, the signal is delivered again with its default action.
void signal_thread() {
    const sigset_t set = console_signals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        const bool closing = sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT;
        if (closing && !on_console_event(true)) {
            signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(sig);
            _exit(128 + sig);
        }
        if (!closing) on_console_event(false);
    }
}

}  // namespace

void prepare_console_control() {
    const sigset_t set = console_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

support::Result<void, std::string> install_ctrl_handler() {
    try {
        std::thread(signal_thread).detach();
    } catch (const std::system_error& e) {
        return support::err(std::string("SetConsoleCtrlHandler: ") + e.what());
    }
    return {};
}

}  // namespace collector
