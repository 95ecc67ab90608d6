/*
 * Tests the trace side of capture: parse_packet_event turns a raw event record into a QueuedPacket
 * or a MalformedRecord, media_link_type and filetime_to_unix map its fields, and TraceReceiver
 * reads such items from a bounded packet_queue filled by another thread. The receiver takes a
 * callback that it runs when the queue has ended, whose optional status decides whether the end is
 * reported as an error. Events are built byte by byte here, and on Linux a thread's state is read
 * from /proc to tell when a producer is blocked in a send.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "varo_capture/trace_consumer.hpp"

using namespace capture;
using namespace std::chrono_literals;

namespace {

// Lays out 34 + payload zeroed bytes with media at 14, component at 16 and the payload length at
// 32, all little-endian, then the payload 1, 2, 3, ... from byte 34; size_field lets the length
// field disagree with the payload.
std::vector<std::uint8_t> event(std::uint16_t media, std::uint16_t component, std::size_t payload,
                                std::optional<std::uint16_t> size_field = std::nullopt) {
    std::vector<std::uint8_t> d(34 + payload, 0);
    d[14] = static_cast<std::uint8_t>(media);
    d[15] = static_cast<std::uint8_t>(media >> 8);
    d[16] = static_cast<std::uint8_t>(component);
    d[17] = static_cast<std::uint8_t>(component >> 8);
    const std::uint16_t n = size_field.value_or(static_cast<std::uint16_t>(payload));
    d[32] = static_cast<std::uint8_t>(n);
    d[33] = static_cast<std::uint8_t>(n >> 8);
    for (std::size_t i = 0; i < payload; ++i) d[34 + i] = static_cast<std::uint8_t>(i + 1);
    return d;
}

QueuedPacket packet_of(std::uint16_t component, std::uint16_t media, std::uint8_t byte) {
    QueuedPacket q;
    q.component = component;
    q.media = media;
    q.packet.data = {byte};
    q.packet.link = media_link_type(media);
    return q;
}

// The calling thread's id as the system knows it (Linux), else 0.
long this_thread_id() {
#if defined(__linux__)
    return static_cast<long>(::syscall(SYS_gettid));
#else
    return 0;
#endif
}

// Whether the thread is asleep in the system (Linux: its state in /proc);
// elsewhere there is no way to tell, and it counts as asleep.
bool thread_sleeps(long tid) {
#if defined(__linux__)
    // The thread's name sits in parentheses and may itself hold spaces or parentheses, so the
    // state letter is taken two characters after the last ')'; 'S' is an interruptible sleep.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
#else
    (void)tid;
    return true;
#endif
}

// Waits (bounded) until `pred` holds.
template <class Pred>
bool eventually(Pred pred) {
    // Polls every millisecond for up to 30 seconds, then checks once more.
    for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

}  // namespace

TEST(TraceEvents, PacketEventLayout) {
    // File time counts 100 ns units, 10,000,000 per second, so 15,000,000 past kFileTimeUnixEpoch
    // is 1.5 seconds.
    const auto m = parse_packet_event(event(3, 9, 5), kFileTimeUnixEpoch + 15'000'000);
    ASSERT_TRUE(std::holds_alternative<QueuedPacket>(m));
    const auto& q = std::get<QueuedPacket>(m);
    EXPECT_EQ(q.media, 3);
    EXPECT_EQ(q.component, 9);
    EXPECT_EQ(q.packet.link, kLinkRawIp);
    EXPECT_DOUBLE_EQ(q.packet.t, 1.5);
    EXPECT_EQ(q.packet.data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    const auto empty = parse_packet_event(event(1, 1, 0), kFileTimeUnixEpoch);
    ASSERT_TRUE(std::holds_alternative<QueuedPacket>(empty));
    EXPECT_TRUE(std::get<QueuedPacket>(empty).packet.data.empty());
    EXPECT_EQ(std::get<QueuedPacket>(empty).packet.t, 0.0);

    auto short33 = event(1, 1, 0);
    short33.pop_back();
    // 33 bytes is one short of the fixed 34-byte part.
    EXPECT_TRUE(std::holds_alternative<MalformedRecord>(parse_packet_event(short33, 0)));
    // A size field of 65 with 66 payload bytes after it is also malformed.
    EXPECT_TRUE(std::holds_alternative<MalformedRecord>(parse_packet_event(event(1, 1, 66, 65), 0)));
    EXPECT_TRUE(std::holds_alternative<MalformedRecord>(parse_packet_event({}, 0)));
}

TEST(TraceEvents, MediaAndTime) {
    // Media 2 and 3 get their own link types; the others tried here (0, 1, 7) all map to 1.
    const std::pair<std::uint16_t, std::uint32_t> links[] = {{2, 105}, {3, 101}, {0, 1}, {1, 1}, {7, 1}};
    for (auto [media, link] : links) EXPECT_EQ(media_link_type(media), link) << media;
    EXPECT_EQ(filetime_to_unix(kFileTimeUnixEpoch), 0.0);
    EXPECT_EQ(filetime_to_unix(kFileTimeUnixEpoch + 10'000'000), 1.0);
    EXPECT_LT(filetime_to_unix(kFileTimeUnixEpoch - 10'000'000), 0.0);
    EXPECT_LT(filetime_to_unix(0), 0.0);
}

TEST(TraceReceiver, PacketsSourcesMalformedThenEnd) {
    auto [producer, consumer] = packet_queue(kPacketQueueCapacity);
    int joins = 0;
    // The callback counts its calls and reports status 0, which ends without an error.
    TraceReceiver r(std::move(consumer), 5ms, [&]() -> std::optional<std::uint32_t> {
        ++joins;
        return 0u;
    });
    {
        auto n = r.next_packet();
        ASSERT_TRUE(n.ok()) << n.error().display();
        // With nothing queued, next_packet returns Timeout after the 5 ms wait instead of
        // blocking.
        EXPECT_EQ(n->kind, NextKind::Timeout);
    }
    ASSERT_TRUE(producer.send(packet_of(5, 1, 1)));
    ASSERT_TRUE(producer.send(MalformedRecord{}));
    ASSERT_TRUE(producer.send(packet_of(7, 1, 2)));
    ASSERT_TRUE(producer.send(packet_of(5, 1, 3)));
    producer.release();  // the trace ended; queued packets still come first
    for (std::uint8_t b : {1, 2, 3}) {
        auto n = r.next_packet();
        ASSERT_TRUE(n.ok());
        ASSERT_EQ(n->kind, NextKind::Packet);
        EXPECT_EQ(n->packet.data, std::vector<std::uint8_t>{b});
    }
    // The malformed record is counted, not returned as a packet.
    EXPECT_EQ(r.malformed(), 1u);
    // Sources are grouped per component and media with their packet counts: component 5 sent two
    // packets, component 7 one.
    EXPECT_EQ(r.sources(), (std::vector<CaptureSource>{{5, 1, 2}, {7, 1, 1}}));
    for (int i = 0; i < 2; ++i) {
        auto n = r.next_packet();
        ASSERT_TRUE(n.ok()) << n.error().display();
        EXPECT_EQ(n->kind, NextKind::Ended);
    }
    r.close();
    EXPECT_EQ(joins, 1);  // close doesn't join a thread already joined
}

TEST(TraceReceiver, ThreadStatusBecomesError) {
    const struct {
        std::optional<std::uint32_t> status;
        std::int32_t code;
    } cases[] = {{std::nullopt, -1}, {0x80070005u, static_cast<std::int32_t>(0x80070005u)}, {1223u, 1223}};
    for (const auto& c : cases) {
        auto [producer, consumer] = packet_queue(4);
        producer.release();
        TraceReceiver r(std::move(consumer), 5ms, [&] { return c.status; });
        auto n = r.next_packet();
        ASSERT_FALSE(n.ok());
        EXPECT_EQ(n.error().display(), "ProcessTrace falhou com código " + std::to_string(c.code));
        // The error comes once; the next call reports Ended.
        auto after = r.next_packet();
        ASSERT_TRUE(after.ok()) << after.error().display();
        EXPECT_EQ(after->kind, NextKind::Ended);
    }
}

// Markers keep coming, each well within the timeout, for longer than the
// timeout: each restarts the wait, so the packet after them is what comes out.
TEST(TraceReceiver, MarkersRestartTheWait) {
    auto [producer, consumer] = packet_queue(4);
    static constexpr auto kTimeout = 1000ms;
    TraceReceiver r(std::move(consumer), kTimeout, nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<unsigned> sent{0};
    std::thread t([&p = producer, &sent, start] {
        // A marker every 50 ms for one and a half timeouts, each gap far below the 1000 ms
        // timeout.
        while (std::chrono::steady_clock::now() - start < kTimeout * 3 / 2) {
            p.send(MalformedRecord{});
            ++sent;
            std::this_thread::sleep_for(50ms);
        }
        p.send(packet_of(1, 2, 9));
    });
    auto n = r.next_packet();  // only markers for a while, then the packet
    const auto waited = std::chrono::steady_clock::now() - start;
    t.join();
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->kind, NextKind::Packet);
    EXPECT_EQ(n->packet.link, kLinkIeee80211);
    // Every marker sent before the packet was counted by the receiver.
    EXPECT_EQ(r.malformed(), sent.load());
    EXPECT_GE(waited, kTimeout * 3 / 2);  // longer than one timeout
}

TEST(TraceReceiver, CloseWakesABlockedProducer) {
    // With capacity 2, two sends fill the queue and the third blocks.
    auto [producer, consumer] = packet_queue(2);
    std::atomic<bool> ended{false};
    std::atomic<int> attempts{0};
    std::atomic<long> tid{-1};
    // Sends until a send is refused: it can only end once the queue is gone.
    std::thread processing([&, p = std::move(producer)]() mutable {
        tid = this_thread_id();
        for (std::uint8_t i = 0;; ++i) {
            ++attempts;
            if (!p.send(packet_of(1, 1, i))) break;
        }
        ended = true;
    });
    // The callback joins the producer, so close can return only once the producer has left its
    // loop.
    TraceReceiver r(std::move(consumer), 5ms, [&]() -> std::optional<std::uint32_t> {
        processing.join();
        return 0u;
    });
    // The producer is in its third send with the queue full, asleep there.
    ASSERT_TRUE(eventually([&] { return attempts.load() == 3 && thread_sleeps(tid.load()); }));
    EXPECT_FALSE(ended);
    r.close();  // returns: the producer was woken, refused, and joined
    EXPECT_TRUE(ended);
    auto n = r.next_packet();
    ASSERT_TRUE(n.ok()) << n.error().display();
    // Once closed, the receiver reports Ended.
    EXPECT_EQ(n->kind, NextKind::Ended);
}
