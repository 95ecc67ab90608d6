// The framer's cutting code, written once over a sink that receives each cut
// message: the message list (Framer::push) and a caller's handler
// (Framer::push_each) both use it, so they cut identically.
//
// A sink has
//   void message(std::uint16_t opcode, ByteView payload, bool stable);
//   std::uint8_t* content(std::size_t size, int depth);
// `stable`: the payload lies in bytes that outlive the sink's use of it (see
// MessageList::add_stable). content() gives room for a container's
// decompressed content at a depth, or null when the cutting code should hold
// it itself (the messages inside are then not stable).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

#include "varo_wire/framer.hpp"

namespace wire {
namespace cut {

inline bool is_container_prefix_byte(std::uint8_t b) { return b >= 0xF0 && b <= 0xFE; }

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline std::size_t available_body(ByteView bytes, const Prefix& prefix) {
    return std::min<std::uint64_t>(bytes.size() - prefix.length, prefix.value - 4);
}

constexpr std::uint64_t kMaxPrefixPlusLength = 0x100004;  // v + d

// read_prefix and plausible_opcode, inline for the cutting loop.
inline Prefix prefix_of(ByteView bytes) {
    Prefix p;
    // Prefixes of one and two bytes (messages under 16 KiB) first: the
    // checks below reduce to these for them.
    if (!bytes.empty() && bytes[0] < 0x80) {
        if (bytes[0] < 6) {
            p.kind = Prefix::Invalid;
            return p;
        }
        p.kind = Prefix::Ok;
        p.value = bytes[0];
        p.length = 1;
        return p;
    }
    if (bytes.size() >= 2 && bytes[1] < 0x80) {
        if (bytes[1] == 0) {
            p.kind = Prefix::Invalid;
            return p;
        }
        p.kind = Prefix::Ok;
        p.value = (bytes[0] & 0x7Fu) | (std::uint64_t{bytes[1]} << 7);
        p.length = 2;
        return p;
    }
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < 5; ++i) {
        if (i >= bytes.size()) return p;  // Incomplete
        const std::uint8_t b = bytes[i];
        value |= std::uint64_t{b & 0x7Fu} << (7 * i);
        if (b & 0x80) {
            if (i == 4) {
                p.kind = Prefix::Invalid;
                return p;
            }
            continue;
        }
        const std::uint32_t d = i + 1;
        // No padded encodings, v < 2^32, a body of at least the opcode, and a
        // whole message of at most 1 MiB.
        if ((d >= 2 && b == 0) || (i == 4 && b > 0x0F) || value < 6 || value + d > kMaxPrefixPlusLength) {
            p.kind = Prefix::Invalid;
            return p;
        }
        p.kind = Prefix::Ok;
        p.value = value;
        p.length = d;
        return p;
    }
    p.kind = Prefix::Invalid;
    return p;
}

// The high opcode bytes of the game's messages, one bit per byte value.
inline constexpr std::array<std::uint64_t, 4> kOpcodeHighBytes = [] {
    std::array<std::uint64_t, 4> bits{};
    for (const unsigned b : {0x36u, 0x37u, 0x38u, 0x39u, 0x56u, 0x8Au, 0x8Du, 0x92u, 0x96u, 0x97u}) {
        bits[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
    return bits;
}();

inline bool opcode_plausible(const std::uint8_t* body, std::size_t available, std::uint64_t body_length) {
    const std::uint8_t b0 = body[0];
    const std::uint8_t b1 = body[1];
    if (b1 == 0xFF) {
        if (b0 == 0xFF) return body_length > 6;
        if (is_container_prefix_byte(b0)) {
            if (body_length <= 7) return false;
            return available == 2 || body[2] == 0xFF;
        }
        return false;
    }
    return (kOpcodeHighBytes[b1 >> 6] >> (b1 & 63)) & 1;
}

// The first position from `pos` whose byte is not zero (or the end): the
// padding between messages, skipped a word at a time.
inline std::size_t skip_zeros(ByteView data, std::size_t pos) {
    if constexpr (std::endian::native == std::endian::little) {
        while (data.size() - pos >= 8) {
            std::uint64_t w;
            std::memcpy(&w, data.data() + pos, 8);
            if (w != 0) return pos + static_cast<std::size_t>(std::countr_zero(w) / 8);
            pos += 8;
        }
    }
    while (pos < data.size() && data[pos] == 0) ++pos;
    return pos;
}

// Scans for a message start from `start`; returns the position to go on
// from, and clears state.resyncing when it found one.
std::size_t resync(ByteView data, std::size_t start, CutState& state);

// Decompresses one LZ4 block into exactly `size` bytes at `content`.
bool decompress_block(ByteView block, std::uint8_t* content, std::uint32_t size);

// plausible_header's work, inlined into the cutting loop.
#if defined(__GNUC__) || defined(__clang__)
[[gnu::always_inline]]
#endif
inline HeaderCheck check_header(ByteView bytes, bool locked) {
    HeaderCheck r;
    const Prefix prefix = prefix_of(bytes);
    if (prefix.kind == Prefix::Incomplete) return r;  // NeedMore (also for no bytes)
    if (prefix.kind == Prefix::Invalid) {
        r.kind = HeaderCheck::Invalid;
        return r;
    }
    if (bytes.size() < std::size_t{prefix.length} + 2) return r;
    const bool p = opcode_plausible(bytes.data() + prefix.length, available_body(bytes, prefix), prefix.value - 4);
    const std::uint32_t n = prefix.total();
    const bool small = n <= kSmallMessageBytes;
    bool message;
    if (n <= bytes.size()) {
        message = locked ? (p || small) : p;
        r.kind = message ? HeaderCheck::Message : HeaderCheck::Invalid;
    } else {
        // An unlocked framer never waits for a message over 16 KiB.
        const bool wait = locked ? (p || small) : (p && small);
        r.kind = wait ? HeaderCheck::NeedMore : HeaderCheck::Invalid;
    }
    if (r.kind == HeaderCheck::Message) {
        r.n = n;
        r.d = prefix.length;
        r.plausible = p;
    }
    return r;
}

// Emits a plain message if the budget allows.
template <class Sink>
void emit(std::uint16_t opcode, ByteView payload, ContainerBudget& budget, Sink& sink, bool stable) {
    if (budget.messages == 0) return;
    --budget.messages;
    sink.message(opcode, payload, stable);
}

template <class Sink>
bool decompress(ByteView c, int depth, ContainerBudget& budget, Sink& sink);

template <class Sink>
void split(ByteView body, int depth, ContainerBudget& budget, Sink& sink, bool stable) {
    if (body[0] == 0xFF && body[1] == 0xFF) {
        decompress(body, depth, budget, sink);
        return;
    }
    if (body.size() >= 8 && is_container_prefix_byte(body[0]) && body[1] == 0xFF && body[2] == 0xFF) {
        if (decompress(body.subspan(1), depth, budget, sink) || budget.messages == 0) return;
        // Not a container after all: an ordinary message with opcode FFxx.
        emit(static_cast<std::uint16_t>(body[0] | 0xFF00), body.subspan(2), budget, sink, stable);
        return;
    }
    emit(static_cast<std::uint16_t>(body[0] | (body[1] << 8)), body.subspan(2), budget, sink, stable);
}

template <class Sink>
bool decompress(ByteView c, int depth, ContainerBudget& budget, Sink& sink) {
    if (c.size() < 7 || depth >= kContainerMaxDepth) return false;
    const std::uint32_t size = le32(c.data() + 2);
    // LZ4 cannot expand a block by more than 255:1 (less its fixed overhead).
    const std::int64_t max_ratio = static_cast<std::int64_t>(c.size()) * 255 - 1530;
    if (size == 0 || size > kContainerMaxBytes || static_cast<std::int64_t>(size) > max_ratio || size > budget.bytes)
        return false;
    const ByteView block = c.subspan(6);
    // Content in the sink's room stays while the sink reads its messages,
    // so they need no copy.
    std::unique_ptr<std::uint8_t[]> own;
    std::uint8_t* content = sink.content(size, depth);
    const bool stable = content != nullptr;
    if (!content) {
        own = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        content = own.get();
    }
    if (!decompress_block(block, content, size)) return false;
    budget.bytes -= size;

    const ByteView all(content, size);
    std::size_t pos = 0;
    while (pos < size) {
        if (all[pos] == 0) {
            pos = skip_zeros(all, pos);
            continue;
        }
        const Prefix prefix = prefix_of(all.subspan(pos));
        if (prefix.kind != Prefix::Ok) break;
        const std::uint32_t n = prefix.total();
        if (size - pos < n) break;
        split(all.subspan(pos + prefix.length, n - prefix.length), depth + 1, budget, sink, stable);
        pos += n;
    }
    return true;
}

// Cuts the messages it can from `data` into the sink and returns the number
// of bytes consumed (see cut_messages).
template <class Sink>
std::size_t messages(ByteView data, CutState& state, Sink& sink, bool stable) {
    // The state in locals while messages are cut: stores made by the sink
    // could otherwise alias it and force a reload per message.
    std::uint64_t lock_count = state.lock_count;
    std::uint64_t framed_bytes = state.framed_bytes;
    bool resyncing = state.resyncing;
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (resyncing) {
            state.resyncing = true;
            pos = resync(data, pos, state);
            resyncing = state.resyncing;
            if (resyncing) break;
            continue;
        }
        if (data[pos] == 0) {  // padding between messages
            pos = skip_zeros(data, pos);
            continue;
        }
        const HeaderCheck h = check_header(data.subspan(pos), lock_count > 2);
        if (h.kind == HeaderCheck::NeedMore) break;
        if (h.kind == HeaderCheck::Invalid) {
            resyncing = true;
            lock_count = 0;
            continue;
        }
        const ByteView body = data.subspan(pos + h.d, h.n - h.d);
        if (body[1] != 0xFF) {
            // Not a container in any form: the plain message split would
            // emit, without the call.
            sink.message(static_cast<std::uint16_t>(body[0] | (body[1] << 8)), body.subspan(2), stable);
        } else {
            ContainerBudget budget;
            split(body, 0, budget, sink, stable);
        }
        framed_bytes += h.n;
        if (h.plausible) ++lock_count;
        pos += h.n;
    }
    state.lock_count = lock_count;
    state.framed_bytes = framed_bytes;
    state.resyncing = resyncing;
    return pos;
}

// The message list as a sink.
struct ListSink {
    MessageList& out;
    void message(std::uint16_t opcode, ByteView payload, bool stable) {
        if (stable) {
            out.add_stable(opcode, payload);
        } else {
            out.add(opcode, payload);
        }
    }
    std::uint8_t* content(std::size_t size, int) { return out.keep(size); }
};

// A handler of each message as a sink: every payload is read at once.
template <class Handler>
struct HandlerSink {
    Handler& handler;
    ContentRoom& room;
    void message(std::uint16_t opcode, ByteView payload, bool) { handler(FramedMessage{opcode, payload}); }
    std::uint8_t* content(std::size_t size, int depth) { return room.get(size, depth); }
};

}  // namespace cut

template <class Sink>
void Framer::push_to(ByteView bytes, Sink& sink) {
    if (bytes.empty()) return;
    stream_bytes_ += bytes.size();
    if (!buffer_.empty()) {
        // A message held back from earlier input: complete it with just the
        // bytes it lacks when it then comes out whole (as it would from all
        // the bytes together), and cut the rest straight from the input.
        const std::size_t k = completing_bytes();
        const std::size_t held = buffer_.size();
        const bool completes = k != 0 && k <= bytes.size();
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(completes ? k : bytes.size()));
        if (completes) {
            const HeaderCheck h = plausible_header(buffer_, state_.locked());
            if (h.kind == HeaderCheck::Message && h.n == buffer_.size()) {
                cut::messages(buffer_, state_, sink, false);
                buffer_.clear();
                bytes = bytes.subspan(k);
                if (bytes.empty()) return;
            } else {
                buffer_.insert(buffer_.begin() + static_cast<std::ptrdiff_t>(held + k), bytes.begin() + static_cast<std::ptrdiff_t>(k),
                               bytes.end());
                bytes = {};
            }
        } else {
            bytes = {};
        }
        if (!buffer_.empty()) {
            const std::size_t used = cut::messages(buffer_, state_, sink, false);
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
            return;
        }
    }
    // Nothing held back: cut straight from the input, keep only the rest.
    const std::size_t used = cut::messages(bytes, state_, sink, true);
    buffer_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
}

template <class Handler>
void Framer::push_each(ByteView bytes, ContentRoom& room, Handler&& handler) {
    cut::HandlerSink<std::remove_reference_t<Handler>> sink{handler, room};
    push_to(bytes, sink);
    room.trim();
}

}  // namespace wire
