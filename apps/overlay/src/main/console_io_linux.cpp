#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "console_write.hpp"
#include "overlay/console_io.hpp"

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

void prepare_console() { std::signal(SIGPIPE, SIG_IGN); }

std::unique_ptr<support::ByteSource> standard_input() { return std::make_unique<StdinSource>(); }

}  // namespace overlay
