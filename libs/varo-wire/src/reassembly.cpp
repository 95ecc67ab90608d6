#include "varo_wire/reassembly.hpp"

#include <algorithm>

namespace wire {

namespace {

// Storage of delivered segments, kept for the next early segments of any flow
// on this thread: flows come and go with reconnections, and one that gives
// up on a hole has every slot held at once, so a pool per flow would
// allocate anew for each. At most as many as one flow may hold, each only
// when it is of an ordinary segment's size.
constexpr std::size_t kSpareEntries = kMaxPendingSegments;
constexpr std::size_t kSpareEntryBytes = 4096;
thread_local std::vector<std::vector<std::uint8_t>> t_spares;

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
    head_ = 0;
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
        while (pending_segments() > kMaxPendingSegments || pending_bytes_ > kMaxPendingBytes) declare_hole(out);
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
    const auto it = pending_.begin() + static_cast<std::ptrdiff_t>(first_at_or_above(seq));
    if (it == pending_.end() || it->seq != seq) {
        std::vector<std::uint8_t> bytes;
        std::vector<std::vector<std::uint8_t>>& spares = t_spares;
        if (spares.empty()) {
            bytes.reserve(std::max(payload.size(), kEntryBytes));
        } else {
            bytes = std::move(spares.back());
            spares.pop_back();
        }
        bytes.assign(payload.begin(), payload.end());
        pending_.insert(it, Pending{seq, std::move(bytes)});
        pending_bytes_ += payload.size();
    } else if (payload.size() > it->bytes.size()) {
        pending_bytes_ += payload.size() - it->bytes.size();
        it->bytes.assign(payload.begin(), payload.end());
    }
}

void Reassembly::declare_hole(ChunkList& out) {
    const std::uint32_t next = *next_seq_;
    std::uint32_t nearest = 0;
    std::uint32_t best = 0xFFFFFFFFu;
    bool found = false;
    for (std::size_t i = head_; i < pending_.size(); ++i) {
        const Pending& p = pending_[i];
        const std::uint32_t distance = p.seq - next;
        if (!found || distance < best) {
            best = distance;
            nearest = p.seq;
            found = true;
        }
    }
    if (!found) return;
    out.add_gap(best);
    next_seq_ = nearest;
    flush(out);
}

std::size_t Reassembly::first_at_or_above(std::uint32_t seq) const {
    const auto it = std::lower_bound(pending_.begin() + static_cast<std::ptrdiff_t>(head_), pending_.end(), seq,
                                     [](const Pending& p, std::uint32_t k) { return p.seq < k; });
    return static_cast<std::size_t>(it - pending_.begin());
}

std::size_t Reassembly::first_above(std::uint32_t seq) const {
    const auto it = std::upper_bound(pending_.begin() + static_cast<std::ptrdiff_t>(head_), pending_.end(), seq,
                                     [](std::uint32_t k, const Pending& p) { return k < p.seq; });
    return static_cast<std::size_t>(it - pending_.begin());
}

void Reassembly::flush(ChunkList& out) {
    while (next_seq_ && !pending_.empty()) {
        const std::uint32_t b = *next_seq_;
        // Keys at or before b form the circular range [b - 2^31, b]: in
        // unsigned key order, one run, or two when the range wraps past 0
        // (delivered from 0 up, then the run that ends at the top).
        const std::uint32_t lo = b - 0x80000000u;
        std::size_t low_from = head_, low_to = head_, high_from = pending_.size(), high_to = pending_.size();
        if (lo <= b) {
            low_from = first_at_or_above(lo);
            low_to = first_above(b);
        } else {
            low_to = first_above(b);  // from head_
            high_from = first_at_or_above(lo);
        }
        if (low_from == low_to && high_from == high_to) return;
        deliver_pending(low_from, low_to, out);
        deliver_pending(high_from, high_to, out);
        recycle(high_from, high_to);
        recycle(low_from, low_to);
    }
}

void Reassembly::deliver_pending(std::size_t from, std::size_t to, ChunkList& out) {
    for (std::size_t i = from; i < to; ++i) {
        const Pending& p = pending_[i];
        pending_bytes_ -= p.bytes.size();
        const std::uint32_t pos = *next_seq_ - p.seq;
        if (pos < p.bytes.size()) deliver(ByteView(p.bytes).subspan(pos), out);
    }
}

void Reassembly::recycle(std::size_t from, std::size_t to) {
    std::vector<std::vector<std::uint8_t>>& spares = t_spares;
    for (std::size_t i = from; i < to; ++i) {
        if (spares.size() < kSpareEntries && pending_[i].bytes.capacity() <= kSpareEntryBytes) {
            spares.push_back(std::move(pending_[i].bytes));
        } else {
            pending_[i].bytes = std::vector<std::uint8_t>{};  // not held while passed over
        }
    }
    if (from == to) return;
    if (to == pending_.size() && from == head_) {
        pending_.clear();
        head_ = 0;
    } else if (from == head_) {
        head_ = to;
        // Erased at last once they outnumber the segments that wait.
        if (head_ >= 32 && head_ * 2 >= pending_.size()) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    } else {
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(from), pending_.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

FlowKey reassemble(ReassemblerTable& table, const TcpSegment& segment, ChunkList& out) {
    FlowKey key{segment.source, segment.destination};
    table[key].push_segment(segment.seq, segment.flags, segment.payload, out);
    return key;
}

}  // namespace wire
