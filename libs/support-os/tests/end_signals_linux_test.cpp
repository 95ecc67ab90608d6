#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "support_os/end_signals.hpp"

namespace {

// Runs in a child process (the mask and the signal thread are the whole
// process's): the first end signal is taken and reported on `report`, the
// second is refused and must end the child with its own default action.
[[noreturn]] void child(int report) {
    const rlimit no_core{0, 0};  // SIGQUIT's default action would dump one
    setrlimit(RLIMIT_CORE, &no_core);
    support::block_end_signals();
    static std::atomic<int> seen{0};
    static int fd;
    fd = report;
    if (!support::start_end_signal_thread([](int sig) {
            const unsigned char b = static_cast<unsigned char>(sig);
            (void)!write(fd, &b, 1);
            return seen.fetch_add(1) == 0;
        })) {
        _exit(3);
    }
    const unsigned char ready = 0;
    (void)!write(report, &ready, 1);
    for (;;) pause();
}

// A case's child, killed and reaped on a way out that has not reaped it: a
// failed check must not leave it waiting for ever with our output open.
struct Child {
    pid_t pid;
    bool reaped = false;
    ~Child() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(EndSignals, TheFirstIsTakenAndARefusedOneEndsTheProcessWithItsDefaultAction) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            child(fds[1]);
        }
        Child running{pid};
        close(fds[1]);
        unsigned char b = 0xff;
        ASSERT_EQ(read(fds[0], &b, 1), 1);
        EXPECT_EQ(b, 0);  // the thread runs
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_EQ(read(fds[0], &b, 1), 1);
        EXPECT_EQ(b, sig);  // taken, and the child lives on
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        running.reaped = true;
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        ASSERT_EQ(read(fds[0], &b, 1), 1);
        EXPECT_EQ(b, sig);  // the second one was handed over too, then refused
        close(fds[0]);
    }
}

}  // namespace
