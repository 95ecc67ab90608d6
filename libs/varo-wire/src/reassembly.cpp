#include "varo_wire/reassembly.hpp"

#include <algorithm>

namespace wire {

namespace {

using PendingNode = std::map<std::uint32_t, std::vector<std::uint8_t>>::node_type;

// Entries of delivered segments, kept with their storage for the next early
// segments of any flow on this thread: flows come and go with reconnections,
// and one that gives up on a hole has every slot held at once, so a pool per
// flow would allocate anew for each. At most as many entries as one flow may
// hold, each only when its storage is of an ordinary segment's size.
constexpr std::size_t kSpareEntries = kMaxPendingSegments;
constexpr std::size_t kSpareEntryBytes = 4096;
thread_local std::vector<PendingNode> t_spares;

// Storage given to a new entry at least (a full Ethernet segment's payload),
// so that a reused entry seldom has to grow for the next segment.
constexpr std::size_t kEntryBytes = 1460;

}  // namespace

std::size_t FlowKeyHash::operator()(const FlowKey& k) const noexcept {
    const EndpointHash h;
    const std::size_t a = h(k.source);
    return a ^ (h(k.destination) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

void ChunkList::add_data(ByteView bytes) {
    StreamChunk c;
    c.kind = StreamChunk::Data;
    c.offset = bytes_.size();
    c.size = bytes.size();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    chunks_.push_back(c);
}

void ChunkList::add_input(ByteView bytes) {
    if (!borrow_) {
        add_data(bytes);
        return;
    }
    StreamChunk c;
    c.kind = StreamChunk::Data;
    c.size = bytes.size();
    c.borrowed = bytes.data();
    chunks_.push_back(c);
}

void ChunkList::add_gap(std::uint64_t skipped) {
    StreamChunk c;
    c.kind = StreamChunk::Gap;
    c.skipped = skipped;
    chunks_.push_back(c);
}

void ChunkList::clear() {
    chunks_.clear();
    bytes_.clear();
}

void Reassembly::deliver(ByteView bytes, ChunkList& out) {
    out.add_data(bytes);
    delivered_bytes_ += bytes.size();
    next_seq_ = static_cast<std::uint32_t>(next_seq_.value_or(0) + bytes.size());
}

void Reassembly::deliver_input(ByteView bytes, ChunkList& out) {
    out.add_input(bytes);
    delivered_bytes_ += bytes.size();
    next_seq_ = static_cast<std::uint32_t>(next_seq_.value_or(0) + bytes.size());
}

void Reassembly::reset() {
    pending_.clear();
    pending_bytes_ = 0;
    stale_streak_ = 0;
    next_seq_.reset();
}

void Reassembly::push_segment(std::uint32_t seq, std::uint8_t flags, ByteView payload, ChunkList& out) {
    if (flags & kTcpSyn) {
        if (!pending_.empty() || delivered_bytes_ != 0) out.add_gap(0);
        reset();
        next_seq_ = seq + 1;
        return;
    }
    if (payload.empty()) return;
    if (!next_seq_) {
        next_seq_ = seq;
        stale_streak_ = 0;
        deliver_input(payload, out);
        flush(out);
        return;
    }
    const std::uint32_t next = *next_seq_;
    if (seq_ahead_or_at(seq, next)) {
        stale_streak_ = 0;
        if (seq == next) {
            deliver_input(payload, out);
            flush(out);
            return;
        }
        store_pending(seq, payload);
        // Giving up on the nearest hole may not be enough when large segments
        // wait behind small ones: keep giving up until the limits hold, so
        // that a flow never holds more than the limits.
        while (pending_.size() > kMaxPendingSegments || pending_bytes_ > kMaxPendingBytes) declare_hole(out);
        return;
    }
    const std::uint32_t overlap = next - seq;
    if (overlap < payload.size()) {
        stale_streak_ = 0;
        deliver_input(payload.subspan(overlap), out);
        flush(out);
        return;
    }
    // Wholly old: a retransmission, or a stream that restarted far behind.
    if (overlap > kStaleDistance) ++stale_streak_;
    if (stale_streak_ < kStaleRestart) return;
    out.add_gap(0);
    reset();
    next_seq_ = seq;
    deliver_input(payload, out);
    flush(out);
}

void Reassembly::store_pending(std::uint32_t seq, ByteView payload) {
    auto it = pending_.find(seq);
    if (it == pending_.end()) {
        std::vector<PendingNode>& spares = t_spares;
        if (spares.empty()) {
            std::vector<std::uint8_t>& bytes = pending_.try_emplace(seq).first->second;
            bytes.reserve(std::max(payload.size(), kEntryBytes));
            bytes.assign(payload.begin(), payload.end());
        } else {
            auto node = std::move(spares.back());
            spares.pop_back();
            node.key() = seq;
            node.mapped().assign(payload.begin(), payload.end());
            pending_.insert(std::move(node));
        }
        pending_bytes_ += payload.size();
    } else if (payload.size() > it->second.size()) {
        pending_bytes_ += payload.size() - it->second.size();
        it->second.assign(payload.begin(), payload.end());
    }
}

void Reassembly::declare_hole(ChunkList& out) {
    const std::uint32_t next = *next_seq_;
    std::uint32_t nearest = 0;
    std::uint32_t best = 0xFFFFFFFFu;
    bool found = false;
    for (const auto& [key, bytes] : pending_) {
        const std::uint32_t distance = key - next;
        if (!found || distance < best) {
            best = distance;
            nearest = key;
            found = true;
        }
    }
    if (!found) return;
    out.add_gap(best);
    next_seq_ = nearest;
    flush(out);
}

void Reassembly::flush(ChunkList& out) {
    while (next_seq_ && !pending_.empty()) {
        const std::uint32_t b = *next_seq_;
        // Keys at or before b form the circular range [b - 2^31, b]: in
        // unsigned key order, one run, or two when the range wraps past 0.
        due_.clear();
        auto collect = [this](std::uint32_t lo, std::uint32_t hi) {
            for (auto it = pending_.lower_bound(lo); it != pending_.end() && it->first <= hi; ++it)
                due_.push_back(it->first);
        };
        const std::uint32_t lo = b - 0x80000000u;
        if (lo <= b) {
            collect(lo, b);
        } else {
            collect(0, b);
            collect(lo, 0xFFFFFFFFu);
        }
        if (due_.empty()) return;
        for (const std::uint32_t key : due_) {
            auto node = pending_.extract(key);
            const std::vector<std::uint8_t>& bytes = node.mapped();
            pending_bytes_ -= bytes.size();
            const std::uint32_t pos = *next_seq_ - key;
            if (pos < bytes.size()) deliver(ByteView(bytes).subspan(pos), out);
            std::vector<PendingNode>& spares = t_spares;
            if (spares.size() < kSpareEntries && node.mapped().capacity() <= kSpareEntryBytes)
                spares.push_back(std::move(node));
        }
    }
}

FlowKey reassemble(ReassemblerTable& table, const TcpSegment& segment, ChunkList& out) {
    FlowKey key{segment.source, segment.destination};
    table[key].push_segment(segment.seq, segment.flags, segment.payload, out);
    return key;
}

}  // namespace wire
