// The collector's pipes over the platform's real endpoints (named pipes on
// Windows, Unix sockets on Linux): the behaviour every client relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "ipc_start.hpp"
#include "ipc_test_support.hpp"
#include "sample_messages.hpp"

namespace collector {
namespace {

namespace fs = std::filesystem;
using messages::GameEvent;
using collector_pipe::PipeAccess;
using messages::PipeMessage;
using messages::testing::event_message;

using testing::kHello;
using testing::next;

class IpcPipes : public ::testing::Test {
protected:
#ifndef _WIN32
    // The sockets of these tests live in a folder of their own.
    static void SetUpTestSuite() {
        runtime_ = fs::temp_directory_path() / ("kx-ipc-pipes-" + std::to_string(stamp()));
        fs::create_directories(runtime_);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(runtime_, ec);
    }
    static inline fs::path runtime_;
#endif
    static long long stamp() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
    static std::string unique_name() {
        static const long long run = stamp();
        static int n = 0;
        return std::string(collector_pipe::kPipePrefix) + "kx-test-" + std::to_string(run) + "-" + std::to_string(++n);
    }
};

std::unique_ptr<collector_pipe::PipeConnection> open_client(const std::string& name, PipeAccess access = PipeAccess::Read) {
    auto c = collector_pipe::open_pipe(name, access);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().display());
    if (!c) return nullptr;
    return std::move(*c);
}


// The limit only ends a wait for what never comes.
template <class Pred>
bool wait_until(Pred pred) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

TEST_F(IpcPipes, TwoClientsLateJoinAndLiveMessages) {
    const std::string name = unique_name();
    auto ipc = start_ipc(name, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    Publisher& pub = ipc->publisher;

    auto a = open_client(name);
    ASSERT_TRUE(a);
    EXPECT_EQ(next(*a), kHello);
    ASSERT_TRUE(wait_until([&] { return pub.client_count() == 1; }));

    const PipeMessage zone = event_message(1, GameEvent::Zone{1, 2, 3});
    const PipeMessage player = event_message(2, GameEvent::Player{9, std::string("P"), 6, 1, 1, std::nullopt, std::nullopt});
    const PipeMessage hit = event_message(3, GameEvent::Hit{1, 2, 3, 4, 0, 4, 0, {}});
    const PipeMessage state{PipeMessage::CaptureState{{messages::CaptureStatus::Capturing{{"replay x.pcap"}}}}};
    pub.publish(state);
    pub.publish(zone);
    pub.publish(player);
    pub.publish(hit);
    EXPECT_EQ(next(*a), state);
    EXPECT_EQ(next(*a), zone);
    EXPECT_EQ(next(*a), player);
    EXPECT_EQ(next(*a), hit);

    auto b = open_client(name);
    ASSERT_TRUE(b);
    EXPECT_EQ(next(*b), kHello);
    EXPECT_EQ(next(*b), state);
    EXPECT_EQ(next(*b), zone);
    EXPECT_EQ(next(*b), player);  // the hit was not retained
    ASSERT_TRUE(wait_until([&] { return pub.client_count() == 2; }));

    const PipeMessage stats{messages::Stats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    pub.publish(stats);
    EXPECT_EQ(next(*a), stats);
    EXPECT_EQ(next(*b), stats);

    // A client that leaves is dropped silently at a later publish.
    a.reset();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(wait_until([&] {
        pub.publish(hit);
        return pub.client_count() == 1;
    }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Nothing published is lost for the remaining client.
    EXPECT_EQ(next(*b), hit);
}

TEST_F(IpcPipes, ClientThatStopsReadingIsDroppedOthersKeepUp) {
    const std::string name = unique_name();
    auto ipc = start_ipc(name, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    Publisher& pub = ipc->publisher;

    auto slow = open_client(name);
    auto fast = open_client(name);
    ASSERT_TRUE(slow && fast);
    ASSERT_TRUE(wait_until([&] { return pub.client_count() == 2; }));

    std::atomic<int> received{0};
    std::atomic<bool> in_order{true};
    std::thread reader([&] {
        if (!(next(*fast) == kHello)) in_order = false;
        for (int i = 0;; ++i) {
            PipeMessage m = next(*fast);
            if (m.is<PipeMessage::Stop>()) return;  // the end of the run
            const auto* st = m.get_if<PipeMessage::CaptureState>();
            const auto* f = st ? std::get_if<messages::CaptureStatus::Failed>(&st->status.value) : nullptr;
            if (!f || f->text.substr(0, 8) != std::to_string(10000000 + i)) {
                in_order = false;
                return;
            }
            ++received;
        }
    });

    ::testing::internal::CaptureStderr();
    const std::string filler(2000, 'x');
    int sent = 0;
    int after_drop = 0;
    while (after_drop < 100 && sent < 50000) {
        // Pace on the reading client only, so that it never lags by a full queue.
        while (sent - received.load() > 1000 && in_order.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        pub.publish(PipeMessage{PipeMessage::CaptureState{{messages::CaptureStatus::Failed{std::to_string(10000000 + sent) + filler}}}});
        ++sent;
        if (pub.client_count() == 1) ++after_drop;
    }
    pub.publish(PipeMessage{PipeMessage::Stop{}});
    reader.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "coletor: app conectado não está lendo; desconectado\n");
    EXPECT_TRUE(in_order.load());
    EXPECT_EQ(received.load(), sent);
    EXPECT_EQ(pub.client_count(), 1u);

    // The dropped client, reading again, gets what was queued and then the end.
    EXPECT_EQ(next(*slow), kHello);
    int more = 0;
    for (;;) {
        auto r = messages::read_frame(*slow);
        ASSERT_TRUE(r.ok()) << r.error().display();
        if (!r->has_value()) break;
        ++more;
    }
    EXPECT_GE(more, static_cast<int>(kClientQueueCapacity));
    EXPECT_LT(more, sent);
}

TEST_F(IpcPipes, ControlPipeStopMarkersAndMalformedFrames) {
    const std::string name = unique_name();
    auto ipc = start_ipc(name, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    const std::string ctl = collector_pipe::control_pipe_name(name);

    // Two writers at once, served independently.
    auto w1 = open_client(ctl, PipeAccess::Write);
    auto w2 = open_client(ctl, PipeAccess::Write);
    ASSERT_TRUE(w1 && w2);
    ASSERT_TRUE(messages::write_frame(*w2, {PipeMessage::Marker{5.0, "segundo\t"}}).ok());
    std::optional<MarkerRequest> m;
    ASSERT_TRUE(wait_until([&] { return (m = ipc->markers.try_recv()).has_value(); }));
    EXPECT_EQ(m->rotulo, "segundo ");
    EXPECT_EQ(m->t, 5.0);
    ASSERT_TRUE(messages::write_frame(*w1, {PipeMessage::Marker{6.0, "primeiro"}}).ok());
    ASSERT_TRUE(wait_until([&] { return (m = ipc->markers.try_recv()).has_value(); }));
    EXPECT_EQ(m->rotulo, "primeiro");

    // An event on the control pipe is ignored and the connection goes on.
    ASSERT_TRUE(messages::write_frame(*w1, event_message(1, GameEvent::Despawn{1})).ok());
    EXPECT_FALSE(ipc->stop->load());

    // Malformed frames close only their own connection, without a word.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05},
        {0x0C, 0x00, 0x01, 0x00, 0x10, 0x00},
        {0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06},
    };
    for (const auto& b : bad) {
        auto w = open_client(ctl, PipeAccess::Write);
        ASSERT_TRUE(w);
        ASSERT_TRUE(messages::write_all(*w, b).ok());
        // The server reads no further on this connection: stop requests sent
        // after the bad frame are never acted on, and writing soon fails.
        EXPECT_TRUE(wait_until([&] { return !messages::write_frame(*w, {PipeMessage::Stop{}}).ok(); }));
    }
    EXPECT_FALSE(ipc->stop->load());

    ASSERT_TRUE(messages::write_frame(*w1, {PipeMessage::Stop{}}).ok());
    EXPECT_TRUE(wait_until([&] { return ipc->stop->load(); }));
    ASSERT_TRUE(messages::write_frame(*w2, {PipeMessage::Stop{}}).ok());  // changes nothing more
}

// The end of the pipes with connections of every kind held: a client that
// stopped reading (its writer blocked in a write), clients that read, idle
// control connections. stop_ipc returns with every thread joined; the
// readers get what was published, then the end.
TEST_F(IpcPipes, StopEndsEveryThreadWhileConnectionsAreHeld) {
    const std::string name = unique_name();
    auto ipc = start_ipc(name, kHello);
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();

    auto stalled = open_client(name);
    ASSERT_TRUE(stalled);
    EXPECT_EQ(next(*stalled), kHello);
    // More than any pipe buffer holds, less than its queue's bound.
    const PipeMessage bulky{PipeMessage::Marker{1.0, std::string(200, 'x')}};
    for (int i = 0; i < 4000; ++i) ipc->publisher.publish(bulky);

    std::vector<std::unique_ptr<collector_pipe::PipeConnection>> readers, control;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(open_client(name));
        ASSERT_TRUE(readers.back());
        EXPECT_EQ(next(*readers.back()), kHello);
    }
    for (int i = 0; i < 3; ++i) {
        control.push_back(open_client(collector_pipe::control_pipe_name(name), PipeAccess::Write));
        ASSERT_TRUE(control.back());
    }
    const PipeMessage last = event_message(2.0, GameEvent::Despawn{9});
    ipc->publisher.publish(last);

    stop_ipc(*ipc, std::chrono::milliseconds(200));
    EXPECT_EQ(ipc->threads->running(), 0u);
    for (auto& r : readers) {
        EXPECT_EQ(next(*r), last);
        EXPECT_EQ(next(*r), PipeMessage{PipeMessage::Stop{}});  // the end of the stream
    }
    // Nothing is served any more.
    EXPECT_FALSE(collector_pipe::open_pipe(name, PipeAccess::Read).ok());
}

// A client that finds the collector takes it as started and may ask it to
// stop at once. The start is held after the event pipe is made and before the
// control pipe is: no client finds the collector there.
TEST_F(IpcPipes, NoClientFindsTheCollectorBeforeItsControlPipe) {
    const std::string name = unique_name();
    bool held = false;
    auto ipc = start_ipc(name, kHello, [&] {
        held = true;
        EXPECT_FALSE(collector_pipe::collector_is_served(name));
#ifndef _WIN32
        // Not even the event pipe (a Windows named pipe is open from its creation).
        EXPECT_FALSE(collector_pipe::pipe_is_served(name));
        auto reader = collector_pipe::open_pipe(name, PipeAccess::Read);
        ASSERT_FALSE(reader.ok());
        EXPECT_TRUE(collector_pipe::is_pipe_absent(reader.error())) << reader.error().display();
#endif
    });
    ASSERT_TRUE(ipc.ok()) << ipc.error().display();
    EXPECT_TRUE(held);
    EXPECT_TRUE(collector_pipe::collector_is_served(name));
    auto control = open_client(collector_pipe::control_pipe_name(name), PipeAccess::Write);
    ASSERT_TRUE(control);
    ASSERT_TRUE(messages::write_frame(*control, {PipeMessage::Stop{}}).ok());
    EXPECT_TRUE(wait_until([&] { return ipc->stop->load(); }));
    stop_ipc(*ipc, std::chrono::milliseconds(0));
}

TEST_F(IpcPipes, SecondServerIsRefusedWithNameTaken) {
    const std::string name = unique_name();
    auto first = start_ipc(name, kHello);
    ASSERT_TRUE(first.ok()) << first.error().display();
    EXPECT_TRUE(collector_pipe::pipe_is_served(name));

    auto second = start_ipc(name, kHello);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, collector_pipe::PipeError::Kind::NameTaken);
    EXPECT_EQ(second.error().display(), "o pipe '" + name + "' já existe (outro processo o criou antes do coletor)");

    // The control pipe taken, the event pipe free: the error names the control
    // pipe and the event pipe is released again.
    const std::string other = unique_name();
    auto ctl = create_pipe(collector_pipe::control_pipe_name(other), true);
    ASSERT_TRUE(ctl.ok());
    auto third = start_ipc(other, kHello);
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().name, collector_pipe::control_pipe_name(other));
    EXPECT_TRUE(create_pipe(other, false).ok());
    EXPECT_FALSE(collector_pipe::pipe_is_served(unique_name()));
}

}  // namespace
}  // namespace collector
