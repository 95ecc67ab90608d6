// Cuts the server-to-client byte stream of one flow into game messages: a
// LEB128 length prefix, then a body that is either a plain message (u16
// opcode + payload) or an LZ4 container holding more length-prefixed
// messages. Survives captures that start mid-stream, gaps and garbage by a
// plausibility test for message starts and a resynchronisation scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "varo_wire/bytes.hpp"

namespace wire {

// One cut message; the payload is the body after its two opcode bytes.
struct FramedMessage {
    std::uint16_t opcode = 0;
    ByteView payload;
};

// The framer's output: messages in stream order with their payloads copied
// into one store that keeps its capacity when the list is cleared. Views
// returned by operator[] stay valid until the next add or clear.
//
// A list that borrows its input (borrow_input) does not copy the payloads of
// messages cut straight from the bytes pushed into the framer, nor those of
// opened containers (it keeps their decompressed content until clear): its
// messages are then valid only while the pushed bytes are.
class MessageList {
public:
    void add(std::uint16_t opcode, ByteView payload);
    // A payload in bytes that stay valid while the list's messages are read
    // (the framer's input, or content the list keeps): borrowed when the
    // list borrows its input, else copied.
    void add_stable(std::uint16_t opcode, ByteView payload) {
        if (!borrow_ || payload.empty()) {
            add(opcode, payload);
            return;
        }
        items_.push_back({opcode, 0, payload.size(), payload.data()});
    }
    // Room for `size` bytes of decompressed content that stays in place
    // until clear(), or null when the list does not borrow.
    std::uint8_t* keep(std::size_t size);
    void clear();
    void borrow_input(bool borrow) { borrow_ = borrow; }
    bool borrows() const { return borrow_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    FramedMessage operator[](std::size_t i) const {
        const Item& it = items_[i];
        return {it.opcode, it.borrowed ? ByteView(it.borrowed, it.size) : ByteView(bytes_).subspan(it.offset, it.size)};
    }

private:
    struct Item {
        std::uint16_t opcode;
        std::size_t offset;
        std::size_t size;
        const std::uint8_t* borrowed;  // the payload, when not in the store
    };
    std::vector<Item> items_;
    std::vector<std::uint8_t> bytes_;
    struct Kept {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
    };
    std::vector<Kept> kept_;  // the first kept_used_ hold content of the current messages
    std::size_t kept_used_ = 0;
    bool borrow_ = false;
};

inline constexpr std::uint32_t kMaxMessageBytes = 0x100000;    // a whole message, prefix included
inline constexpr std::uint32_t kSmallMessageBytes = 16384;     // an unlocked framer waits for no more
inline constexpr std::uint32_t kContainerMaxBytes = 8000000;   // decompressed, per top-level message
inline constexpr std::uint32_t kContainerMaxMessages = 200000; // per top-level message
inline constexpr int kContainerMaxDepth = 4;                   // depths 0..3 open

// Limits shared by the whole container recursion of one top-level message.
struct ContainerBudget {
    std::uint64_t bytes = kContainerMaxBytes;
    std::uint64_t messages = kContainerMaxMessages;
};

struct HeaderCheck {
    enum Kind : std::uint8_t { NeedMore, Invalid, Message };
    Kind kind = NeedMore;
    std::uint32_t n = 0;  // Message: total length, prefix included
    std::uint32_t d = 0;  // Message: prefix length
    bool plausible = false;  // Message: the body starts as a plausible message does
};

// A length prefix read from the start of some bytes.
struct Prefix {
    enum Kind : std::uint8_t { Incomplete, Invalid, Ok };
    Kind kind = Incomplete;
    std::uint64_t value = 0;   // v: body length + 4
    std::uint32_t length = 0;  // d: 1..5
    std::uint32_t total() const { return static_cast<std::uint32_t>(length + value - 4); }  // n
};

Prefix read_prefix(ByteView bytes);

// Judges the first bytes of a body; `available` must be at least 2.
bool plausible_opcode(const std::uint8_t* body, std::size_t available, std::uint64_t body_length);

HeaderCheck plausible_header(ByteView bytes, bool locked);

// Emits one body as a message or opens it as a container (body size >= 2).
// `stable`: the body lies in bytes that outlive the list's use (see
// MessageList::add_stable).
void split_container(ByteView body, int depth, ContainerBudget& budget, MessageList& out, bool stable = false);

// Opens one plain container (FF FF, u32 size, LZ4 block) and splits its
// content; false when it was refused or broken (nothing emitted then).
bool decompress_container(ByteView container, int depth, ContainerBudget& budget, MessageList& out);

// What cutting knows between inputs, beside the bytes held back.
struct CutState {
    std::uint64_t lock_count = 0;
    bool resyncing = false;
    std::uint64_t framed_bytes = 0;
    bool locked() const { return lock_count > 2; }
};

// Cuts the messages it can from `data` (emitting them into `out`) and returns
// the number of bytes consumed; the rest starts a message still incomplete or
// is being searched for a message start. `stable`: `data` outlives the list's
// use (see MessageList::add_stable).
std::size_t cut_messages(ByteView data, CutState& state, MessageList& out, bool stable);

// Room for the decompressed content of the containers a handler's messages
// come from (Framer::push_each): one buffer per depth, reused from push to
// push; buffers over 64 KiB are released after the push.
class ContentRoom {
public:
    std::uint8_t* get(std::size_t size, int depth);
    void trim() {
        if (large_) release_large();
    }

private:
    void release_large();
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
    };
    std::array<Buffer, kContainerMaxDepth> buffers_;
    bool large_ = false;
};

class Framer {
public:
    void push(ByteView bytes, MessageList& out);
    // push() with each message handed to `handler` (called with a
    // FramedMessage) as it is cut, in the order push() lists them; the
    // payload is valid during the call only. Defined in framer_cut.hpp.
    template <class Handler>
    void push_each(ByteView bytes, ContentRoom& room, Handler&& handler);
    void gap();

    std::uint64_t lock_count() const { return state_.lock_count; }
    bool locked() const { return state_.locked(); }
    bool resyncing() const { return state_.resyncing; }
    std::uint64_t stream_bytes() const { return stream_bytes_; }
    std::uint64_t framed_bytes() const { return state_.framed_bytes; }
    std::size_t buffered() const { return buffer_.size(); }

private:
    // With bytes held back that start a message of known length: how many
    // more bytes complete it; 0 when that is not known.
    std::size_t completing_bytes() const;
    template <class Sink>
    void push_to(ByteView bytes, Sink& sink);

    std::vector<std::uint8_t> buffer_;
    CutState state_;
    std::uint64_t stream_bytes_ = 0;
};

}  // namespace wire
