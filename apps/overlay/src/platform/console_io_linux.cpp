#include <cerrno>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "core/console_io.hpp"
#include "core/end_request.hpp"
#include "platform/console.hpp"
#include "support_os/end_signals.hpp"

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

class SystemIo final : public ProcessIo {
public:
    void write(ConsoleStream stream, std::string_view bytes) override {
        const int fd = stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // closed or broken: the rest is dropped
            done += static_cast<std::size_t>(n);
        }
    }
    std::unique_ptr<support::ByteSource> standard_input() override { return std::make_unique<StdinSource>(); }
    support::Result<double, std::string> wall_clock_unix_seconds() override {
        timespec ts{};
        if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) {
            return support::err(std::string("relógio do sistema antes de 1970"));
        }
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
};

}  // namespace

void prepare_console() {
    static auto* io = new SystemIo;  // never destroyed: threads may write while the process exits
    lend_process_io(*io);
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

}  // namespace overlay
