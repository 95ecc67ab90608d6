// The pipe servers' logic over fake endpoints and in-memory streams.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "collector_messages/frame.hpp"
#include "client_batches.hpp"
#include "ipc_accept.hpp"
#include "ipc_control_server.hpp"
#include "ipc_event_server.hpp"
#include "publisher.hpp"
#include "memory_stream.hpp"
#include "sample_messages.hpp"
#include "support/utf8.hpp"
#include "test_frames.hpp"

namespace collector {
namespace {

using collector_pipe::PipeError;
using messages::PipeMessage;
using messages::testing::MemoryStream;

// An endpoint that replays a script: a connection (nullopt) or an error code.
class ScriptedEndpoint : public PipeEndpoint {
public:
    explicit ScriptedEndpoint(std::deque<std::optional<std::uint32_t>> script) : script_(std::move(script)) {}
    support::Result<std::unique_ptr<collector_pipe::ByteStream>, PipeError> accept_client() override {
        if (script_.empty()) return support::err(PipeError::os("accept", 999));  // persistent for ever
        auto step = script_.front();
        script_.pop_front();
        if (step) return support::err(PipeError::os("accept", *step));
        return std::unique_ptr<collector_pipe::ByteStream>(std::make_unique<MemoryStream>());
    }
    AcceptFailure classify(const PipeError& e) const override {
        if (e.code == 1) return AcceptFailure::Transient;
        if (e.code == 2) return AcceptFailure::Exhausted;
        return AcceptFailure::Persistent;
    }

private:
    std::deque<std::optional<std::uint32_t>> script_;
};

TEST(AcceptLoop, OnlyARunOfPersistentFailuresEndsIt) {
    constexpr auto ok = std::nullopt;
    // Transient and exhausted failures never end the loop; a success resets
    // the count of persistent ones.
    ScriptedEndpoint ep({1, ok, 1, 1, 2, ok, 999, 999, 999, 999, ok, 1, 999, 999});
    int clients = 0;
    std::vector<long> sleeps;
    AcceptPacing pacing;
    pacing.sleep = [&](std::chrono::milliseconds d) { sleeps.push_back(static_cast<long>(d.count())); };
    ::testing::internal::CaptureStderr();
    serve_clients(ep, "coletor: pipe de eventos indisponível: ", [&](auto) { ++clients; }, pacing);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "coletor: pipe de eventos indisponível: accept falhou com código 999\n");
    EXPECT_EQ(clients, 3);
    // exhausted 100; four persistent 50,100,200,400; then 50,100 and 200,400 before the fifth in a row
    EXPECT_EQ(sleeps, (std::vector<long>{100, 50, 100, 200, 400, 50, 100, 200, 400}));
}

std::vector<std::uint8_t> frames(std::initializer_list<PipeMessage> msgs) {
    std::vector<std::uint8_t> out;
    for (const auto& m : msgs) {
        const auto f = messages::testing::frame_of(m);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST(SanitizeLabel, ControlCharactersAndLength) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"boss\nfight\tagora", "boss fight agora"},
        {"a\xC2\x85" "b\x7F" "c\xC2\x9F" "d\xC2\xA0", "a b c d\xC2\xA0"},  // U+0085, U+007F, U+009F; U+00A0 stays
        {std::string(1, '\0') + "x", " x"},
        {std::string(300, 'a'), std::string(200, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_label(c.in), c.out);
    // 200 characters, whatever their byte length.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xC3\xA7";  // ç
    const std::string cut = sanitize_label(wide);
    EXPECT_EQ(cut.size(), 400u);
    EXPECT_EQ(support::utf8_count(cut), 200u);
}

struct ReaderRun {
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<MarkerRequest> markers;
    std::size_t read_offset = 0;
};

ReaderRun run_reader(std::vector<std::uint8_t> input, std::size_t queue_cap = kMarkerQueueCapacity,
                     bool drop_receiver = false) {
    ReaderRun run;
    auto [tx, rx] = support::bounded_channel<MarkerRequest>(queue_cap);
    if (drop_receiver) rx.reset();
    auto stream = std::make_unique<MemoryStream>(std::move(input));
    MemoryStream* raw = stream.get();
    // Keep the stream alive to look at it afterwards.
    struct Borrowed : collector_pipe::ByteStream {
        MemoryStream* s;
        explicit Borrowed(MemoryStream* p) : s(p) {}
        support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t> b) override { return s->read_some(b); }
        support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t> b) override { return s->write_some(b); }
    };
    control_reader(ControlReaderContext{std::move(tx), run.stop, std::make_unique<Borrowed>(raw), std::nullopt});
    run.read_offset = raw->read_offset();
    if (rx) {
        while (auto m = rx.try_recv()) run.markers.push_back(*m);
    }
    return run;
}

TEST(ControlReader, StopMarkersAndIgnoredMessages) {
    auto run = run_reader(frames({{PipeMessage::Marker{2.0, "um\ndois"}},
                                  messages::testing::event_message(1, messages::GameEvent::Despawn{3}),
                                  {PipeMessage::Stop{}},
                                  {PipeMessage::Stop{}},
                                  {PipeMessage::Marker{-1.0, "x"}}}));
    EXPECT_TRUE(run.stop->load());
    ASSERT_EQ(run.markers.size(), 2u);
    EXPECT_EQ(run.markers[0].rotulo, "um dois");
    EXPECT_EQ(run.markers[0].t, 2.0);
    EXPECT_EQ(run.markers[1].t, -1.0);  // the main loop decides what a non-positive time means
}

TEST(ControlReader, MalformedFramesEndTheConnection) {
    const std::vector<std::uint8_t> stop = frames({{PipeMessage::Stop{}}});
    auto with_stop_after = [&](std::vector<std::uint8_t> bad) {
        bad.insert(bad.end(), stop.begin(), stop.end());
        return bad;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> input;
        std::size_t read;  // bytes consumed before the connection ended
    } cases[] = {
        {"version 11", with_stop_after({0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}), 6},
        {"length 1048577", with_stop_after({0x0C, 0x00, 0x01, 0x00, 0x10, 0x00, 0x05}), 6},
        {"empty payload", with_stop_after({0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}), 6},
        {"undecodable", with_stop_after({0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06}), 7},
        {"short header", {0x0C, 0x00, 0x01}, 3},
        {"short payload", {0x0C, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = run_reader(c.input);
        EXPECT_FALSE(run.stop->load());  // the stop after it is never read
        EXPECT_EQ(run.read_offset, c.read);
    }
}

TEST(ControlReader, FullQueueDropsSilentlyGoneQueueEndsTheConnection) {
    auto run = run_reader(frames({{PipeMessage::Marker{1, "a"}},
                                  {PipeMessage::Marker{2, "b"}},
                                  {PipeMessage::Marker{3, "c"}},
                                  {PipeMessage::Stop{}}}),
                          2);
    ASSERT_EQ(run.markers.size(), 2u);
    EXPECT_EQ(run.markers[1].rotulo, "b");
    EXPECT_TRUE(run.stop->load());  // reading went on

    auto gone = run_reader(frames({{PipeMessage::Marker{1, "a"}}, {PipeMessage::Stop{}}}), 2, true);
    EXPECT_FALSE(gone.stop->load());
}

// The bytes are frames of exactly these messages, in order, and nothing after.
void expect_frames(const std::vector<std::uint8_t>& bytes, const std::vector<PipeMessage>& expect) {
    MemoryStream back(bytes);
    for (const auto& m : expect) {
        auto r = messages::read_frame(back);
        ASSERT_TRUE(r.ok() && r->has_value());
        EXPECT_EQ(**r, m);
    }
    auto end = messages::read_frame(back);
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
}

TEST(ClientWriter, InitialThenQueuedUntilDropped) {
    auto [tx, rx] = client_queue();
    std::vector<PipeMessage> initial = {{PipeMessage::Hello{"0.1.0", "replay", std::nullopt, std::nullopt, 300}},
                                        {PipeMessage::CaptureState{{messages::CaptureStatus::Waiting{}}}}};
    const auto samples = messages::testing::sample_messages();
    // Batches of one, two and three messages: one write takes them all.
    for (std::size_t i = 0, n = 1; i < samples.size(); i += n, n = n % 3 + 1) {
        tx.try_send(testing::batch_of({samples.begin() + i, samples.begin() + std::min(samples.size(), i + n)}));
    }
    tx.reset();  // dropped by the publisher: queued items are still written
    // The writer owns and closes its connection: collect the bytes outside it.
    std::vector<std::uint8_t> written;
    int writes = 0;
    struct Tap : collector_pipe::ByteStream {
        std::vector<std::uint8_t>* w;
        int* calls;
        Tap(std::vector<std::uint8_t>* p, int* c) : w(p), calls(c) {}
        support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t>) override { return std::size_t(0); }
        support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t> b) override {
            ++*calls;
            w->insert(w->end(), b.begin(), b.end());
            return b.size();
        }
    };
    client_writer_thread(WriterContext{std::move(rx), initial, std::make_unique<Tap>(&written, &writes), std::nullopt});
    EXPECT_EQ(writes, 2);  // the initial messages, then everything that was waiting
    std::vector<PipeMessage> expect = initial;
    expect.insert(expect.end(), samples.begin(), samples.end());
    expect_frames(written, expect);
}

TEST(ClientWriter, FailedWriteOrOversizedInitialMessageEndsIt) {
    auto [tx, rx] = client_queue(8);
    tx.try_send(testing::batch_of({PipeMessage{PipeMessage::Marker{1, "a"}}}));
    auto sink = std::make_unique<MemoryStream>();
    // Returns although the sender is still alive: the oversized message ended it.
    client_writer_thread(WriterContext{
        std::move(rx), {PipeMessage{PipeMessage::Marker{1, std::string(messages::kMaxPayload, 'x')}}}, std::move(sink),
        std::nullopt});
    EXPECT_EQ(tx.try_send(testing::batch_of({})), support::SendResult::Closed);

    auto [tx2, rx2] = client_queue(8);
    tx2.try_send(testing::batch_of({PipeMessage{PipeMessage::Stop{}}}));
    auto broken = std::make_unique<MemoryStream>();
    broken->script_write(std::nullopt, 1000);  // the greeting goes
    broken->script_write(support::IoError{32, "Broken pipe"});
    client_writer_thread(WriterContext{std::move(rx2), {PipeMessage{PipeMessage::Stop{}}}, std::move(broken), std::nullopt});
    EXPECT_EQ(tx2.try_send(testing::batch_of({})), support::SendResult::Closed);
}

// A client's connection whose buffer takes `room` bytes: a write that does
// not wait takes what fits; the writer's own write waits for room, or for the
// stream's cancellation.
struct RoomStream : collector_pipe::ByteStream {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t room = 0;
    bool cancelled = false;
    bool writer_waits = false;
    int direct_writes = 0;
    std::vector<std::uint8_t> bytes;

    support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t>) override { return std::size_t(0); }
    support::Result<std::size_t, support::IoError> write_now(std::span<const std::uint8_t> b) override {
        std::lock_guard lock(mu);
        const std::size_t n = std::min(room, b.size());
        bytes.insert(bytes.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        room -= n;
        direct_writes += n > 0;
        return n;
    }
    support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t> b) override {
        std::unique_lock lock(mu);
        writer_waits = true;
        cv.notify_all();
        cv.wait(lock, [&] { return room > 0 || cancelled; });
        writer_waits = false;
        if (cancelled) return support::err(support::IoError{32, "Broken pipe"});
        const std::size_t n = std::min(room, b.size());
        bytes.insert(bytes.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        room -= n;
        return n;
    }
    void cancel() override {
        std::lock_guard lock(mu);
        cancelled = true;
        cv.notify_all();
    }
    void give(std::size_t n) {
        std::lock_guard lock(mu);
        room += n;
        cv.notify_all();
    }
    void wait_until_the_writer_waits_for_room() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return writer_waits; });
    }
    int direct() {
        std::lock_guard lock(mu);
        return direct_writes;
    }
};

PipeMessage marker(double t) { return {PipeMessage::Marker{t, "m"}}; }

std::size_t framed_size(const std::vector<PipeMessage>& msgs) { return testing::batch_of(msgs)->frames.size(); }

// Waits until the writer waits for a batch with nothing queued (it has
// written everything), seen through a sending end of its queue.
void wait_until_idle(const ClientSender& probe) {
    while (!probe.receiver_idle()) std::this_thread::yield();
}

// The publisher writes a batch itself while the writer waits with nothing
// queued; a batch the connection takes only in part leaves the rest to the
// writer, and everything published while the writer has something to write
// goes behind it, until the writer is idle again. Each client gets every
// message once, in order.
TEST(ClientWriter, DirectWritesKeepTheOrderWhenAClientFallsBehindAndCatchesUp) {
    Publisher p;
    auto [tx, rx] = client_queue();
    ClientSender probe = tx;
    auto conn = std::make_shared<RoomStream>();
    const std::vector<PipeMessage> greeting = {{PipeMessage::Stop{}}};
    ASSERT_TRUE(p.register_client(std::move(tx), conn).empty());
    std::thread writer(client_writer_thread, WriterContext{std::move(rx), greeting, conn, std::nullopt});

    const std::vector<PipeMessage> a = {marker(1), marker(2)}, b = {marker(3), marker(4)}, c = {marker(5)},
                                   d = {marker(6), marker(7)};
    conn->give(framed_size(greeting));
    wait_until_idle(probe);
    conn->give(framed_size(a));
    p.publish(a);  // all of it at once
    EXPECT_EQ(conn->direct(), 1);
    conn->give(5);
    p.publish(b);  // five bytes at once, the rest for the writer, which waits for room
    EXPECT_EQ(conn->direct(), 2);
    conn->wait_until_the_writer_waits_for_room();
    p.publish(c);  // queued behind the rest of b
    conn->give(framed_size(b) + framed_size(c) + framed_size(d));
    wait_until_idle(probe);
    EXPECT_EQ(conn->direct(), 2);
    p.publish(d);  // caught up: written at once again
    EXPECT_EQ(conn->direct(), 3);

    probe.reset();
    EXPECT_TRUE(p.drain_clients(std::chrono::minutes(1)));
    writer.join();
    std::vector<PipeMessage> expect = greeting;
    for (const auto* part : {&a, &b, &c, &d}) expect.insert(expect.end(), part->begin(), part->end());
    expect_frames(conn->bytes, expect);
}

// A client that stops reading: nothing goes to its connection at once any
// more, its queue fills behind the batch its writer holds, and the batch that
// does not fit drops it with the line; its writer ends when the connection is
// cancelled.
TEST(ClientWriter, AClientThatStopsReadingIsStillDroppedAtTheQueuesBound) {
    Publisher p;
    auto [tx, rx] = client_queue(4);
    const ClientSender probe = tx;
    auto conn = std::make_shared<RoomStream>();
    p.register_client(std::move(tx), conn);
    std::thread writer(client_writer_thread, WriterContext{std::move(rx), {}, conn, std::nullopt});
    wait_until_idle(probe);
    p.publish(marker(1));  // the connection takes nothing: the writer takes it and waits
    conn->wait_until_the_writer_waits_for_room();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) p.publish(marker(2 + i));
    EXPECT_EQ(p.client_count(), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    p.publish(marker(6));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "coletor: app conectado não está lendo; desconectado\n");
    EXPECT_EQ(p.client_count(), 0u);
    EXPECT_EQ(conn->direct(), 0);
    conn->cancel();
    writer.join();
    EXPECT_TRUE(conn->bytes.empty());
}

// Connections that a client holds open without sending or reading: every
// read and write waits until the test lets go; the test sees how many are
// waiting and how many the server has closed.
struct HeldConnections {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    int waiting = 0;
    int closed = 0;

    struct Conn : collector_pipe::ByteStream {
        HeldConnections& h;
        explicit Conn(HeldConnections& held) : h(held) {}
        ~Conn() override {
            std::lock_guard lock(h.mu);
            ++h.closed;
            h.cv.notify_all();
        }
        void hold() {
            std::unique_lock lock(h.mu);
            ++h.waiting;
            h.cv.notify_all();
            h.cv.wait(lock, [&] { return h.released; });
            --h.waiting;
        }
        support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t>) override {
            hold();
            return std::size_t(0);
        }
        support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t>) override {
            hold();
            return support::err(support::IoError{32, "Broken pipe"});
        }
    };

    // Waits (bounded) until `pred` holds.
    bool wait_for(const std::function<bool()>& pred) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(30), pred);
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

// An endpoint whose clients the test hands in one by one.
class QueueEndpoint : public PipeEndpoint {
public:
    void push(std::unique_ptr<collector_pipe::ByteStream> c) {
        std::lock_guard lock(mu_);
        pending_.push_back(std::move(c));
        cv_.notify_all();
    }
    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    support::Result<std::unique_ptr<collector_pipe::ByteStream>, PipeError> accept_client() override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || !pending_.empty(); });
        if (pending_.empty()) return support::err(PipeError::os("accept", 999));
        auto c = std::move(pending_.front());
        pending_.pop_front();
        return c;
    }
    AcceptFailure classify(const PipeError&) const override { return AcceptFailure::Persistent; }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<collector_pipe::ByteStream>> pending_;
    bool closed_ = false;
};

// Both servers serve a bounded number of connections at once: one more is
// closed at once (with one line), while those held stay; once they end, a new
// connection is served again.
TEST(ServerLimits, HeldConnectionsCannotPileUp) {
    for (const bool events : {false, true}) {
        SCOPED_TRACE(events ? "event pipe" : "control pipe");
        const int max = events ? static_cast<int>(kMaxEventClients) : static_cast<int>(kMaxControlClients);
        HeldConnections held;
        auto endpoint = std::make_unique<QueueEndpoint>();
        QueueEndpoint* ep = endpoint.get();
        AcceptPacing pacing;
        pacing.sleep = [](std::chrono::milliseconds) {};
        Publisher publisher;
        IpcThreads threads([publisher]() mutable { publisher.drain_clients(std::chrono::milliseconds(0)); });
        auto [tx, rx] = support::bounded_channel<MarkerRequest>(kMarkerQueueCapacity);
        ::testing::internal::CaptureStderr();
        std::thread server([&, endpoint = std::move(endpoint), tx = std::move(tx)]() mutable {
            if (events) {
                event_pipe_thread(
                    EventServerContext{PipeMessage{PipeMessage::Stop{}}, std::move(endpoint), publisher, pacing, &threads});
            } else {
                control_pipe_thread(ControlServerContext{std::move(tx), std::move(endpoint),
                                                         std::make_shared<std::atomic<bool>>(false), pacing, &threads});
            }
        });
        for (int i = 0; i < max; ++i) ep->push(std::make_unique<HeldConnections::Conn>(held));
        EXPECT_TRUE(held.wait_for([&] { return held.waiting == max; }));
        for (int i = 0; i < 3; ++i) ep->push(std::make_unique<HeldConnections::Conn>(held));
        EXPECT_TRUE(held.wait_for([&] { return held.closed == 3; }));
        EXPECT_EQ(held.waiting, max);

        held.release();
        EXPECT_TRUE(held.wait_for([&] { return held.closed == max + 3; }));
        // Slots are free again: the next connection is served (it reads or
        // writes rather than being closed unread).
        HeldConnections again;
        ep->push(std::make_unique<HeldConnections::Conn>(again));
        EXPECT_TRUE(again.wait_for([&] { return again.waiting == 1; }));
        again.release();
        EXPECT_TRUE(again.wait_for([&] { return again.closed == 1; }));

        ep->close();
        server.join();
        threads.stop_all();
        EXPECT_EQ(threads.running(), 0u);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string refusal = events ? "coletor: pipe de eventos com 64 clientes; novas conexões são recusadas até um sair\n"
                                           : "coletor: pipe de controle com 16 conexões abertas; novas conexões são recusadas até uma fechar\n";
        EXPECT_EQ(err.substr(0, refusal.size()), refusal);
        EXPECT_EQ(err.find(refusal, 1), std::string::npos) << err;  // said once
    }
}

}  // namespace
}  // namespace collector
