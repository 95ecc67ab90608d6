// TCP stream reassembly for one flow direction: puts segments back in
// sequence order, drops retransmitted bytes, holds early segments and gives up
// on lost bytes (with a gap marker) once too much has piled up behind a hole.
// There are no timers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "varo_wire/bytes.hpp"
#include "varo_wire/link.hpp"

namespace wire {

// One direction of a TCP connection.
struct FlowKey {
    Endpoint source;
    Endpoint destination;
    bool operator==(const FlowKey&) const = default;
};

struct FlowKeyHash {
    std::size_t operator()(const FlowKey& k) const noexcept;
};

struct StreamChunk {
    enum Kind : std::uint8_t {
        Data,  // stream bytes that continue exactly where the previous chunk ended
        Gap,   // the stream breaks here; `skipped` bytes were lost (0: a restart)
    };
    Kind kind = Data;
    std::uint64_t skipped = 0;  // Gap only
    std::size_t offset = 0;     // Data only: position in the list's byte store
    std::size_t size = 0;       // Data only: number of bytes
    const std::uint8_t* borrowed = nullptr;  // Data only: the bytes, when the list borrows them (not in the store)
};

// The reassembler's output: chunks in stream order, their bytes copied into
// one store that keeps its capacity when the list is cleared. A list that
// borrows its input (borrow_input) keeps the segment bytes that the caller
// pushed as they are, without a copy: its chunks are then valid only while
// those bytes are.
class ChunkList {
public:
    void add_data(ByteView bytes);
    // Bytes of the caller's segment: borrowed when the list borrows its input.
    void add_input(ByteView bytes);
    void add_gap(std::uint64_t skipped);
    void clear();
    void borrow_input(bool borrow) { borrow_ = borrow; }

    std::size_t size() const { return chunks_.size(); }
    bool empty() const { return chunks_.empty(); }
    const StreamChunk& operator[](std::size_t i) const { return chunks_[i]; }
    ByteView data(const StreamChunk& chunk) const {
        return chunk.borrowed ? ByteView(chunk.borrowed, chunk.size) : ByteView(bytes_).subspan(chunk.offset, chunk.size);
    }
    auto begin() const { return chunks_.begin(); }
    auto end() const { return chunks_.end(); }

private:
    std::vector<StreamChunk> chunks_;
    std::vector<std::uint8_t> bytes_;
    bool borrow_ = false;
};

inline constexpr std::size_t kMaxPendingSegments = 256;
inline constexpr std::uint64_t kMaxPendingBytes = 0x100000;
inline constexpr std::uint32_t kStaleDistance = 0x100000;
inline constexpr std::uint32_t kStaleRestart = 33;

// Sequence arithmetic modulo 2^32.
inline bool seq_ahead_or_at(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(a - b) < 0x80000000u; }
inline bool seq_at_or_before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) <= 0; }

class Reassembly {
public:
    void push_segment(std::uint32_t seq, std::uint8_t flags, ByteView payload, ChunkList& out);
    // push_segment's common case, inline: a data segment without SYN that
    // starts exactly where the stream goes on, with nothing held, continues
    // it whole. True when the segment was taken so: the caller then has its
    // whole payload as the one Data chunk push_segment would have output.
    // False (nothing changed): push it with push_segment.
    bool take_in_order(std::uint32_t seq, std::uint8_t flags, std::size_t size) {
        if ((flags & kTcpSyn) || size == 0 || !next_seq_ || seq != *next_seq_ || !pending_.empty()) return false;
        stale_streak_ = 0;
        delivered_bytes_ += size;
        next_seq_ = static_cast<std::uint32_t>(seq + size);
        return true;
    }
    void deliver(ByteView bytes, ChunkList& out);
    // deliver() for bytes of the segment being pushed (which `out` may borrow).
    void deliver_input(ByteView bytes, ChunkList& out);
    void flush(ChunkList& out);
    void reset();

    std::optional<std::uint32_t> next_seq() const { return next_seq_; }
    std::size_t pending_segments() const { return pending_.size() - head_; }
    std::uint64_t pending_bytes() const { return pending_bytes_; }
    std::uint64_t delivered_bytes() const { return delivered_bytes_; }
    std::uint32_t stale_streak() const { return stale_streak_; }

private:
    void store_pending(std::uint32_t seq, ByteView payload);
    void declare_hole(ChunkList& out);

    // A segment held until the bytes before it arrive.
    struct Pending {
        std::uint32_t seq;
        std::vector<std::uint8_t> bytes;
    };
    // Positions in pending_ (from head_ on) of the first segment whose
    // sequence number is at or above / above `seq`, in unsigned order.
    std::size_t first_at_or_above(std::uint32_t seq) const;
    std::size_t first_above(std::uint32_t seq) const;
    // Delivers pending_[from, to) in order, returning their storage.
    void deliver_pending(std::size_t from, std::size_t to, ChunkList& out);
    void recycle(std::size_t from, std::size_t to);

    std::optional<std::uint32_t> next_seq_;
    // In unsigned sequence order, one per sequence number, from head_ on:
    // delivered segments at the front are passed over rather than erased one
    // by one (the rest moved up each time) until they are many. Empty with
    // head_ 0 when nothing waits.
    std::vector<Pending> pending_;
    std::size_t head_ = 0;
    std::uint64_t pending_bytes_ = 0;
    std::uint64_t delivered_bytes_ = 0;
    std::uint32_t stale_streak_ = 0;
};

using ReassemblerTable = std::unordered_map<FlowKey, Reassembly, FlowKeyHash>;

// Finds or creates the segment's flow in the table, pushes the segment into it
// and returns the flow's key.
FlowKey reassemble(ReassemblerTable& table, const TcpSegment& segment, ChunkList& out);

}  // namespace wire
