// The live capture's packet hand-over: packet events of the trace decoded into
// queued packets, the bounded queue between the trace's processing thread and
// the main loop, and the consumer side that counts sources and malformed
// records and tells a timeout from the trace's end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "support/result.hpp"
#include "varo_capture/capture_error.hpp"
#include "varo_capture/captured_packet.hpp"

namespace capture {

// One packet as the trace hands it over, with where it was seen: the network
// component (an interface) and its media type.
struct QueuedPacket {
    CapturedPacket packet;
    std::uint16_t component = 0;
    std::uint16_t media = 0;
};
// A packet event whose lengths don't agree.
struct MalformedRecord {};
using TraceMessage = std::variant<QueuedPacket, MalformedRecord>;

// Media types of the Packet Monitor and the pcap link types they carry.
inline constexpr std::uint16_t kMediaEthernet = 1;
inline constexpr std::uint16_t kMediaWifi = 2;
inline constexpr std::uint16_t kMediaRawIp = 3;
std::uint32_t media_link_type(std::uint16_t media);

// 100-ns units between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000;
double filetime_to_unix(std::int64_t filetime);

// A packet event's user data: media at 14, component at 16, payload size at
// 32 (must equal the length minus 34), payload from 34.
TraceMessage parse_packet_event(std::span<const std::uint8_t> user_data, std::int64_t timestamp);

// The Packet Monitor's provider id {4d4f80d9-c8bd-4d73-bb5b-19c90402c5ac},
// as the GUID's fields.
inline constexpr std::uint32_t kPktmonProviderData1 = 0x4d4f80d9;
inline constexpr std::uint16_t kPktmonProviderData2 = 0xc8bd;
inline constexpr std::uint16_t kPktmonProviderData3 = 0x4d73;
inline constexpr std::uint8_t kPktmonProviderData4[8] = {0xbb, 0x5b, 0x19, 0xc9, 0x04, 0x02, 0xc5, 0xac};
inline constexpr std::uint16_t kPktmonPacketEventId = 160;

inline constexpr std::size_t kPacketQueueCapacity = 16384;

namespace detail {
struct PacketQueueState {
    explicit PacketQueueState(std::size_t cap) : capacity(cap) {}
    std::mutex mu;
    std::condition_variable changed;
    std::deque<TraceMessage> items;
    std::size_t capacity;
    bool producer_alive = true;
    bool consumer_alive = true;
};
}  // namespace detail

// The producing end: a send waits while the queue is full and fails once the
// consuming end is gone. Releasing it tells the consumer the trace ended.
class PacketProducer {
public:
    explicit PacketProducer(std::shared_ptr<detail::PacketQueueState> s) : s_(std::move(s)) {}
    PacketProducer(PacketProducer&&) noexcept = default;
    PacketProducer& operator=(PacketProducer&&) = delete;
    ~PacketProducer() { release(); }
    bool send(TraceMessage m);
    void release();

private:
    std::shared_ptr<detail::PacketQueueState> s_;
};

class PacketConsumer {
public:
    enum class Wait { Message, Timeout, Disconnected };
    explicit PacketConsumer(std::shared_ptr<detail::PacketQueueState> s) : s_(std::move(s)) {}
    PacketConsumer(PacketConsumer&& o) noexcept = default;
    PacketConsumer& operator=(PacketConsumer&& o) noexcept;
    ~PacketConsumer() { release(); }
    // Waits until `deadline` for a message.
    Wait receive(std::chrono::steady_clock::time_point deadline, TraceMessage& out);
    // Takes one message without waiting.
    bool try_receive(TraceMessage& out);
    void release();

private:
    std::shared_ptr<detail::PacketQueueState> s_;
};

std::pair<PacketProducer, PacketConsumer> packet_queue(std::size_t capacity);

// A place a packet came from: network component and media type, with the
// number of packets returned from it.
struct CaptureSource {
    std::uint16_t component = 0;
    std::uint16_t media = 0;
    std::uint64_t count = 0;
    bool operator==(const CaptureSource&) const = default;
};

enum class NextKind { Packet, Timeout, Ended };
struct NextPacket {
    NextKind kind = NextKind::Timeout;
    CapturedPacket packet;  // for `Packet`
};

// The main loop's side of a trace: receives with a timeout, counts malformed
// records and sources, and reports the end once the queue is drained
// (joining the processing thread, whose status decides between end and error).
class TraceReceiver {
public:
    // `join` waits for the processing thread and returns its status (0 is a
    // normal end; nullopt an abnormal end). It is called at most once.
    using Join = std::function<std::optional<std::uint32_t>()>;
    TraceReceiver(PacketConsumer consumer, std::chrono::milliseconds receive_timeout, Join join);
    TraceReceiver(TraceReceiver&&) noexcept = default;
    ~TraceReceiver() { close(); }

    support::Result<NextPacket, CaptureError> next_packet();
    // Discards what is queued, releases the queue (a waiting send fails) and
    // joins the processing thread if still held.
    void close();

    const std::vector<CaptureSource>& sources() const { return sources_; }
    std::uint64_t malformed() const { return malformed_; }

private:
    PacketConsumer consumer_;
    std::chrono::milliseconds timeout_;
    Join join_;
    std::vector<CaptureSource> sources_;
    std::uint64_t malformed_ = 0;
};

// Counts one packet from (component, media) in `sources`.
void count_source(std::vector<CaptureSource>& sources, std::uint16_t component, std::uint16_t media);

}  // namespace capture
