#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "console_write.hpp"
#include "overlay/console_io.hpp"
#include "overlay/end_request.hpp"

namespace overlay {

namespace {

class StdinSource final : public support::ByteSource {
public:
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, out, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            if (errno == EPIPE || errno == ECONNRESET) return std::size_t{0};
            return support::err(support::IoError::from_errno(errno));
        }
    }
};

// The signals that ask the overlay to end: Ctrl+C (SIGINT), the terminal
// going away (SIGHUP), SIGQUIT and an ordinary kill or system shut-down
// (SIGTERM).
sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

// Takes the end signals one by one. The first asks the frame loop to end
// (nothing is done while the signal is being delivered: this is a thread
// like any other). Another one while that clean end is still running means
// "now": the signal's default action ends the process.
void end_signal_thread() {
    const sigset_t set = end_signals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (process_end_request().request()) continue;
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        _exit(128 + sig);
    }
}

}  // namespace

void write_console(ConsoleStream stream, std::string_view bytes) {
    const int fd = stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // closed or broken: the rest is dropped
        done += static_cast<std::size_t>(n);
    }
}

void prepare_console() {
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked here, before any thread exists, so that every thread inherits
    // the mask and only the signal thread ever takes them.
    const sigset_t set = end_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void listen_for_end_requests() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            std::thread(end_signal_thread).detach();
        } catch (const std::system_error& e) {
            // Without the thread the signals stay blocked and pending: give
            // them back their default action instead.
            const sigset_t set = end_signals();
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            write_error_line(std::string("overlay: a linha dos sinais não iniciou (") + e.what() +
                             "); um sinal encerra o overlay sem gravar o que falta");
        }
    });
}

std::unique_ptr<support::ByteSource> standard_input() { return std::make_unique<StdinSource>(); }

}  // namespace overlay
