// The collector link and the collector's launch and stop against the real
// collector program of this build (skipped when it has not been built).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_server.hpp"
#include "core/collector_control.hpp"
#include "core/collector_link.hpp"
#include "eventually.hpp"
#include "fakes.hpp"
#include "needed_program.hpp"
#include "platform/system_services.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace tessarwind {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

fs::path binary_dir() {
    const char* d = std::getenv("KX_BINARY_DIR");
    return d ? fs::path(d) : fs::path();
}

fs::path collector_exe() { return binary_dir() / "bin" / "korvanix-collector"; }
fs::path sample() { return binary_dir() / "sample" / "sample.pcapng"; }

std::string unique_pipe(const char* tag) {
    static int n = 0;
    return "\\\\.\\pipe\\tw-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

// A process of the test, its output in a file; killed and collected at the end.
class Process {
public:
    Process(const std::vector<std::string>& argv, const fs::path& out) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Process() {
        if (pid_ > 0 && !wait_for(0s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Whether it ended within `limit` (and its exit code).
    bool wait_for(std::chrono::seconds limit) {
        if (code_) return true;
        if (pid_ <= 0) return false;  // never started (its check failed): waitpid(-1) would take any child
        const auto end = Clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    std::optional<int> code() const { return code_; }

private:
    pid_t pid_ = -1;
    std::optional<int> code_;
};

// The collector-reader thread on a pipe, stopped and joined at the end.
class Link {
public:
    Link(std::shared_ptr<SharedLive> live, std::string pipe) : stop_(std::make_shared<std::atomic<bool>>(false)) {
        CollectorLinkOptions o;
        o.pipe = std::move(pipe);
        o.stop = stop_;
        thread_ = std::thread(collector_reader_thread, std::move(live), std::move(o));
    }
    ~Link() {
        stop_->store(true);
        thread_.join();  // ends at its next open, at most a second away
    }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

bool capturing(const LiveState& s) {
    return s.capture && std::holds_alternative<messages::CaptureStatus::Capturing>(s.capture->value);
}

TEST(CollectorProcess, LinkFollowsAPacedReplayAndAStopAndANewCollector) {
    KX_NEED_PROGRAM(fs::exists(collector_exe()) && fs::exists(sample()), "the collector or the sample of this build");
    testing::TempFolder dir("collector-link");
    const std::string pipe = unique_pipe("link");
    auto live = testing::bare_live();
    Link link(live, pipe);  // before the collector: it waits for it

    Process first({collector_exe().string(), "--replay", sample().string(), "--ritmo-real", "--pipe", pipe},
                  dir / "first.out");
    ASSERT_TRUE(eventually([&] {
        auto s = live->lock();
        return s->connected && capturing(*s) && s->server.has_value() && s->meter.own_id.has_value() &&
               !s->meter.names.empty();
    })) << testing::read_text(dir / "first.out");
    {
        auto s = live->lock();
        EXPECT_TRUE(s->table_build.has_value());
        EXPECT_FALSE(s->last_error.has_value());
        EXPECT_TRUE(s->roster.name.has_value());
    }

    CollectorControl control(pipe, ProgramPaths{}, nullptr);
    EXPECT_TRUE(control.running());
    ASSERT_TRUE(control.request_stop().ok());
    ASSERT_TRUE(first.wait_for(60s));
    EXPECT_EQ(first.code(), 0);
    ASSERT_TRUE(eventually([&] {
        auto s = live->lock();
        return !s->connected && !s->capture.has_value();
    }));
    EXPECT_FALSE(control.running());
    EXPECT_FALSE(live->lock()->last_error.has_value());  // a clean end

    // A new collector on the same pipe is picked up.
    Process second({collector_exe().string(), "--replay", sample().string(), "--ritmo-real", "--pipe", pipe},
                   dir / "second.out");
    ASSERT_TRUE(eventually([&] {
        auto s = live->lock();
        return s->connected && capturing(*s);
    }));
    ASSERT_TRUE(control.request_stop().ok());
    ASSERT_TRUE(second.wait_for(60s));
}

// The pid of the process whose command line holds `needle`.
std::optional<pid_t> find_process(const std::string& needle) {
    DIR* d = ::opendir("/proc");
    if (!d) return std::nullopt;
    std::optional<pid_t> found;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f("/proc/" + name + "/cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (cmd.find(needle) != std::string::npos && cmd.find("korvanix-collector") != std::string::npos) {
            found = static_cast<pid_t>(std::stoi(name));
            break;
        }
    }
    ::closedir(d);
    return found;
}

TEST(CollectorProcess, LaunchAsRootRunsTheCollectorFromItsOwnFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    KX_NEED_PROGRAM(fs::exists(collector_exe()), "the collector of this build");
    const std::string pipe = unique_pipe("launch");
    ProgramPaths paths;
    paths.executable = collector_exe().parent_path() / "tessarwind";
    CollectorControl control(pipe, paths, system_collector_starter());
    ASSERT_TRUE(control.launch(false, 0).ok());
    EXPECT_TRUE(control.running());
    auto pid = find_process(pipe);
    ASSERT_TRUE(pid.has_value());
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/cwd", ec), collector_exe().parent_path());
    // Its own session, apart from ours.
    EXPECT_EQ(::getsid(*pid), *pid);

    // A second launch is refused while it runs.
    auto again = control.launch(false, 1);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "the capture is already open (or still closing); wait a few seconds");

    ASSERT_TRUE(control.request_stop().ok());
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(*pid)) || !find_process(pipe); }));
}

TEST(CollectorProcess, ThePkexecRoute) {
    KX_NEED_PROGRAM(fs::exists(collector_exe()), "the collector of this build");
    testing::TempFolder dir("pkexec");
    auto stand_in = [&](const char* name, const char* body) {
        const fs::path p = dir / name;
        testing::write_text(p, std::string("#!/bin/sh\n") + body + "\n");
        ::chmod(p.c_str(), 0755);
        return p;
    };
    ProgramPaths paths;
    paths.executable = collector_exe().parent_path() / "tessarwind";
    const std::string exe = support::path_text(collector_exe());
    struct Case {
        const char* what;
        const char* body;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"dialog dismissed", "exit 126", std::string("a permissão de administrador foi negada")},
        {"not authorised", "exit 127", exe + ": o pkexec não iniciou o coletor"},
        {"other failure", "exit 3", exe + ": o coletor terminou com código 3"},
        {"authorised", "exec \"$@\"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string pipe = unique_pipe("pkexec");
        CollectorControl control(pipe, paths, pkexec_collector_starter(stand_in(c.what, c.body)));
        auto r = control.launch(false, 0);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), *c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
        EXPECT_TRUE(control.running());
        ASSERT_TRUE(control.request_stop().ok());
        EXPECT_TRUE(eventually([&] { return !control.running(); }));
    }
}

// A collector on its way up that serves its event pipe but not yet its
// control pipe is not started: a stop asked now would find no control pipe.
TEST(CollectorProcess, StartedOnlyOnceBothPipesAreServed) {
    testing::TempFolder dir("started");
    const std::string pipe = unique_pipe("started");
    auto events = collector_pipe::create_pipe(pipe, false);
    ASSERT_TRUE(events.ok()) << events.error().display();
    // Stands in for pkexec and a collector held between its two pipes; it
    // ends once the test has seen the starter look at the event pipe.
    const fs::path go = dir / "go";
    const fs::path pkexec = dir / "pkexec";
    testing::write_text(pkexec, "#!/bin/sh\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\nexit 3\n");
    ::chmod(pkexec.c_str(), 0755);
    CollectorLaunch launch;
    launch.exe = collector_exe();
    launch.working_folder = dir.path();
    launch.event_pipe = pipe;
    auto starter = pkexec_collector_starter(pkexec);
    auto started = std::async(std::launch::async, [&] { return starter->start(launch); });
    auto looked = (*events)->accept_client();
    testing::write_text(go, "");
    ASSERT_TRUE(looked.ok()) << looked.error().display();
    auto r = started.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), support::path_text(launch.exe) + ": o coletor terminou com código 3");
}

// Under pkexec the collector runs as root: what it records belongs to the
// user who asked for it (PKEXEC_UID), not to root.
TEST(CollectorProcess, RecordingsUnderPkexecBelongToTheUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    KX_NEED_PROGRAM(fs::exists(collector_exe()) && fs::exists(sample()), "the collector or the sample of this build");
    testing::TempFolder dir("pkexec-recording");
    // In life a folder of the user's; here one the user may create in.
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path folder = dir / "korvanix" / "gravacoes";
    Process p({"/usr/bin/env", "PKEXEC_UID=65534", collector_exe().string(), "--replay", sample().string(), "--gravar",
               folder.string()},
              dir / "out.txt");
    ASSERT_TRUE(p.wait_for(120s));
    ASSERT_EQ(p.code(), 0) << testing::read_text(dir / "out.txt");
    auto owner = [](const fs::path& f) {
        struct stat st{};
        return ::lstat(f.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1L;
    };
    EXPECT_EQ(owner(dir.path()), 0);  // there before: left alone
    EXPECT_EQ(owner(dir / "korvanix"), 65534);
    EXPECT_EQ(owner(folder), 65534);
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_EQ(owner(e.path()), 65534) << e.path();
        ++files;
    }
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace tessarwind
