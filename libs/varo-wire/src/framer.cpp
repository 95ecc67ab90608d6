#include "varo_wire/framer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include <lz4.h>

namespace wire {
namespace {

constexpr std::uint64_t kMaxPrefixPlusLength = 0x100004;  // v + d
constexpr std::size_t kMaxZerosAfterCandidate = 64;

bool is_container_prefix_byte(std::uint8_t b) { return b >= 0xF0 && b <= 0xFE; }

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::size_t available_body(ByteView bytes, const Prefix& prefix) {
    return std::min<std::uint64_t>(bytes.size() - prefix.length, prefix.value - 4);
}

// The first position from `pos` whose byte is not zero (or the end): the
// padding between messages, skipped a word at a time.
std::size_t skip_zeros(ByteView data, std::size_t pos) {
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

// Emits a plain message if the budget allows.
void emit(std::uint16_t opcode, ByteView payload, ContainerBudget& budget, MessageList& out, bool stable) {
    if (budget.messages == 0) return;
    --budget.messages;
    if (stable) {
        out.add_stable(opcode, payload);
    } else {
        out.add(opcode, payload);
    }
}

// Scans for a message start from `start`; returns the position to go on
// from, and clears state.resyncing when it found one.
std::size_t resync(ByteView data, std::size_t start, CutState& state);

// Kept content buffers larger than this are released when the list is cleared.
constexpr std::size_t kKeptBufferLimit = 65536;

}  // namespace

void MessageList::add(std::uint16_t opcode, ByteView payload) {
    items_.push_back({opcode, bytes_.size(), payload.size(), nullptr});
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

std::uint8_t* MessageList::keep(std::size_t size) {
    if (!borrow_) return nullptr;
    if (kept_used_ == kept_.size()) kept_.emplace_back();
    Kept& k = kept_[kept_used_++];
    if (k.capacity < size) {
        k.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        k.capacity = size;
    }
    return k.bytes.get();
}

void MessageList::clear() {
    items_.clear();
    bytes_.clear();
    for (std::size_t i = 0; i < kept_used_; ++i) {
        if (kept_[i].capacity > kKeptBufferLimit) kept_[i] = Kept{};
    }
    kept_used_ = 0;
}

Prefix read_prefix(ByteView bytes) {
    Prefix p;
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

bool plausible_opcode(const std::uint8_t* body, std::size_t available, std::uint64_t body_length) {
    const std::uint8_t b0 = body[0];
    const std::uint8_t b1 = body[1];
    if (b0 == 0xFF && b1 == 0xFF) return body_length > 6;
    if (is_container_prefix_byte(b0) && b1 == 0xFF) {
        if (body_length <= 7) return false;
        return available == 2 || body[2] == 0xFF;
    }
    switch (b1) {
    case 0x36: case 0x37: case 0x38: case 0x39: case 0x56:
    case 0x8A: case 0x8D: case 0x92: case 0x96: case 0x97:
        return true;
    default:
        return false;
    }
}

namespace {

// plausible_header's work, inlined into the cutting loop.
#if defined(__GNUC__) || defined(__clang__)
[[gnu::always_inline]]
#endif
inline HeaderCheck check_header(ByteView bytes, bool locked) {
    HeaderCheck r;
    const Prefix prefix = read_prefix(bytes);
    if (prefix.kind == Prefix::Incomplete) return r;  // NeedMore (also for no bytes)
    if (prefix.kind == Prefix::Invalid) {
        r.kind = HeaderCheck::Invalid;
        return r;
    }
    if (bytes.size() < std::size_t{prefix.length} + 2) return r;
    const bool p = plausible_opcode(bytes.data() + prefix.length, available_body(bytes, prefix), prefix.value - 4);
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

}  // namespace

HeaderCheck plausible_header(ByteView bytes, bool locked) { return check_header(bytes, locked); }

void split_container(ByteView body, int depth, ContainerBudget& budget, MessageList& out, bool stable) {
    if (body[0] == 0xFF && body[1] == 0xFF) {
        decompress_container(body, depth, budget, out);
        return;
    }
    if (body.size() >= 8 && is_container_prefix_byte(body[0]) && body[1] == 0xFF && body[2] == 0xFF) {
        if (decompress_container(body.subspan(1), depth, budget, out) || budget.messages == 0) return;
        // Not a container after all: an ordinary message with opcode FFxx.
        emit(static_cast<std::uint16_t>(body[0] | 0xFF00), body.subspan(2), budget, out, stable);
        return;
    }
    emit(static_cast<std::uint16_t>(body[0] | (body[1] << 8)), body.subspan(2), budget, out, stable);
}

bool decompress_container(ByteView c, int depth, ContainerBudget& budget, MessageList& out) {
    if (c.size() < 7 || depth >= kContainerMaxDepth) return false;
    const std::uint32_t size = le32(c.data() + 2);
    // LZ4 cannot expand a block by more than 255:1 (less its fixed overhead).
    const std::int64_t max_ratio = static_cast<std::int64_t>(c.size()) * 255 - 1530;
    if (size == 0 || size > kContainerMaxBytes || static_cast<std::int64_t>(size) > max_ratio || size > budget.bytes)
        return false;
    const ByteView block = c.subspan(6);
    // The content stays with a list that borrows, so its messages need no copy.
    std::unique_ptr<std::uint8_t[]> own;
    std::uint8_t* content = out.keep(size);
    const bool stable = content != nullptr;
    if (!content) {
        own = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        content = own.get();
    }
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                             reinterpret_cast<char*>(content), static_cast<int>(block.size()),
                                             static_cast<int>(size));
    if (produced < 0 || static_cast<std::uint32_t>(produced) != size) return false;
    budget.bytes -= size;

    const ByteView all(content, size);
    std::size_t pos = 0;
    while (pos < size) {
        if (all[pos] == 0) {
            pos = skip_zeros(all, pos);
            continue;
        }
        const Prefix prefix = read_prefix(all.subspan(pos));
        if (prefix.kind != Prefix::Ok) break;
        const std::uint32_t n = prefix.total();
        if (size - pos < n) break;
        split_container(all.subspan(pos + prefix.length, n - prefix.length), depth + 1, budget, out, stable);
        pos += n;
    }
    return true;
}

void Framer::gap() {
    buffer_.clear();
    state_.resyncing = true;
    state_.lock_count = 0;
}

void Framer::push(ByteView bytes, MessageList& out) {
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
                cut_messages(buffer_, state_, out, false);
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
            const std::size_t used = cut_messages(buffer_, state_, out, false);
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
            return;
        }
    }
    // Nothing held back: cut straight from the input, keep only the rest.
    const std::size_t used = cut_messages(bytes, state_, out, true);
    buffer_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
}

std::size_t Framer::completing_bytes() const {
    if (state_.resyncing || buffer_.empty()) return 0;
    const Prefix prefix = read_prefix(buffer_);
    if (prefix.kind != Prefix::Ok) return 0;
    const std::uint32_t n = prefix.total();
    return n > buffer_.size() ? n - buffer_.size() : 0;
}

std::size_t cut_messages(ByteView data, CutState& state, MessageList& out, bool stable) {
    // The state in locals while messages are cut: stores into the list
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
            // Not a container in any form: the plain message split_container
            // would emit, without the call.
            const auto opcode = static_cast<std::uint16_t>(body[0] | (body[1] << 8));
            if (stable) {
                out.add_stable(opcode, body.subspan(2));
            } else {
                out.add(opcode, body.subspan(2));
            }
        } else {
            ContainerBudget budget;
            split_container(body, 0, budget, out, stable);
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

namespace {

std::size_t resync(ByteView data, std::size_t start, CutState& state) {
    enum class Verdict { Accept, Reject, Undecided };
    auto judge = [&data](std::size_t i) {
        const ByteView from = data.subspan(i);
        const Prefix prefix = read_prefix(from);
        if (prefix.kind == Prefix::Incomplete) return Verdict::Undecided;
        if (prefix.kind == Prefix::Invalid) return Verdict::Reject;
        if (from.size() < std::size_t{prefix.length} + 2) return Verdict::Undecided;
        const bool p = plausible_opcode(from.data() + prefix.length, available_body(from, prefix), prefix.value - 4);
        const std::uint32_t n = prefix.total();
        if (n > from.size()) return (n <= kSmallMessageBytes && p) ? Verdict::Undecided : Verdict::Reject;
        if (!p) return Verdict::Reject;
        // A start is believed when another message follows it.
        std::size_t j = n;
        std::size_t zeros = 0;
        while (j < from.size() && from[j] == 0 && zeros <= kMaxZerosAfterCandidate) {
            ++j;
            ++zeros;
        }
        if (zeros > kMaxZerosAfterCandidate) return Verdict::Reject;
        if (j == from.size()) return Verdict::Undecided;
        switch (plausible_header(from.subspan(j), false).kind) {
        case HeaderCheck::Invalid: return Verdict::Reject;
        case HeaderCheck::NeedMore: return Verdict::Undecided;
        default: return Verdict::Accept;
        }
    };
    std::size_t first_undecided = data.size();
    for (std::size_t i = start; i < data.size(); ++i) {
        const Verdict v = judge(i);
        if (v == Verdict::Accept) {
            state.resyncing = false;
            return i;
        }
        if (v == Verdict::Undecided && first_undecided == data.size()) first_undecided = i;
    }
    return first_undecided;
}

}  // namespace

}  // namespace wire
