// Child processes with piped standard input and output, through
// support::spawn_child: the child holds its three streams and nothing else
// (another child that kept the overlay's input open would keep it from ever
// seeing its end), and starts with every signal at its default action.
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/child_process.hpp"
#include "platform/system_services.hpp"
#include "support/path_text.hpp"
#include "support_os/child_spawn_linux.hpp"

namespace tessarwind {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one pipe end and closes it when destroyed. A read cut short by a signal (EINTR) is retried.
// A read of zero bytes, meaning every writer has closed, is passed through as the end of the data.
class FdSource final : public support::ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    ~FdSource() override { ::close(fd_); }
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        for (;;) {
            const ssize_t got = ::read(fd_, out, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return support::err(support::IoError::from_errno(errno));
        }
    }

private:
    int fd_;
};

// Holds the child's pid, our write end of its input and our read end of its output. -1 marks an
// end that is closed or handed off. Destruction closes both ends but neither waits for the child
// nor kills it.
class SpawnedChild final : public ChildProcess {
public:
    SpawnedChild(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
    ~SpawnedChild() override {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
    }

    unsigned long pid() const override { return static_cast<unsigned long>(pid_); }

    ChildState state() override {
        if (exited_) return ChildState::Exited;
        int status = 0;
        // WNOHANG makes this a poll that does not block. Once the child is reaped, a later waitpid
        // on that pid fails, so the result is cached in exited_. A waitpid error gives Unknown.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == 0) return ChildState::Running;
        if (r == pid_) {
            exited_ = true;
            return ChildState::Exited;
        }
        return ChildState::Unknown;
    }

    // in_ is non-blocking, so a full pipe returns EAGAIN and the loop waits in poll for room. The
    // deadline is fixed once, so `timeout` bounds the whole call. Example: with 500 ms and a pipe
    // that fills after 4 KiB, poll waits about 501 ms; if there is still no room, the next check
    // finds left <= 0 and fails, with the first 4 KiB already delivered.
    support::Result<void, support::IoError> write_all(std::span<const std::uint8_t> bytes,
                                                      std::chrono::milliseconds timeout) override {
        if (in_ < 0) return support::err(support::IoError::from_errno(EBADF));
        const auto deadline = Clock::now() + timeout;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            // A return of 0 is not an error here; it falls through to the same wait as EAGAIN.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return support::err(support::IoError::from_errno(errno));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return support::err(support::IoError::other(kWriteTimedOutText));
            pollfd p{in_, POLLOUT, 0};
            // left is truncated to whole milliseconds, and the extra millisecond keeps poll from
            // waking just before the deadline. A poll interrupted by a signal loops back to the
            // deadline check.
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
                return support::err(support::IoError::from_errno(errno));
        }
        return {};
    }

    void terminate() override {
        if (exited_) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exited_ = true;
    }

    std::unique_ptr<support::ByteSource> take_stdout() override {
        if (out_ < 0) return nullptr;
        auto s = std::make_unique<FdSource>(out_);
        // From here on the FdSource closes the fd. Setting -1 stops the destructor from closing it
        // twice and makes a second call return null.
        out_ = -1;
        return s;
    }

private:
    pid_t pid_;
    int in_;
    int out_;
    bool exited_ = false;
};

class PosixSpawner final : public ChildSpawner {
public:
    PosixSpawner() {
        // A write to a child that has gone is an error, not a signal (for
        // this process; the child starts with SIGPIPE at its default).
        std::signal(SIGPIPE, SIG_IGN);
    }

    support::Result<std::unique_ptr<ChildProcess>, std::string> spawn(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& args) override {
        int in[2], out[2];
        // O_CLOEXEC keeps these ends out of any program this process later execs, including other
        // children; spawn_child is given the child's ends explicitly.
        if (::pipe2(in, O_CLOEXEC) != 0) return support::err(support::IoError::from_errno(errno).display());
        if (::pipe2(out, O_CLOEXEC) != 0) {
            // close may overwrite errno, so the pipe2 error is saved first.
            const int e = errno;
            ::close(in[0]);
            ::close(in[1]);
            return support::err(support::IoError::from_errno(e).display());
        }
        support::ChildSpawn how;
        how.program = program;
        how.args = args;
        how.in = support::ChildStream::from(in[0]);
        how.out = support::ChildStream::from(out[1]);
        auto started = support::spawn_child(how);
        ::close(in[0]);
        ::close(out[1]);
        if (!started) {
            ::close(in[1]);
            ::close(out[0]);
            return support::err(support::IoError::from_errno(started.error()).display());
        }
        const pid_t pid = *started;
        // Our end of its input never blocks: writes wait in poll, with a deadline.
        ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
        return std::unique_ptr<ChildProcess>(std::make_unique<SpawnedChild>(pid, in[1], out[0]));
    }
};

}  // namespace

std::shared_ptr<ChildSpawner> system_child_spawner() {
    // A function-local static is built once, with thread-safe initialisation, so SIGPIPE is set to
    // ignored only on the first call.
    static const auto s = std::make_shared<PosixSpawner>();
    return s;
}

}  // namespace tessarwind
