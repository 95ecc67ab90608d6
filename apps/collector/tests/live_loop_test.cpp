/*
 * Tests run_live against Script, a LiveSystem whose clock is virtual: it starts at the clock's
 * epoch and moves only when the loop sleeps or when a capture's next_packet times out. This lets
 * tests of many seconds finish at once. Harness ties a Pipeline, a marker channel and IpcHandles
 * with one registered client queue to a Script, then runs run_live with a deadline of epoch plus a
 * limit. Script logs each system call and console line, and the FakeCapture and FakeSession
 * destructors log their release. The tests compare these logs, and the published messages reduced
 * to short texts, against the expected sequences.
 */
#include "live_loop.hpp"
#include "client_batches.hpp"
#include "stop_notice.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "table_samples.hpp"
#include "test_table.hpp"
#include "wire_builders.hpp"

using namespace collector;
using namespace std::chrono_literals;
using capture::CaptureError;
using capture::GameConnection;
using capture::SocketAddr;

namespace {

using Clock = std::chrono::steady_clock;

GameConnection conn(std::uint8_t last, std::uint16_t port, std::uint16_t local = 50000) {
    return {SocketAddr::v4({10, 0, 0, 9}, local), SocketAddr::v4({10, 0, 0, last}, port), 42};
}

capture::CapturedPacket to_server(std::uint16_t port) {
    static const wiretest::Bytes payload = {1, 2, 3};
    capture::CapturedPacket p;
    p.data = wiretest::ethernet_frame(
        0x0800, wiretest::ip_tcp_packet({wire::Endpoint::v4(10, 0, 0, 9, 50000), wire::Endpoint::v4(10, 0, 0, 1, port),
                                         1, 0, wire::kTcpAck, 1000, payload}));
    p.t = 5.0;
    p.link = 1;
    return p;
}

// Declared ahead because FakeCapture and FakeSession hold a reference to it, while Script's own
// methods construct them.
struct Script;

// A capture that hands out scripted outcomes; an empty script waits (timeout).
struct FakeCapture : capture::LiveCapture {
    // The Script must outlive the capture; the destructor and next_packet both use it.
    Script& s;
    std::vector<capture::CaptureSource> srcs;
    explicit FakeCapture(Script& script) : s(script) {}
    ~FakeCapture() override;
    support::Result<capture::NextPacket, CaptureError> next_packet() override;
    const std::vector<capture::CaptureSource>& sources() const override { return srcs; }
    // Fixed at 3, which is why every statistic below reads "Stats <packets> 3".
    std::uint64_t trace_errors() const override { return 3; }
    void wake() override;
    // Non-null leftovers are what make the next open_capture log "open (taking over)".
    std::unique_ptr<capture::CaptureLeftovers> hand_over() override {
        return std::make_unique<capture::CaptureLeftovers>();
    }
};

struct FakeSession : capture::CaptureSession {
    Script& s;
    explicit FakeSession(Script& script) : s(script) {}
    ~FakeSession() override;
};

struct Script : LiveSystem {
    // The run's deadline is compared against this clock, so Harness::run sets it to epoch plus the
    // limit.
    Clock::time_point clock{};
    // Discovery results by call; the last one repeats.
    std::deque<std::vector<GameConnection>> discoveries;
    // Per capture: at time offsets, packets (false: the source ends).
    std::deque<std::pair<Clock::duration, bool>> events;
    std::optional<CaptureError> start_error;
    int open_failures = 0;
    std::vector<std::string> log;  // system calls and console lines
    std::vector<std::uint16_t> last_ports;
    Clock::time_point capture_start{};
    std::function<void()> on_tick;  // run each time the capture waits

    // Needs at least one entry, because front() is read without a check. The last entry is never
    // popped, so it answers every later call.
    support::Result<std::vector<GameConnection>, CaptureError> find_game_connections() override {
        log.push_back("discover");
        auto r = discoveries.front();
        if (discoveries.size() > 1) discoveries.pop_front();
        return r;
    }
    // While start_error is set, every start fails, and each retry fails the same way.
    support::Result<std::unique_ptr<capture::CaptureSession>, CaptureError> start_session(
        const std::vector<std::uint16_t>& ports) override {
        log.push_back("start");
        last_ports = ports;
        if (start_error) return support::err(*start_error);
        return std::unique_ptr<capture::CaptureSession>(new FakeSession(*this));
    }
    // Each call consumes one of open_failures before any open succeeds. A successful open resets
    // capture_start, so event offsets count from that capture's opening.
    support::Result<std::unique_ptr<capture::LiveCapture>, CaptureError> open_capture(
        const std::vector<std::uint16_t>&, std::chrono::milliseconds timeout,
        std::unique_ptr<capture::CaptureLeftovers> leftovers) override {
        EXPECT_EQ(timeout, kLiveReceiveTimeout);
        log.push_back(leftovers ? "open (taking over)" : "open");
        if (open_failures > 0) {
            --open_failures;
            return support::err(CaptureError{CaptureError::Os{"OpenTraceW", 1}});
        }
        capture_start = clock;
        return std::unique_ptr<capture::LiveCapture>(new FakeCapture(*this));
    }
    Clock::time_point now() override { return clock; }
    // Ignores the wake predicate and advances the virtual clock by the full duration, so no real
    // time passes.
    void sleep(std::chrono::milliseconds d, const std::function<bool()>&) override {
        log.push_back("sleep " + std::to_string(d.count()));
        clock += d;
    }
    double unix_time() override { return 1234.5; }
    void out_line(std::string_view line) override { log.push_back("out " + std::string(line)); }
    void err_line(std::string_view line) override { log.push_back("err " + std::string(line)); }
};

FakeCapture::~FakeCapture() { s.log.push_back("close capture"); }
void FakeCapture::wake() { s.log.push_back("wake"); }
FakeSession::~FakeSession() { s.log.push_back("stop session"); }

// on_tick runs first, so a callback sees the clock before this call advances it. The front event
// fires once the time since the open reaches its offset. Otherwise the call reports a timeout that
// costs 250 ms, so waiting callbacks fire on a 250 ms grid.
support::Result<capture::NextPacket, CaptureError> FakeCapture::next_packet() {
    if (s.on_tick) s.on_tick();
    if (!s.events.empty() && s.clock - s.capture_start >= s.events.front().first) {
        const bool packet = s.events.front().second;
        s.events.pop_front();
        if (!packet) return capture::NextPacket{capture::NextKind::Ended, {}};
        // The first packet creates source 4 (media 1) with a count of 1; later packets only add to
        // that count. This gives the "placa 4 (Ethernet) 2 pacotes" line.
        srcs.empty() ? srcs.push_back({4, 1, 1}) : void(++srcs[0].count);
        return capture::NextPacket{capture::NextKind::Packet, to_server(7777)};
    }
    s.clock += 250ms;
    return capture::NextPacket{capture::NextKind::Timeout, {}};
}

// Member order matters. marker_sender is built before ipc, so make_ipc can assign to it. ipc is
// built before client, so subscribe can register with ipc.publisher.
struct Harness {
    Pipeline pipeline{collector::testing::table_of(protocol::testing::chat_table_json()), 7777};
    support::Sender<MarkerRequest> marker_sender;
    IpcHandles ipc;
    ClientReceiver client;
    std::atomic<bool> keep_running{true};
    EventCounts counts{};
    Script sys;

    Harness() : ipc(make_ipc()), client(subscribe()) {}

    IpcHandles make_ipc() {
        auto [tx, rx] = support::bounded_channel<MarkerRequest>(16);
        marker_sender = std::move(tx);
        return IpcHandles{std::move(rx), Publisher(), std::make_shared<std::atomic<bool>>(false), nullptr};
    }
    ClientReceiver subscribe() {
        // The capacity is large enough that no test's output overflows the queue and loses
        // messages.
        auto [tx, rx] = client_queue(100000);
        ipc.publisher.register_client(std::move(tx));
        return std::move(rx);
    }

    support::Result<void, CaptureError> run(Clock::duration limit) {
        LiveRun r{pipeline, ipc, nullptr, keep_running, Clock::time_point{} + limit, counts};
        return run_live(r, sys);
    }

    // Published messages, as short texts.
    std::vector<std::string> published() {
        std::vector<std::string> out;
        for (const auto& m : collector::testing::take_queued(client)) {
            const auto& v = m.value;
            if (auto* cs = std::get_if<messages::PipeMessage::CaptureState>(&v)) {
                const auto& st = cs->status.value;
                if (std::holds_alternative<messages::CaptureStatus::Waiting>(st)) out.push_back("Waiting");
                if (auto* c = std::get_if<messages::CaptureStatus::Capturing>(&st))
                    out.push_back("Capturing " + servers_list_text(c->servers));
                if (auto* f = std::get_if<messages::CaptureStatus::Failed>(&st)) out.push_back("Failed " + f->text);
            } else if (auto* s = std::get_if<messages::Stats>(&v)) {
                out.push_back("Stats " + std::to_string(s->packets) + " " + std::to_string(s->trace_errors));
            } else {
                out.push_back("other");
            }
        }
        return out;
    }

    std::vector<std::string> lines_with(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& l : sys.log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

}  // namespace

// With no game, the loop discovers and sleeps 2 s at t=0 and t=2. At t=4 it sleeps only the 1 s
// left before the 5 s deadline, giving three Waiting states.
TEST(LiveLoop, WaitsForTheGameEveryTwoSeconds) {
    Harness h;
    h.sys.discoveries = {{}};
    ASSERT_TRUE(h.run(5s).ok());
    EXPECT_EQ(h.published(), (std::vector<std::string>{"Waiting", "Waiting", "Waiting"}));
    // The last wait ends at the deadline.
    EXPECT_EQ(h.lines_with("sleep"), (std::vector<std::string>{"sleep 2000", "sleep 2000", "sleep 1000"}));

    Harness zero;
    zero.sys.discoveries = {{}};
    ASSERT_TRUE(zero.run(0s).ok());
    // A zero limit means the deadline has already passed before the first discovery.
    EXPECT_TRUE(zero.sys.log.empty());  // no discovery at all
}

TEST(LiveLoop, CapturesPublishesStatisticsAndMarkers) {
    Harness h;
    h.sys.discoveries = {{conn(1, 7777), conn(1, 7777, 50001)}};
    // Two packets, at 0 ms and 600 ms after the open, give each statistic a count of 2.
    h.sys.events = {{0ms, true}, {600ms, true}};
    bool sent = false;
    h.sys.on_tick = [&] {
        // On the 250 ms grid this first holds at 1500 ms. One marker has time 0 and the other
        // 99.0; both are printed by their labels.
        if (!sent && h.sys.clock >= Clock::time_point{} + 1500ms) {
            sent = true;
            h.marker_sender.try_send({0, "boss"});
            h.marker_sender.try_send({99.0, "fim"});
        }
    };
    ASSERT_TRUE(h.run(3s).ok());
    const auto pub = h.published();
    ASSERT_GE(pub.size(), 3u);
    EXPECT_EQ(pub[0], "Capturing [\"10.0.0.1:7777\", \"10.0.0.1:7777\"]");
    EXPECT_EQ(pub[1], "Stats 2 3");
    EXPECT_EQ(pub[2], "Stats 2 3");
    EXPECT_EQ(h.sys.last_ports, std::vector<std::uint16_t>{7777});
    EXPECT_EQ(h.lines_with("out"),
              (std::vector<std::string>{"out coletor: capturando [\"10.0.0.1:7777\", \"10.0.0.1:7777\"]",
                                        "out coletor: pacotes do jogo chegando pela placa 4 do pktmon (Ethernet)",
                                        "out coletor: marcador \"boss\"", "out coletor: marcador \"fim\"",
                                        "out coletor: origens da captura: placa 4 (Ethernet) 2 pacotes"}));
    // The capture is released, consumer first.
    ASSERT_GE(h.sys.log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(h.sys.log.end() - 2, h.sys.log.end()),
              (std::vector<std::string>{"close capture", "stop session"}));
}

// One packet, then silence. After 10 s without packets the watchdog warns and restarts the session
// within the 12 s limit. The new capture takes over the old one's leftovers because the ports stay
// the same.
TEST(LiveLoop, WatchdogAndConnectionChangeRestartTheCapture) {
    Harness h;
    h.sys.discoveries = {{conn(1, 7777)}};
    h.sys.events = {{0ms, true}};
    ASSERT_TRUE(h.run(12s).ok());
    EXPECT_EQ(h.lines_with("err"),
              std::vector<std::string>{"err coletor: aviso: nenhum pacote do pktmon em 10 s; reabrindo a captura"});
    EXPECT_EQ(h.lines_with("start").size(), 2u);  // reopened at once
    // The new capture takes over what the old one held.
    EXPECT_EQ(h.lines_with("open"), (std::vector<std::string>{"open", "open (taking over)"}));

    Harness moved;  // same port elsewhere: no restart; a new port: restart
    // The second discovery moves the same port to another host, which causes no restart. The third
    // adds port 9000, which causes one restart, with a session on both ports.
    moved.sys.discoveries = {{conn(1, 7777)}, {conn(2, 7777)}, {conn(2, 7777), conn(3, 9000)}};
    moved.sys.events = {{0ms, true}, {4s, true}, {8s, true}};
    ASSERT_TRUE(moved.run(11s).ok());
    EXPECT_EQ(moved.lines_with("out coletor: conexão"),
              std::vector<std::string>{"out coletor: conexão do jogo mudou; reiniciando a captura"});
    EXPECT_EQ(moved.sys.last_ports, (std::vector<std::uint16_t>{7777, 9000}));
    // Other ports: nothing of the old capture is offered to the new one.
    EXPECT_EQ(moved.lines_with("open"), (std::vector<std::string>{"open", "open"}));
}

// A start error ends the run with an error, after a Failed state carrying that error's text.
TEST(LiveLoop, StartFailures) {
    Harness busy;
    busy.sys.discoveries = {{conn(1, 7777)}};
    busy.sys.start_error = CaptureError{CaptureError::PktmonBusy{}};
    auto r = busy.run(10s);
    ASSERT_FALSE(r.ok());
    const auto busy_published = busy.published();
    ASSERT_FALSE(busy_published.empty());
    EXPECT_EQ(busy_published.back(), "Failed " + busy.sys.start_error->display());

    Harness open;
    open.sys.discoveries = {{conn(1, 7777)}};
    open.sys.open_failures = 5;
    auto o = open.run(10s);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error().display(), "OpenTraceW falhou com código 1");
    // The waits between failed opens grow by 200 ms each: 200, 400, 600, 800, 1000. After the
    // fifth failure the run returns that failure and the session it had started is stopped.
    EXPECT_EQ(open.lines_with("sleep"),
              (std::vector<std::string>{"sleep 200", "sleep 400", "sleep 600", "sleep 800", "sleep 1000"}));
    ASSERT_FALSE(open.sys.log.empty());
    EXPECT_EQ(open.sys.log.back(), "stop session");
    EXPECT_TRUE(open.published().empty());  // no Failed state for this one

    Harness retry;
    retry.sys.discoveries = {{conn(1, 7777)}};
    // Two failed opens cost 600 ms of waiting, so the third open succeeds within the 1 s limit.
    retry.sys.open_failures = 2;
    ASSERT_TRUE(retry.run(1s).ok());
    EXPECT_EQ(retry.lines_with("open").size(), 3u);
}

TEST(LiveLoop, AnEndedSourceIsNotReopenedInATightLoop) {
    Harness h;
    h.sys.discoveries = {{conn(1, 7777)}};
    // Every source ends as soon as it opens. Within 5 s the loop restarts at most six times
    // instead of working through all hundred.
    for (int i = 0; i < 100; ++i) h.sys.events.push_back({0ms, false});
    ASSERT_TRUE(h.run(5s).ok());
    EXPECT_LE(h.lines_with("start").size(), 6u);
}

TEST(LiveLoop, StopRequests) {
    Harness h;
    h.sys.discoveries = {{conn(1, 7777)}};
    // At 2 s of virtual time this sets the stop flag and sends the notice, as the control pipe's
    // reader does. The 1000 s limit then never comes into play.
    h.sys.on_tick = [&] {
        if (h.sys.clock >= Clock::time_point{} + 2s && !h.ipc.stop->load()) {
            h.ipc.stop->store(true);
            notify_stop();  // as the control pipe's reader does
        }
    };
    ASSERT_TRUE(h.run(1000s).ok());
    EXPECT_LT(h.sys.clock - Clock::time_point{}, 3s);
    ASSERT_FALSE(h.sys.log.empty());
    EXPECT_EQ(h.sys.log.back(), "stop session");
    // The notice reached the open capture's wait.
    EXPECT_EQ(h.lines_with("wake").size(), 1u);
}

// Unknown media codes appear as "tipo N". Sources are joined with "; ", and an empty server list
// prints as "[]".
TEST(LiveLoop, Texts) {
    EXPECT_EQ(media_text(1), "Ethernet");
    EXPECT_EQ(media_text(2), "Wi-Fi");
    EXPECT_EQ(media_text(3), "IP puro");
    EXPECT_EQ(media_text(9), "tipo 9");
    EXPECT_EQ(sources_text({}), "");
    EXPECT_EQ(sources_text({{5, 1, 10}, {7, 2, 1}}), "placa 5 (Ethernet) 10 pacotes; placa 7 (Wi-Fi) 1 pacotes");
    EXPECT_EQ(servers_list_text({}), "[]");
}
