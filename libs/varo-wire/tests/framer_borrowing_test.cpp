// The framer completes a held-back message with only the bytes it lacks and
// cuts the rest straight from the input, and the lists can borrow their
// input instead of copying it. Neither may change what comes out: random
// streams (messages, containers, padding, garbage, gaps) cut at random
// points give the same messages and counters as a framer that appends every
// input to what it holds (the way it worked before), and the same bytes
// whether the lists copy or borrow or a handler takes each message as it is
// cut.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "varo_wire/framer.hpp"
#include "varo_wire/framer_cut.hpp"
#include "varo_wire/reassembly.hpp"
#include "wire_builders.hpp"

using namespace wire;
using wiretest::append;
using wiretest::Bytes;

namespace {

// The framer as it held bytes before: every input appended to what it holds,
// then cut from there.
class AppendingFramer {
public:
    void push(ByteView bytes, MessageList& out) {
        if (bytes.empty()) return;
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        const std::size_t used = cut_messages(buffer_, state_, out, false);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    void gap() {
        buffer_.clear();
        state_.resyncing = true;
        state_.lock_count = 0;
    }
    const CutState& state() const { return state_; }

private:
    std::vector<std::uint8_t> buffer_;
    CutState state_;
};

// "opcode:payload bytes" of every message.
std::vector<std::string> messages(const MessageList& out) {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const FramedMessage m = out[i];
        all.push_back(std::to_string(m.opcode) + ":" + std::string(m.payload.begin(), m.payload.end()));
    }
    return all;
}

// A stream the game could send, and some it could not: plausible and odd
// opcodes, large messages, plain and prefixed containers (some nested),
// padding, garbage.
Bytes random_stream(std::mt19937& rng, std::size_t messages_wanted) {
    auto below = [&rng](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    static const std::uint8_t kHigh[] = {0x36, 0x37, 0x38, 0x56, 0x8A, 0x8D, 0x92, 0x12, 0xFF};
    auto message = [&] {
        Bytes payload(below(8) == 0 ? 200 + below(30000) : below(120));
        for (auto& b : payload) b = static_cast<std::uint8_t>(below(4) == 0 ? below(256) : 1 + below(20));
        const auto op = static_cast<std::uint16_t>(below(256) | kHigh[below(std::size(kHigh))] << 8);
        return wiretest::frame_message(op, payload);
    };
    Bytes s;
    for (std::size_t i = 0; i < messages_wanted; ++i) {
        const std::uint32_t pick = below(20);
        if (pick == 0) {
            Bytes content;
            for (std::uint32_t k = 0, n = 2 + below(5); k < n; ++k) append(content, message());
            if (below(3) == 0) content = wiretest::frame_body(wiretest::container_body(content));
            append(s, wiretest::frame_body(below(2) ? wiretest::container_body(content)
                                                    : wiretest::prefixed_container_body(0xF3, content)));
        } else if (pick == 1) {
            for (std::uint32_t k = 0, n = 1 + below(40); k < n; ++k) s.push_back(static_cast<std::uint8_t>(below(256)));
        } else if (pick == 2) {
            s.insert(s.end(), 1 + below(8), 0);
        } else {
            append(s, message());
        }
    }
    return s;
}

}  // namespace

TEST(FramerBorrowingTest, SameMessagesAsAppendingEverything) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        const Bytes stream = random_stream(rng, 300);
        AppendingFramer reference;
        Framer copying, borrowing, handing;
        MessageList want, copied, borrowed;
        ContentRoom room;
        std::vector<std::string> handed;
        // The payload is read during the call, as the handler must.
        auto hand = [&handed](const FramedMessage& m) {
            handed.push_back(std::to_string(m.opcode) + ":" + std::string(m.payload.begin(), m.payload.end()));
        };
        borrowed.borrow_input(true);
        std::size_t pos = 0;
        while (pos < stream.size()) {
            const std::size_t n = std::min<std::size_t>(stream.size() - pos, 1 + rng() % 1600);
            // Every push is its own buffer, dropped once its messages are read.
            const Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                              stream.begin() + static_cast<std::ptrdiff_t>(pos + n));
            if (rng() % 97 == 0) {
                reference.gap();
                copying.gap();
                borrowing.gap();
                handing.gap();
            }
            reference.push(piece, want);
            copying.push(piece, copied);
            borrowing.push(piece, borrowed);
            handing.push_each(piece, room, hand);
            ASSERT_EQ(messages(copied), messages(want)) << "at " << pos;
            ASSERT_EQ(messages(borrowed), messages(want)) << "at " << pos;
            ASSERT_EQ(handed, messages(want)) << "at " << pos;
            ASSERT_EQ(handing.framed_bytes(), reference.state().framed_bytes);
            ASSERT_EQ(handing.lock_count(), reference.state().lock_count);
            ASSERT_EQ(handing.resyncing(), reference.state().resyncing);
            ASSERT_EQ(handing.buffered(), borrowing.buffered());
            ASSERT_EQ(borrowing.framed_bytes(), reference.state().framed_bytes);
            ASSERT_EQ(borrowing.lock_count(), reference.state().lock_count);
            ASSERT_EQ(borrowing.resyncing(), reference.state().resyncing);
            want.clear();
            copied.clear();
            borrowed.clear();
            handed.clear();
            pos += n;
        }
    }
}

// Borrowed chunks and messages point into the caller's bytes (no copy was
// made); copied ones do not.
TEST(FramerBorrowingTest, BorrowedViewsPointIntoTheInput) {
    Bytes stream = wiretest::frame_message(0x3601, Bytes(40, 7));
    append(stream, wiretest::frame_message(0x3602, Bytes(10, 9)));
    Reassembly copying_flow, borrowing_flow;
    ChunkList copied, borrowed;
    borrowed.borrow_input(true);
    copying_flow.push_segment(1000, 0, stream, copied);
    borrowing_flow.push_segment(1000, 0, stream, borrowed);
    ASSERT_EQ(copied.size(), 1u);
    ASSERT_EQ(borrowed.size(), 1u);
    EXPECT_NE(copied.data(copied[0]).data(), stream.data());
    EXPECT_EQ(borrowed.data(borrowed[0]).data(), stream.data());

    Framer f;
    MessageList out;
    out.borrow_input(true);
    f.push(borrowed.data(borrowed[0]), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GE(out[0].payload.data(), stream.data());
    EXPECT_LT(out[1].payload.data(), stream.data() + stream.size());

    // A segment that came early is stored until the one before it arrives,
    // so its bytes stay valid after the caller's buffer is gone.
    Reassembly late;
    ChunkList chunks;
    chunks.borrow_input(true);
    late.push_segment(5000, 0, Bytes(stream.begin(), stream.begin() + 20), chunks);
    chunks.clear();
    late.push_segment(5040, 0, Bytes(stream.begin() + 40, stream.end()), chunks);  // early: held, its buffer dropped
    const Bytes middle(stream.begin() + 20, stream.begin() + 40);
    late.push_segment(5020, 0, middle, chunks);
    Bytes joined;
    for (const StreamChunk& c : chunks) {
        const ByteView d = chunks.data(c);
        joined.insert(joined.end(), d.begin(), d.end());
    }
    EXPECT_EQ(joined, Bytes(stream.begin() + 20, stream.end()));
}

// A handler takes each message as it is cut: the same messages, in the same
// order, as the list gets from the same pushes, for the shapes the stream
// takes (padding, a message over several pushes, nested and large
// containers, garbage before a message start).
TEST(FramerBorrowingTest, HandlerGetsWhatTheListGets) {
    using wiretest::container_body;
    using wiretest::frame_body;
    using wiretest::frame_message;
    const Bytes a = frame_message(0x3601, Bytes(30, 1));
    const Bytes b = frame_message(0x9602, Bytes(5, 2));
    Bytes inner;
    append(inner, a);
    append(inner, b);
    Bytes nested = inner;
    append(nested, frame_body(container_body(inner)));  // depth 1 inside depth 0
    Bytes large;  // content over 64 KiB
    for (int i = 0; i < 40; ++i) append(large, frame_message(0x3700 + i, Bytes(2000, static_cast<std::uint8_t>(i))));
    const Bytes nested_container = frame_body(container_body(nested));
    const Bytes large_container = frame_body(container_body(large));
    Bytes garbage = {0x05, 0xFF, 0x13, 0x77};

    struct Case {
        const char* name;
        std::vector<Bytes> pushes;
    };
    auto concat = [](std::initializer_list<const Bytes*> parts) {
        Bytes out;
        for (const Bytes* p : parts) append(out, *p);
        return out;
    };
    const Bytes padded = concat({&a, &b});
    Bytes with_padding = a;
    with_padding.insert(with_padding.end(), 11, 0);
    append(with_padding, b);
    const Bytes two_containers = concat({&large_container, &nested_container, &a});
    const std::vector<Case> cases = {
        {"padding between messages", {with_padding, with_padding}},
        {"a message over three pushes", {Bytes(a.begin(), a.begin() + 1), Bytes(a.begin() + 1, a.begin() + 20), Bytes(a.begin() + 20, a.end()), b}},
        {"nested container in two pushes", {Bytes(nested_container.begin(), nested_container.begin() + 9),
                                            Bytes(nested_container.begin() + 9, nested_container.end())}},
        {"large then nested container", {two_containers, padded, large_container}},
        {"garbage before the stream", {concat({&garbage, &a, &b, &a}), padded}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framer listing, handing;
        MessageList listed;
        listed.borrow_input(true);
        ContentRoom room;
        std::vector<std::string> handed;
        std::size_t at_most = 0;
        for (const Bytes& push : c.pushes) {
            listing.push(push, listed);
            handing.push_each(push, room, [&](const FramedMessage& m) {
                handed.push_back(std::to_string(m.opcode) + ":" + std::string(m.payload.begin(), m.payload.end()));
            });
            EXPECT_EQ(handed, messages(listed));
            at_most = std::max(at_most, handed.size());
            handed.clear();
            listed.clear();
        }
        EXPECT_GT(at_most, 0u);
        EXPECT_EQ(handing.framed_bytes(), listing.framed_bytes());
        EXPECT_EQ(handing.lock_count(), listing.lock_count());
    }
}
