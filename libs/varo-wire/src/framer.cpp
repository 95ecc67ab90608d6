/*
 * Splits a byte stream into framed messages by wrapping the cut namespace's routines, each given a
 * ListSink over a MessageList so that messages land in one list. MessageList stores every payload
 * in a single byte vector and records each one as an (opcode, offset, size) item. In borrow mode
 * it also hands out reusable content buffers through keep. ContentRoom keeps one buffer for each
 * nesting depth. Framer holds partial input between push calls and drops it on gap, which makes
 * resync search for a start it can believe.
 */
#include "varo_wire/framer.hpp"
#include "varo_wire/framer_cut.hpp"

#include <memory>

#include <lz4.h>

namespace wire {
namespace {

// Caps the run of zero bytes that resync skips after a candidate message while it looks for the
// next header. A longer run rejects the candidate.
constexpr std::size_t kMaxZerosAfterCandidate = 64;

// Kept content buffers larger than this are released when the list is cleared.
constexpr std::size_t kKeptBufferLimit = 65536;

}  // namespace

void MessageList::add(std::uint16_t opcode, ByteView payload) {
    // An offset is stored rather than a pointer, so the reallocation of bytes_ by later adds
    // leaves earlier items valid.
    items_.push_back({opcode, bytes_.size(), payload.size(), nullptr});
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

// Returns nullptr unless the list borrows. Otherwise it reuses the next Kept slot and reallocates
// only when that slot is too small, so repeated clear and keep cycles allocate only for larger
// sizes. The returned memory is uninitialized.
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
    // Only slots used since the last clear are checked. A 100000-byte slot is freed so one large
    // message does not pin memory, while a 4096-byte slot is kept for reuse.
    for (std::size_t i = 0; i < kept_used_; ++i) {
        if (kept_[i].capacity > kKeptBufferLimit) kept_[i] = Kept{};
    }
    kept_used_ = 0;
}

Prefix read_prefix(ByteView bytes) { return cut::prefix_of(bytes); }

bool plausible_opcode(const std::uint8_t* body, std::size_t available, std::uint64_t body_length) {
    return cut::opcode_plausible(body, available, body_length);
}

HeaderCheck plausible_header(ByteView bytes, bool locked) { return cut::check_header(bytes, locked); }

void split_container(ByteView body, int depth, ContainerBudget& budget, MessageList& out, bool stable) {
    cut::ListSink sink{out};
    cut::split(body, depth, budget, sink, stable);
}

bool decompress_container(ByteView c, int depth, ContainerBudget& budget, MessageList& out) {
    cut::ListSink sink{out};
    return cut::decompress(c, depth, budget, sink);
}

// depth indexes buffers_ directly, so it must be a valid index. Growing a buffer past
// kKeptBufferLimit sets large_, which tells a caller that release_large has something to free.
std::uint8_t* ContentRoom::get(std::size_t size, int depth) {
    Buffer& b = buffers_[static_cast<std::size_t>(depth)];
    if (b.capacity < size) {
        b.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        b.capacity = size;
        if (size > kKeptBufferLimit) large_ = true;
    }
    return b.bytes.get();
}

void ContentRoom::release_large() {
    for (Buffer& b : buffers_) {
        if (b.capacity > kKeptBufferLimit) b = Buffer{};
    }
    large_ = false;
}

// Discards the partial message and sends the next input through resync, with lock_count starting
// again from zero.
void Framer::gap() {
    buffer_.clear();
    state_.resyncing = true;
    state_.lock_count = 0;
}

void Framer::push(ByteView bytes, MessageList& out) {
    cut::ListSink sink{out};
    push_to(bytes, sink);
}

// Returns the bytes still needed to complete the buffered message. For a prefix totalling 100
// bytes with 30 buffered, the result is 70. It is zero while resyncing, with nothing buffered, or
// when the prefix is incomplete or invalid.
std::size_t Framer::completing_bytes() const {
    if (state_.resyncing || buffer_.empty()) return 0;
    const Prefix prefix = read_prefix(buffer_);
    if (prefix.kind != Prefix::Ok) return 0;
    const std::uint32_t n = prefix.total();
    return n > buffer_.size() ? n - buffer_.size() : 0;
}

std::size_t cut_messages(ByteView data, CutState& state, MessageList& out, bool stable) {
    cut::ListSink sink{out};
    return cut::messages(data, state, sink, stable);
}

namespace cut {

// Succeeds only when LZ4 decodes the whole block into exactly size bytes. A negative result from
// malformed input fails, and so does a shorter output.
bool decompress_block(ByteView block, std::uint8_t* content, std::uint32_t size) {
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                             reinterpret_cast<char*>(content), static_cast<int>(block.size()),
                                             static_cast<int>(size));
    return produced >= 0 && static_cast<std::uint32_t>(produced) == size;
}

// Returns the first offset from start whose candidate is accepted, and clears state.resyncing.
// Otherwise it returns the first undecided offset, so the caller can wait for more data from
// there, or data.size() when every offset was rejected.
std::size_t resync(ByteView data, std::size_t start, CutState& state) {
    enum class Verdict { Accept, Reject, Undecided };
    auto judge = [&data](std::size_t i) {
        const ByteView from = data.subspan(i);
        const Prefix prefix = read_prefix(from);
        if (prefix.kind == Prefix::Incomplete) return Verdict::Undecided;
        if (prefix.kind == Prefix::Invalid) return Verdict::Reject;
        // The prefix and two body bytes must be present before the opcode can be judged.
        if (from.size() < std::size_t{prefix.length} + 2) return Verdict::Undecided;
        const bool p = plausible_opcode(from.data() + prefix.length, available_body(from, prefix), prefix.value - 4);
        const std::uint32_t n = prefix.total();
        // A candidate longer than the data stays undecided only if it is small and its opcode
        // looks plausible. A large declared length that cannot yet be confirmed is rejected.
        if (n > from.size()) return (n <= kSmallMessageBytes && p) ? Verdict::Undecided : Verdict::Reject;
        if (!p) return Verdict::Reject;
        // A start is believed when another message follows it.
        std::size_t j = n;
        std::size_t zeros = 0;
        // The loop stops at 65 zeros, so a gap of 65 or more zeros is rejected by the check below.
        while (j < from.size() && from[j] == 0 && zeros <= kMaxZerosAfterCandidate) {
            ++j;
            ++zeros;
        }
        if (zeros > kMaxZerosAfterCandidate) return Verdict::Reject;
        if (j == from.size()) return Verdict::Undecided;
        // The header that follows is checked with locked false, so a candidate needs a plausible
        // neighbour before it is believed.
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

}  // namespace cut

}  // namespace wire
