// The collector link against the real collector of this build running live
// with no game (named pipes under the Windows build, sockets on Linux): it
// greets, reports that it waits, stops on request, and the link notices.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/collector_control.hpp"
#include "core/collector_link.hpp"
#include "eventually.hpp"
#include "fakes.hpp"
#include "platform/system_services.hpp"
#include "support/app_folders.hpp"

#ifdef KX_COLLECTOR_EXE

namespace tessarwind {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using Clock = std::chrono::steady_clock;

// The link's thread and the collector, ended on every way out of the test
// (a failed assertion too): a thread left joinable would end the whole
// test program.
struct Started {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::thread link;
    std::unique_ptr<ChildProcess> child;
    ~Started() {
        if (child && child->state() != ChildState::Exited) child->terminate();
        stop->store(true);
        if (link.joinable()) link.join();
    }
};

TEST(CollectorLive, LinkSeesAWaitingCollectorAndItsStop) {
    const std::string pipe = "\\\\.\\pipe\\tw-live-" + std::to_string(support::process_id());
    auto live = testing::bare_live();
    Started run;
    CollectorLinkOptions o;
    o.pipe = pipe;
    o.stop = run.stop;
    run.link = std::thread(collector_reader_thread, live, o);

    auto child = system_child_spawner()->spawn(KX_COLLECTOR_EXE, {"--pipe", pipe, "--segundos", "120"});
    ASSERT_TRUE(child.ok()) << child.error();
    run.child = std::move(*child);
    const bool greeted = eventually([&] {
        auto s = live->lock();
        return s->connected && s->capture.has_value();
    });
    ASSERT_TRUE(greeted) << "no greeting from the collector; it "
                         << (run.child->state() == ChildState::Exited ? "has ended" : "still runs");
    {
        auto s = live->lock();
        // Looked at again under this lock: the link clears it when the collector goes.
        ASSERT_TRUE(s->capture.has_value()) << "the collector went right after its greeting";
        // Waiting for the game, or (without the rights to capture) failed.
        EXPECT_FALSE(std::holds_alternative<messages::CaptureStatus::Capturing>(s->capture->value));
        EXPECT_TRUE(s->table_build.has_value());
    }
    CollectorControl control(pipe, ProgramPaths{}, nullptr);
    EXPECT_TRUE(control.running()) << "collector " << (run.child->state() == ChildState::Exited ? "ended" : "runs");
    auto stopped = control.request_stop();
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_TRUE(eventually([&] { return run.child->state() == ChildState::Exited; }));
    EXPECT_TRUE(eventually([&] {
        auto s = live->lock();
        return !s->connected && !s->capture.has_value();
    }));
    EXPECT_FALSE(control.running());
}

}  // namespace
}  // namespace tessarwind

#endif  // KX_COLLECTOR_EXE
