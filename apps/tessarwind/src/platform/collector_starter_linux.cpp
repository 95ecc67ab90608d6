// Starting the collector with the rights to capture. Root, or a collector
// program that carries the capture capability (setcap), runs it directly;
// anyone else goes through pkexec, which asks for authorisation and then
// replaces itself with the collector. The launch returns when the collector
// serves its pipes (started) or when the process ends first (refused,
// failed); after 60 s it stops waiting. The collector gets a session of its
// own, the null device as its streams, and is collected by a thread of
// ours, so it outlives the application without leaving a zombie behind.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/capability.h>
#include <sys/wait.h>
#include <unistd.h>

#include "collector_pipe/pipe_client.hpp"
#include "core/collector_control.hpp"
#include "platform/system_services.hpp"
#include "support/detached_thread.hpp"
#include "support/io_error.hpp"
#include "support/path_text.hpp"
#include "support_os/child_spawn_linux.hpp"

namespace tessarwind {

namespace {

constexpr std::chrono::seconds kStartWait{60};
constexpr std::chrono::milliseconds kLookEvery{100};

// Whether the program file carries the raw-socket capability in its permitted set.
bool has_capture_capability(const std::filesystem::path& program) {
    cap_t caps = cap_get_file(program.c_str());
    if (!caps) return false;
    cap_flag_value_t v = CAP_CLEAR;
    const bool ok = cap_get_flag(caps, CAP_NET_RAW, CAP_PERMITTED, &v) == 0 && v == CAP_SET;
    cap_free(caps);
    return ok;
}

struct ExitNote {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<int> status;  // waitpid's status once the process has ended
};

class LinuxCollectorStarter final : public CollectorStarter {
public:
    LinuxCollectorStarter(std::filesystem::path pkexec, bool always_pkexec)
        : pkexec_(std::move(pkexec)), always_pkexec_(always_pkexec) {}

    support::Result<void, std::string> start(const CollectorLaunch& launch) override {
        const std::string exe = support::path_text(launch.exe);
        const bool direct = !always_pkexec_ && (::geteuid() == 0 || has_capture_capability(launch.exe));
        // A session of its own, the null device as its streams, nothing else
        // of ours, and no signal of ours ignored or blocked.
        support::ChildSpawn how;
        how.program = direct ? launch.exe : pkexec_;
        if (!direct) how.args.push_back(launch.exe.string());
        how.args.insert(how.args.end(), launch.args.begin(), launch.args.end());
        how.working_folder = launch.working_folder;
        how.new_session = true;
        auto started = support::spawn_child(how);
        if (!started) return support::err(exe + ": " + support::IoError::from_errno(started.error()).display());
        const pid_t pid = *started;

        auto note = std::make_shared<ExitNote>();
        const bool waiting = support::start_detached([pid, note] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard l(note->mu);
            note->status = status;
            note->cv.notify_all();
        });
        if (!waiting) return support::err(exe + ": " + support::IoError::from_errno(EAGAIN).display());

        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        std::unique_lock lock(note->mu);
        for (;;) {
            if (note->status) return exit_text(exe, direct, *note->status);
            lock.unlock();
            const bool served = collector_pipe::collector_is_served(launch.event_pipe);
            lock.lock();
            if (served) return {};
            if (std::chrono::steady_clock::now() >= deadline)
                return support::err(exe + ": o coletor não abriu o canal em 60 s");
            note->cv.wait_for(lock, kLookEvery);
        }
    }

private:
    static support::Result<void, std::string> exit_text(const std::string& exe, bool direct, int status) {
        if (WIFSIGNALED(status))
            return support::err(exe + ": o coletor terminou pelo sinal " + std::to_string(WTERMSIG(status)));
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (!direct && code == 126) return support::err(std::string("a permissão de administrador foi negada"));
        if (!direct && code == 127) return support::err(exe + ": o pkexec não iniciou o coletor");
        return support::err(exe + ": o coletor terminou com código " + std::to_string(code));
    }

    std::filesystem::path pkexec_;
    bool always_pkexec_;
};

}  // namespace

std::shared_ptr<CollectorStarter> system_collector_starter(PromptOwnerSource) {
    return std::make_shared<LinuxCollectorStarter>("/usr/bin/pkexec", false);
}

std::shared_ptr<CollectorStarter> pkexec_collector_starter(std::filesystem::path pkexec) {
    return std::make_shared<LinuxCollectorStarter>(std::move(pkexec), true);
}

}  // namespace tessarwind
