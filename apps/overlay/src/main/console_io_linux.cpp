#include <cerrno>
#include <unistd.h>

#include <mutex>

#include "console_write.hpp"
#include "overlay/console_io.hpp"
#include "overlay/end_request.hpp"
#include "support/end_signals.hpp"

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
    // Before any thread exists, so that every thread inherits the mask and
    // only the signal thread ever takes them.
    support::block_end_signals();
}

// The first end signal asks the frame loop to end (a thread like any other
// runs this, not a signal handler); another one while that clean end is still
// running means "now": the signal's default action ends the process.
void listen_for_end_requests() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto started = support::start_end_signal_thread([](int) { return process_end_request().request(); });
        if (!started) {
            write_error_line("overlay: a linha dos sinais não iniciou (" + started.error() +
                             "); um sinal encerra o overlay sem gravar o que falta");
        }
    });
}

std::unique_ptr<support::ByteSource> standard_input() { return std::make_unique<StdinSource>(); }

}  // namespace overlay
