// One flow fed an arbitrary sequence of segments. Each record: seq (u32 LE),
// flags (u8), length (u16 LE, cut to what is left), then the payload. A
// second flow takes the same segments through the in-order shortcut first
// and must answer exactly as the first. A third, holding early segments in a
// tree as the flow once did, must answer as the first too.
#include <cstdlib>
#include <cstring>

#include "tree_reassembly.hpp"
#include "varo_wire/reassembly.hpp"

namespace {

// Another flow that took the same segment answered exactly as `r`.
template <class Other>
void same(const wire::Reassembly& r, const wire::ChunkList& out, const Other& other, const wire::ChunkList& other_out) {
    if (other_out.size() != out.size()) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const wire::StreamChunk& a = out[i];
        const wire::StreamChunk& b = other_out[i];
        if (a.kind != b.kind || a.size != b.size || a.skipped != b.skipped) std::abort();
        if (a.kind == wire::StreamChunk::Data && a.size > 0 && std::memcmp(out.data(a).data(), other_out.data(b).data(), a.size) != 0)
            std::abort();
    }
    if (other.next_seq() != r.next_seq() || other.delivered_bytes() != r.delivered_bytes() ||
        other.pending_segments() != r.pending_segments() || other.pending_bytes() != r.pending_bytes() ||
        other.stale_streak() != r.stale_streak())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wire::Reassembly r;
    wire::ChunkList out;
    wire::Reassembly shortcut;
    wire::ChunkList shortcut_out;
    wiretest::TreeReassembly tree;
    wire::ChunkList tree_out;
    std::uint64_t data_bytes = 0;
    std::size_t pos = 0;
    while (pos + 7 <= size) {
        std::uint32_t seq = data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16) | (std::uint32_t{data[pos + 3]} << 24);
        const std::uint8_t flags = data[pos + 4];
        std::size_t length = data[pos + 5] | (data[pos + 6] << 8);
        pos += 7;
        // Bit 0x80 of the flags takes the full length from a zero buffer
        // instead of the input, so that the byte limit is reached.
        static const std::uint8_t big[0x10000] = {};
        const bool scaled = (flags & 0x80) != 0;
        if (!scaled && length > size - pos) length = size - pos;
        const wire::ByteView payload = scaled ? wire::ByteView(big, length) : wire::ByteView(data + pos, length);
        out.clear();
        r.push_segment(seq, flags & 0x7F, payload, out);
        for (const wire::StreamChunk& c : out)
            if (c.kind == wire::StreamChunk::Data) data_bytes += c.size;
        shortcut_out.clear();
        if (shortcut.take_in_order(seq, flags & 0x7F, payload.size())) {
            shortcut_out.add_data(payload);
        } else {
            shortcut.push_segment(seq, flags & 0x7F, payload, shortcut_out);
        }
        same(r, out, shortcut, shortcut_out);
        tree_out.clear();
        tree.push_segment(seq, flags & 0x7F, payload, tree_out);
        same(r, out, tree, tree_out);
        if (r.pending_segments() > wire::kMaxPendingSegments) std::abort();
        if (r.pending_bytes() > wire::kMaxPendingBytes) std::abort();
        if (!scaled) pos += length;
    }
    if (data_bytes != r.delivered_bytes()) std::abort();
    return 0;
}
