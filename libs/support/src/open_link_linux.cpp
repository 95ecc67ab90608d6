#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "support/detached_thread.hpp"
#include "support/open_link.hpp"
#include "support_os/child_spawn_linux.hpp"

namespace support {

namespace {

// How long to wait for xdg-open's answer. It usually hands the address over
// and ends at once, but it runs a good many small programs, which a loaded
// machine may take seconds over; a handler that keeps it running (a text
// browser) counts as opened, and the process is collected later.
constexpr auto kOpenWait = std::chrono::seconds(30);

std::string failed(std::string_view address, int code) {
    return "não abriu " + std::string(address) + ": código " + std::to_string(code);
}

}  // namespace

Result<void, std::string> open_link(std::string_view address) {
    if (!link_address_allowed(address)) return err("endereço recusado: " + std::string(address));

    ChildSpawn spawn;
    spawn.program = "xdg-open";
    spawn.search_path = true;
    spawn.args = {std::string(address)};
    spawn.err = ChildStream::from(STDERR_FILENO);  // its complaints go where ours go
    auto started = spawn_child(spawn);
    if (!started) return err(failed(address, 127));  // as a shell reports a missing program
    const pid_t pid = *started;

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
            // Without a thread to collect it, it stays a zombie until we end.
            (void)start_detached([pid] {
                int ignored = 0;
                waitpid(pid, &ignored, 0);
            });
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace support
