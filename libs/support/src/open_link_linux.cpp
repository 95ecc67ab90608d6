#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/open_link.hpp"

extern char** environ;

namespace support {

namespace {

// How long to wait for xdg-open's answer. It usually hands the address over
// and ends at once; a handler that keeps it running (a text browser) counts
// as opened, and the process is collected later.
constexpr auto kOpenWait = std::chrono::seconds(10);

std::string failed(std::string_view address, int code) {
    return "não abriu " + std::string(address) + ": código " + std::to_string(code);
}

}  // namespace

Result<void, std::string> open_link(std::string_view address) {
    if (!link_address_allowed(address)) return err("endereço recusado: " + std::string(address));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The browser starts with no signal blocked and none ignored: a caller
    // may block its end signals for a signal thread, or ignore SIGPIPE, and
    // both would pass through exec.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = "xdg-open";
    std::string arg(address);
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return err(failed(address, 127));  // as a shell reports a missing program

    const auto deadline = std::chrono::steady_clock::now() + kOpenWait;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            return err(failed(address, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
        }
        if (r < 0) return {};  // collected elsewhere
        if (std::chrono::steady_clock::now() >= deadline) {
            std::thread([pid] {
                int ignored = 0;
                waitpid(pid, &ignored, 0);
            }).detach();
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace support
