// The overlay and the collector, as tessarwind starts them, from a caller
// that holds inheritable descriptors and ignored and blocked signals: each
// child holds its three streams alone, every signal at its default.
#include <gtest/gtest.h>

#include <cstdlib>

#include "child_report.hpp"
#include "core/child_process.hpp"
#include "core/collector_control.hpp"
#include "platform/system_services.hpp"
#include "support/path_text.hpp"
#include "temp_folder.hpp"

#ifdef KX_CHILD_REPORT_PROGRAM

namespace tessarwind {
namespace {

using kx_child_report::inherited;
using kx_child_report::LeakyCaller;
using kx_child_report::wait_report;

class Children : public ::testing::Test {
protected:
    Children() { ::setenv("KX_CHILD_REPORT", report().c_str(), 1); }
    ~Children() override { ::unsetenv("KX_CHILD_REPORT"); }
    std::filesystem::path report() const { return dir_ / "report"; }

    testing::TempFolder dir_{"children"};
};

TEST_F(Children, TheOverlayGetsItsPipesAndDefaultSignalsAlone) {
    // Made first: the spawner ignores SIGPIPE in this process for good, which
    // the caller's state below must not undo when it ends.
    auto spawner = system_child_spawner();
    support::Result<std::unique_ptr<ChildProcess>, std::string> child = support::err(std::string("not run"));
    {
        LeakyCaller caller;
        ASSERT_TRUE(caller.holds_both());
        child = spawner->spawn(KX_CHILD_REPORT_PROGRAM, {"--controlado"});
    }
    ASSERT_TRUE(child) << child.error();
    auto r = wait_report(report());
    ASSERT_TRUE(r);
    EXPECT_EQ(inherited(*r), "");
    EXPECT_EQ((*r)["args"], "--controlado");
    (*child)->terminate();
}

// Through the pkexec route, whose stand-in is the report program itself: the
// child it starts is the one that would become the collector.
TEST_F(Children, TheCollectorGetsASessionAndNothingElseOfOurs) {
    CollectorLaunch launch;
    launch.exe = dir_ / "korvanix-collector";
    launch.args = {"--pipe", "x"};
    launch.working_folder = dir_.path();
    launch.event_pipe = "\\\\.\\pipe\\tw-children-" + std::to_string(::getpid());
    support::Result<void, std::string> started = support::err(std::string("not run"));
    {
        LeakyCaller caller;
        ASSERT_TRUE(caller.holds_both());
        started = pkexec_collector_starter(KX_CHILD_REPORT_PROGRAM)->start(launch);
    }
    // The stand-in ends at once, which the starter reports as a failure.
    ASSERT_FALSE(started);
    auto r = wait_report(report());
    ASSERT_TRUE(r);
    EXPECT_EQ(inherited(*r), "");
    EXPECT_EQ((*r)["session"], "yes");
    EXPECT_EQ((*r)["args"], support::path_text(launch.exe) + " --pipe x");
}

}  // namespace
}  // namespace tessarwind

#endif
