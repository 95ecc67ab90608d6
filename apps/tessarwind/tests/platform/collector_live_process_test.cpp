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

TEST(CollectorLive, LinkSeesAWaitingCollectorAndItsStop) {
    const std::string pipe = "\\\\.\\pipe\\tw-live-" + std::to_string(support::process_id());
    auto live = testing::bare_live();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    CollectorLinkOptions o;
    o.pipe = pipe;
    o.stop = stop;
    std::thread link(collector_reader_thread, live, o);

    auto child = system_child_spawner()->spawn(KX_COLLECTOR_EXE, {"--pipe", pipe, "--segundos", "120"});
    ASSERT_TRUE(child.ok()) << child.error();
    const bool greeted = eventually([&] {
        auto s = live->lock();
        return s->connected && s->capture.has_value();
    });
    CollectorControl control(pipe, ProgramPaths{}, nullptr);
    if (greeted) {
        auto s = live->lock();
        // Waiting for the game, or (without the rights to capture) failed.
        EXPECT_FALSE(std::holds_alternative<messages::CaptureStatus::Capturing>(s->capture->value));
        EXPECT_TRUE(s->table_build.has_value());
    }
    EXPECT_TRUE(control.running());
    ASSERT_TRUE(control.request_stop().ok());
    EXPECT_TRUE(eventually([&] { return (*child)->state() == ChildState::Exited; }));
    EXPECT_TRUE(eventually([&] {
        auto s = live->lock();
        return !s->connected && !s->capture.has_value();
    }));
    EXPECT_FALSE(control.running());
    EXPECT_TRUE(greeted);
    if ((*child)->state() != ChildState::Exited) (*child)->terminate();
    stop->store(true);
    link.join();
}

}  // namespace
}  // namespace tessarwind

#endif  // KX_COLLECTOR_EXE
