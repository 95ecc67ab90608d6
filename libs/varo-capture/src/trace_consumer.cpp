/*
 * Turns trace events into captured packets and carries them from a producer thread to a receiver
 * through a bounded queue. parse_packet_event checks an event's layout and converts its time stamp
 * and media type. PacketProducer and PacketConsumer share one PacketQueueState guarded by a mutex
 * and condition variable, and each side marks itself gone in release so the other stops waiting.
 * TraceReceiver pulls with a timeout, tallies packets per source and joins once the producer has
 * gone.
 */
#include "varo_capture/trace_consumer.hpp"

#include <cstring>

namespace capture {

std::uint32_t media_link_type(std::uint16_t media) {
    switch (media) {
        case kMediaWifi: return kLinkIeee80211;
        case kMediaRawIp: return kLinkRawIp;
        // Any media type other than Wi-Fi and raw IP is read as Ethernet.
        default: return kLinkEthernet;
    }
}

double filetime_to_unix(std::int64_t filetime) {
    // Wrapping subtraction: a time stamp far before 1970 stays negative.
    const auto diff = static_cast<std::int64_t>(static_cast<std::uint64_t>(filetime) -
                                                static_cast<std::uint64_t>(kFileTimeUnixEpoch));
    // The time stamp counts 100 ns ticks, so 15,000,000 ticks past the Unix epoch give 1.5
    // seconds.
    return static_cast<double>(diff) / 10'000'000.0;
}

TraceMessage parse_packet_event(std::span<const std::uint8_t> d, std::int64_t timestamp) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8); };
    // An event needs a 34-byte fixed part and a little-endian length at offset 32 that matches the
    // rest exactly: a 100-byte event must say 66.
    if (d.size() < 34 || u16(32) != d.size() - 34) return MalformedRecord{};
    QueuedPacket q;
    q.media = u16(14);
    q.component = u16(16);
    q.packet.link = media_link_type(q.media);
    q.packet.t = filetime_to_unix(timestamp);
    q.packet.data.assign(d.begin() + 34, d.end());
    return q;
}

bool PacketProducer::send(TraceMessage m) {
    if (!s_) return false;
    std::unique_lock lock(s_->mu);
    // Blocks while the queue is full; a consumer that leaves wakes it, so it returns false instead
    // of waiting forever.
    s_->changed.wait(lock, [&] { return !s_->consumer_alive || s_->items.size() < s_->capacity; });
    if (!s_->consumer_alive) return false;
    s_->items.push_back(std::move(m));
    lock.unlock();
    s_->changed.notify_all();
    return true;
}

void PacketProducer::release() {
    if (!s_) return;
    {
        std::lock_guard lock(s_->mu);
        s_->producer_alive = false;
    }
    s_->changed.notify_all();
    s_.reset();
}

PacketConsumer& PacketConsumer::operator=(PacketConsumer&& o) noexcept {
    if (this != &o) {
        // The queue held before is released first, so its producer sees the consumer gone.
        release();
        s_ = std::move(o.s_);
    }
    return *this;
}

PacketConsumer::Wait PacketConsumer::receive(std::chrono::steady_clock::time_point deadline, TraceMessage& out) {
    if (!s_) return Wait::Disconnected;
    std::unique_lock lock(s_->mu);
    const bool ready =
        s_->changed.wait_until(lock, deadline, [&] { return !s_->items.empty() || !s_->producer_alive; });
    // Items still queued are handed out even after the producer has left; only an empty queue
    // reports the disconnect.
    if (!s_->items.empty()) {
        out = std::move(s_->items.front());
        s_->items.pop_front();
        lock.unlock();
        s_->changed.notify_all();
        return Wait::Message;
    }
    // A false ready means the deadline passed with nothing queued and the producer still there.
    return ready ? Wait::Disconnected : Wait::Timeout;
}

bool PacketConsumer::try_receive(TraceMessage& out) {
    if (!s_) return false;
    std::unique_lock lock(s_->mu);
    if (s_->items.empty()) return false;
    out = std::move(s_->items.front());
    s_->items.pop_front();
    lock.unlock();
    s_->changed.notify_all();
    return true;
}

void PacketConsumer::release() {
    if (!s_) return;
    {
        std::lock_guard lock(s_->mu);
        s_->consumer_alive = false;
        s_->items.clear();
    }
    s_->changed.notify_all();
    s_.reset();
}

std::pair<PacketProducer, PacketConsumer> packet_queue(std::size_t capacity) {
    auto s = std::make_shared<detail::PacketQueueState>(capacity);
    return {PacketProducer(s), PacketConsumer(s)};
}

void count_source(std::vector<CaptureSource>& sources, std::uint16_t component, std::uint16_t media) {
    for (auto& s : sources) {
        // Sources are matched by their (component, media) pair with a linear search; a new pair
        // starts at a count of one.
        if (s.component == component && s.media == media) {
            ++s.count;
            return;
        }
    }
    sources.push_back({component, media, 1});
}

TraceReceiver::TraceReceiver(PacketConsumer consumer, std::chrono::milliseconds receive_timeout, Join join)
    : consumer_(std::move(consumer)), timeout_(receive_timeout), join_(std::move(join)) {}

support::Result<NextPacket, CaptureError> TraceReceiver::next_packet() {
    for (;;) {
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        TraceMessage m;
        switch (consumer_.receive(deadline, m)) {
            case PacketConsumer::Wait::Message:
                if (auto* q = std::get_if<QueuedPacket>(&m)) {
                    count_source(sources_, q->component, q->media);
                    return NextPacket{NextKind::Packet, std::move(q->packet)};
                }
                ++malformed_;  // and wait again with a full timeout
                continue;
            case PacketConsumer::Wait::Timeout:
                return NextPacket{NextKind::Timeout, {}};
            case PacketConsumer::Wait::Disconnected: {
                if (!join_) return NextPacket{NextKind::Ended, {}};
                // join_ is moved out and nulled before it runs, so it runs once, and later
                // disconnects report Ended.
                Join join = std::move(join_);
                join_ = nullptr;
                const std::optional<std::uint32_t> status = join();
                // A join with no status is reported as code -1, and a nonzero status as that code
                // reinterpreted as a signed 32-bit value.
                if (!status) return support::err(CaptureError{CaptureError::Os{"ProcessTrace", -1}});
                if (*status != 0)
                    return support::err(
                        CaptureError{CaptureError::Os{"ProcessTrace", static_cast<std::int32_t>(*status)}});
                return NextPacket{NextKind::Ended, {}};
            }
        }
    }
}

void TraceReceiver::close() {
    TraceMessage m;
    while (consumer_.try_receive(m)) {
    }
    // A fresh, already ended queue: later sends fail, later receives end.
    auto [producer, consumer] = packet_queue(1);
    producer.release();
    // Assigning releases the old queue, so a producer still sending sees the consumer gone before
    // join runs below.
    consumer_ = std::move(consumer);
    if (join_) {
        Join join = std::move(join_);
        join_ = nullptr;
        (void)join();
    }
}

}  // namespace capture
