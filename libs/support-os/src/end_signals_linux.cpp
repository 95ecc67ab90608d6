#include "support_os/end_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace support {

namespace {

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

[[noreturn]] void end_with_default_action(int sig) {
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace

void block_end_signals() {
    signal(SIGPIPE, SIG_IGN);
    const sigset_t set = end_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Result<void, std::string> start_end_signal_thread(std::function<bool(int)> take) {
    try {
        std::thread([take = std::move(take)] {
            const sigset_t set = end_signal_set();
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0) continue;
                if (!take(sig)) end_with_default_action(sig);
            }
        }).detach();
    } catch (const std::system_error& e) {
        const sigset_t set = end_signal_set();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return err(std::string(e.what()));
    }
    return {};
}

}  // namespace support
