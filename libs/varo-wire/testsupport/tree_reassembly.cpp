/*
 * Reassembles a TCP byte stream for comparison tests: payload at the expected sequence goes
 * straight to the ChunkList, and early segments wait in a map keyed by sequence number.
 * push_segment is the only entry point. deliver advances next_seq_, flush drains waiting segments
 * the new position has reached, and declare_hole skips ahead when a limit is exceeded. All
 * sequence arithmetic wraps modulo 2^32.
 */
#include "tree_reassembly.hpp"

namespace wiretest {

using wire::ByteView;
using wire::ChunkList;

void TreeReassembly::deliver(ByteView bytes, ChunkList& out) {
    out.add_data(bytes);
    delivered_bytes_ += bytes.size();
    // The new position wraps modulo 2^32 like TCP sequence numbers; an unset position counts from
    // 0.
    next_seq_ = static_cast<std::uint32_t>(next_seq_.value_or(0) + bytes.size());
}

// delivered_bytes_ is kept, so a later SYN still sees that the stream carried data.
void TreeReassembly::reset() {
    pending_.clear();
    pending_bytes_ = 0;
    stale_streak_ = 0;
    next_seq_.reset();
}

void TreeReassembly::push_segment(std::uint32_t seq, std::uint8_t flags, ByteView payload, ChunkList& out) {
    // A SYN starts a new stream: a gap marks data already seen, and the SYN uses one sequence
    // number, hence seq + 1.
    if (flags & wire::kTcpSyn) {
        if (!pending_.empty() || delivered_bytes_ != 0) out.add_gap(0);
        reset();
        next_seq_ = seq + 1;
        return;
    }
    if (payload.empty()) return;
    if (!next_seq_) {
        next_seq_ = seq;
        stale_streak_ = 0;
        deliver(payload, out);
        flush(out);
        return;
    }
    const std::uint32_t next = *next_seq_;
    if (wire::seq_ahead_or_at(seq, next)) {
        stale_streak_ = 0;
        if (seq == next) {
            deliver(payload, out);
            flush(out);
            return;
        }
        // While either limit is exceeded, skip to the nearest waiting segment.
        store_pending(seq, payload);
        while (pending_.size() > wire::kMaxPendingSegments || pending_bytes_ > wire::kMaxPendingBytes) declare_hole(out);
        return;
    }
    // overlap is how much of the payload was already delivered: next 1000, seq 990 and 30 bytes
    // give overlap 10, so the last 20 bytes are delivered.
    const std::uint32_t overlap = next - seq;
    if (overlap < payload.size()) {
        stale_streak_ = 0;
        deliver(payload.subspan(overlap), out);
        flush(out);
        return;
    }
    // Old segments lying far behind count towards a restart, and any accepted segment clears the
    // count. After kStaleRestart in a row, this segment starts the stream again after a gap.
    if (overlap > wire::kStaleDistance) ++stale_streak_;
    if (stale_streak_ < wire::kStaleRestart) return;
    out.add_gap(0);
    reset();
    next_seq_ = seq;
    deliver(payload, out);
    flush(out);
}

void TreeReassembly::store_pending(std::uint32_t seq, ByteView payload) {
    // A repeat at the same seq replaces the stored one only if it is longer, and pending_bytes_
    // grows by the difference.
    auto [it, added] = pending_.try_emplace(seq);
    if (added) {
        it->second.assign(payload.begin(), payload.end());
        pending_bytes_ += payload.size();
    } else if (payload.size() > it->second.size()) {
        pending_bytes_ += payload.size() - it->second.size();
        it->second.assign(payload.begin(), payload.end());
    }
}

void TreeReassembly::declare_hole(ChunkList& out) {
    if (pending_.empty()) return;
    // key - next wraps, so the nearest key ahead is found across a wrap; the gap is that distance.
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
    out.add_gap(best);
    next_seq_ = nearest;
    flush(out);
}

void TreeReassembly::flush(ChunkList& out) {
    while (next_seq_ && !pending_.empty()) {
        const std::uint32_t b = *next_seq_;
        std::vector<std::uint32_t> due;
        auto collect = [&](std::uint32_t lo, std::uint32_t hi) {
            for (auto it = pending_.lower_bound(lo); it != pending_.end() && it->first <= hi; ++it) due.push_back(it->first);
        };
        // Due keys lie at or behind next, in [b - 2^31, b]. When that range wraps, it is split: b
        // = 0x10 gives [0, 0x10] and [0x80000010, 0xFFFFFFFF].
        const std::uint32_t lo = b - 0x80000000u;
        if (lo <= b) {
            collect(lo, b);
        } else {
            collect(0, b);
            collect(lo, 0xFFFFFFFFu);
        }
        if (due.empty()) return;
        for (const std::uint32_t key : due) {
            auto node = pending_.extract(key);
            const std::vector<std::uint8_t>& bytes = node.mapped();
            pending_bytes_ -= bytes.size();
            // pos is how far next has already passed this key, and segments lying wholly behind
            // are dropped. Delivering moves next, so the outer loop looks again.
            const std::uint32_t pos = *next_seq_ - key;
            if (pos < bytes.size()) deliver(ByteView(bytes).subspan(pos), out);
        }
    }
}

}  // namespace wiretest
