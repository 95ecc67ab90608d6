#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <unistd.h>

#include "overlay/console_io.hpp"
#include "overlay/evento.hpp"

namespace overlay {

namespace {

// The lock of standard output. Never destroyed: worker threads may still
// write while the process exits.
std::recursive_mutex& stdout_lock() {
    static auto* mu = new std::recursive_mutex;
    return *mu;
}

void write_fd_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // closed or broken: the rest is dropped
        done += static_cast<std::size_t>(n);
    }
}

class StdoutLines final : public LineOutput {
public:
    void write_line(std::string_view line) override {
        std::string bytes;
        bytes.reserve(line.size() + 1);
        bytes.append(line);
        bytes.push_back('\n');
        std::lock_guard lock(stdout_lock());
        write_fd_all(STDOUT_FILENO, bytes);
    }
};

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

LineOutput& standard_output() {
    static auto* out = new StdoutLines;
    return *out;
}

void prepare_console() { std::signal(SIGPIPE, SIG_IGN); }

std::unique_ptr<support::ByteSource> standard_input() { return std::make_unique<StdinSource>(); }

void write_error_line(std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\n');
    write_fd_all(STDERR_FILENO, bytes);
}

}  // namespace overlay
