// Reassembly as it held early segments before they moved to a flat store: a
// tree keyed by sequence number. Tests and the fuzz target check that the
// product still orders, limits and gives up exactly as this does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "varo_wire/reassembly.hpp"

namespace wiretest {

class TreeReassembly {
public:
    void push_segment(std::uint32_t seq, std::uint8_t flags, wire::ByteView payload, wire::ChunkList& out);

    std::optional<std::uint32_t> next_seq() const { return next_seq_; }
    std::size_t pending_segments() const { return pending_.size(); }
    std::uint64_t pending_bytes() const { return pending_bytes_; }
    std::uint64_t delivered_bytes() const { return delivered_bytes_; }
    std::uint32_t stale_streak() const { return stale_streak_; }

private:
    void deliver(wire::ByteView bytes, wire::ChunkList& out);
    void store_pending(std::uint32_t seq, wire::ByteView payload);
    void declare_hole(wire::ChunkList& out);
    void flush(wire::ChunkList& out);
    void reset();

    std::optional<std::uint32_t> next_seq_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> pending_;
    std::uint64_t pending_bytes_ = 0;
    std::uint64_t delivered_bytes_ = 0;
    std::uint32_t stale_streak_ = 0;
};

}  // namespace wiretest
