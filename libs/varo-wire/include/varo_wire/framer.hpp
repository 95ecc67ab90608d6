// Cuts the server-to-client byte stream of one flow into game messages: a
// LEB128 length prefix, then a body that is either a plain message (u16
// opcode + payload) or an LZ4 container holding more length-prefixed
// messages. Survives captures that start mid-stream, gaps and garbage by a
// plausibility test for message starts and a resynchronisation scan.
#pragma once

#include <cstddef>
#include <cstdint>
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
class MessageList {
public:
    void add(std::uint16_t opcode, ByteView payload);
    void clear();
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    FramedMessage operator[](std::size_t i) const {
        const Item& it = items_[i];
        return {it.opcode, ByteView(bytes_).subspan(it.offset, it.size)};
    }

private:
    struct Item {
        std::uint16_t opcode;
        std::size_t offset;
        std::size_t size;
    };
    std::vector<Item> items_;
    std::vector<std::uint8_t> bytes_;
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
void split_container(ByteView body, int depth, ContainerBudget& budget, MessageList& out);

// Opens one plain container (FF FF, u32 size, LZ4 block) and splits its
// content; false when it was refused or broken (nothing emitted then).
bool decompress_container(ByteView container, int depth, ContainerBudget& budget, MessageList& out);

class Framer {
public:
    void push(ByteView bytes, MessageList& out);
    void gap();

    std::uint64_t lock_count() const { return lock_count_; }
    bool locked() const { return lock_count_ > 2; }
    bool resyncing() const { return resyncing_; }
    std::uint64_t stream_bytes() const { return stream_bytes_; }
    std::uint64_t framed_bytes() const { return framed_bytes_; }
    std::size_t buffered() const { return buffer_.size(); }

private:
    // Cuts what it can from `data`; returns the number of bytes consumed.
    std::size_t cut(ByteView data, MessageList& out);
    // Scans for a message start from `start`; returns the position to go on
    // from, and clears resyncing_ when it found one.
    std::size_t resync(ByteView data, std::size_t start);

    std::vector<std::uint8_t> buffer_;
    std::uint64_t lock_count_ = 0;
    bool resyncing_ = false;
    std::uint64_t stream_bytes_ = 0;
    std::uint64_t framed_bytes_ = 0;
};

}  // namespace wire
