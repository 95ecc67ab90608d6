// spawn_child and open_link against the stand-in child, from a caller that
// holds inheritable descriptors and ignored and blocked signals: the child
// holds its three streams alone and starts with every signal at its default.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "child_report.hpp"
#include "support/open_link.hpp"
#include "support_os/child_spawn_linux.hpp"

namespace support {
namespace {

namespace fs = std::filesystem;
using kx_child_report::inherited;
using kx_child_report::LeakyCaller;
using kx_child_report::wait_report;

class ChildSpawnLinux : public ::testing::Test {
protected:
    ChildSpawnLinux()
        : dir_(fs::temp_directory_path() /
               ("kx-child-spawn-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        fs::create_directories(dir_);
        ::setenv("KX_CHILD_REPORT", report().c_str(), 1);
    }
    ~ChildSpawnLinux() override {
        ::unsetenv("KX_CHILD_REPORT");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path report() const { return dir_ / "report"; }

    fs::path dir_;
};

TEST_F(ChildSpawnLinux, TheChildGetsItsStreamsAndDefaultSignalsAlone) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);  // not close-on-exec: handed over as the child's output
    const struct {
        const char* what;
        bool new_session;
        bool piped_output;
    } cases[] = {
        {"plain", false, false},
        {"own session", true, false},
        {"output to a pipe of ours", false, true},
    };
    for (const auto& c : cases) {
        fs::remove(report());
        ChildSpawn how;
        how.program = KX_CHILD_REPORT_PROGRAM;
        how.args = {"a b", "c"};
        how.new_session = c.new_session;
        if (c.piped_output) how.out = ChildStream::from(pipe_fds[1]);
        std::optional<Result<int, int>> started;
        {
            LeakyCaller caller;
            ASSERT_TRUE(caller.holds_both());
            started.emplace(spawn_child(how));
        }
        ASSERT_TRUE(*started) << c.what << ": " << started->error();
        int status = 0;
        ASSERT_EQ(::waitpid(started->value(), &status, 0), started->value());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        auto r = wait_report(report());
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(inherited(*r), "") << c.what;
        EXPECT_EQ((*r)["session"], c.new_session ? "yes" : "no") << c.what;
        EXPECT_EQ((*r)["args"], "a b c") << c.what;
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    ChildSpawn missing;
    missing.program = dir_ / "no-such-program";
    auto failed = spawn_child(missing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ENOENT);
}

// xdg-open is found in PATH; the stand-in takes its name there.
TEST_F(ChildSpawnLinux, OpenLinkHandsXdgOpenNothingOfOurs) {
    fs::create_symlink(KX_CHILD_REPORT_PROGRAM, dir_ / "xdg-open");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (dir_.string() + ":" + old_path).c_str(), 1);
    Result<void, std::string> opened = err(std::string("not run"));
    {
        LeakyCaller caller;
        ASSERT_TRUE(caller.holds_both());
        opened = open_link("https://example.com/fd");
    }
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(opened) << opened.error();
    auto r = wait_report(report());
    ASSERT_TRUE(r);
    EXPECT_EQ(inherited(*r), "");
    EXPECT_EQ((*r)["args"], "https://example.com/fd");
}

}  // namespace
}  // namespace support
