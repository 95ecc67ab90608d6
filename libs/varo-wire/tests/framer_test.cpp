#include "varo_wire/framer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "wire_builders.hpp"

using namespace wire;
using wiretest::append;
using wiretest::Bytes;
using wiretest::container_body;
using wiretest::frame_body;
using wiretest::frame_message;
using wiretest::prefixed_container_body;

namespace {

// Opcodes whose high byte passes the plausibility test, and one that does not.
constexpr std::uint16_t kOpA = 0x3601;
constexpr std::uint16_t kOpB = 0x8D22;
constexpr std::uint16_t kOpOdd = 0x1234;

// Payload bytes that never read as a believable message start.
Bytes payload(std::size_t n) { return Bytes(n, 0x01); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
}

// "3601:5 8d22:0" lists opcode and payload size of every message.
std::string render(const MessageList& out) {
    std::string s;
    char buf[32];
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%04x:%zu", s.empty() ? "" : " ", out[i].opcode, out[i].payload.size());
        s += buf;
    }
    return s;
}

std::string run(const std::vector<Bytes>& pushes, Framer* keep = nullptr) {
    Framer local;
    Framer& f = keep ? *keep : local;
    MessageList out;
    for (const Bytes& p : pushes) f.push(p, out);
    return render(out);
}

}  // namespace

TEST(FramerPrefixTest, ValidityRules) {
    struct Case {
        Bytes bytes;
        Prefix::Kind kind;
        std::uint64_t value;
    };
    const Case cases[] = {
        {{}, Prefix::Incomplete, 0},
        {{0x86}, Prefix::Incomplete, 0},
        {{0x06}, Prefix::Ok, 6},
        {{0x05}, Prefix::Invalid, 0},
        {{0x80, 0x00}, Prefix::Invalid, 0},          // padded zero
        {{0x86, 0x00}, Prefix::Invalid, 0},          // padded encoding
        {{0x80, 0x01}, Prefix::Ok, 128},
        {{0x81, 0x80, 0x40}, Prefix::Ok, 0x100001},  // whole message 1 MiB
        {{0x82, 0x80, 0x40}, Prefix::Invalid, 0},    // one byte more
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, Prefix::Invalid, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x8F}, Prefix::Invalid, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, Prefix::Invalid, 0},  // v < 2^32 but far over 1 MiB
        {{0x86, 0x80, 0x80, 0x80, 0x00}, Prefix::Invalid, 0},
    };
    for (const Case& c : cases) {
        const Prefix p = read_prefix(c.bytes);
        EXPECT_EQ(p.kind, c.kind) << ::testing::PrintToString(c.bytes);
        if (c.kind == Prefix::Ok) {
            EXPECT_EQ(p.value, c.value);
        }
    }
}

TEST(FramerPrefixTest, OpcodePlausibility) {
    struct Case {
        Bytes body;
        std::size_t available;
        std::uint64_t length;
        bool plausible;
    };
    const Case cases[] = {
        {{0x00, 0x36}, 2, 2, true},   {{0x00, 0x97}, 2, 2, true},   {{0x00, 0x35}, 2, 2, false},
        {{0xFF, 0xFF}, 2, 7, true},   {{0xFF, 0xFF}, 2, 6, false},  {{0xF0, 0xFF}, 2, 8, true},
        {{0xF0, 0xFF}, 2, 7, false},  {{0xFE, 0xFF, 0xFF}, 3, 8, true},
        {{0xFE, 0xFF, 0x00}, 3, 8, false}, {{0xEF, 0xFF}, 2, 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plausible_opcode(c.body.data(), c.available, c.length), c.plausible)
            << ::testing::PrintToString(c.body) << " length " << c.length;
}

TEST(FramerTest, CutsMessagesAcrossPushes) {
    const Bytes a = frame_message(kOpA, payload(5));
    const Bytes b = frame_message(kOpB, {});
    const Bytes both = cat({a, b});
    EXPECT_EQ(run({both}), "3601:5 8d22:0");
    EXPECT_EQ(run({{}, both, {}}), "3601:5 8d22:0");
    // Every split point gives the same messages.
    for (std::size_t cut = 1; cut < both.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(run({Bytes(both.begin(), both.begin() + cut), Bytes(both.begin() + cut, both.end())}),
                  "3601:5 8d22:0");
    }
    // Zero bytes between messages are padding.
    EXPECT_EQ(run({cat({Bytes(3, 0), a, Bytes(100, 0), b, Bytes(1, 0)})}), "3601:5 8d22:0");
}

TEST(FramerTest, SkipsPaddingOfAnyLength) {
    // Runs of zero bytes shorter than, equal to and longer than a word, at
    // every alignment, between messages, at the end and inside a container.
    const Bytes a = frame_message(kOpA, payload(5));
    const Bytes b = frame_message(kOpB, {});
    const Bytes c = frame_message(0x0102, payload(2));
    for (std::size_t lead : {0, 1, 3, 7}) {
        for (std::size_t pad : {1, 2, 7, 8, 9, 15, 16, 17, 31, 64}) {
            SCOPED_TRACE(testing::Message() << "lead " << lead << ", padding " << pad);
            EXPECT_EQ(run({cat({Bytes(lead, 0), a, Bytes(pad, 0), b, Bytes(pad, 0)})}), "3601:5 8d22:0");
            const Bytes inner = cat({Bytes(lead, 0), c, Bytes(pad, 0), c, Bytes(pad, 0)});
            EXPECT_EQ(run({cat({frame_body(container_body(inner)), a})}), "0102:2 0102:2 3601:5");
        }
    }
}

TEST(FramerTest, EmptyPushChangesNothing) {
    Framer f;
    MessageList out;
    f.push({}, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.stream_bytes(), 0u);
    EXPECT_FALSE(f.resyncing());
}

TEST(FramerTest, ResynchronisesMidStream) {
    const Bytes m1 = frame_message(kOpA, payload(10));
    const Bytes m2 = frame_message(kOpB, payload(20));
    const Bytes m3 = frame_message(kOpA, payload(3));
    // The tail of an earlier message: bytes that form no believable start.
    const Bytes junk{0x01, 0x02, 0x03, 0x45, 0x99, 0x04};
    Framer f;
    EXPECT_EQ(run({cat({junk, m1, m2, m3})}, &f), "3601:10 8d22:20 3601:3");
    EXPECT_FALSE(f.resyncing());
    EXPECT_EQ(f.stream_bytes(), junk.size() + m1.size() + m2.size() + m3.size());
    EXPECT_EQ(f.framed_bytes(), m1.size() + m2.size() + m3.size());

    // A candidate whose follower is still incomplete waits for it.
    Framer g;
    MessageList out;
    const Bytes head = cat({junk, m1, Bytes(m2.begin(), m2.begin() + 5)});
    g.push(head, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(g.resyncing());
    g.push(Bytes(m2.begin() + 5, m2.end()), out);
    EXPECT_EQ(render(out), "3601:10 8d22:20");

    // A candidate followed by more than 64 zero bytes is not believed.
    EXPECT_EQ(run({cat({junk, m1, Bytes(65, 0), m2, m3})}), "8d22:20 3601:3");
    EXPECT_EQ(run({cat({junk, m1, Bytes(64, 0), m2, m3})}), "3601:10 8d22:20 3601:3");
}

TEST(FramerTest, WaitsOnlyForSmallMessagesUntilLocked) {
    const Bytes big = frame_message(kOpA, payload(20000));
    const Bytes half(big.begin(), big.begin() + 10000);
    const Bytes rest(big.begin() + 10000, big.end());
    const Bytes m = frame_message(kOpB, payload(4));

    // Unlocked: an incomplete message over 16 KiB is not waited for.
    Framer f;
    MessageList out;
    f.push(half, out);
    EXPECT_TRUE(f.resyncing());
    f.push(cat({rest, m, m}), out);
    EXPECT_EQ(render(out), "8d22:4 8d22:4");

    // Locked after three plausible messages: it waits.
    Framer g;
    out.clear();
    g.push(cat({m, m, m, half}), out);
    EXPECT_TRUE(g.locked());
    EXPECT_FALSE(g.resyncing());
    g.push(rest, out);
    EXPECT_EQ(render(out), "8d22:4 8d22:4 8d22:4 3601:20000");
}

TEST(FramerTest, LockedFramerAcceptsSmallOddOpcodes) {
    const Bytes m = frame_message(kOpB, payload(4));
    const Bytes odd = frame_message(kOpOdd, payload(30));
    const Bytes odd_big = frame_message(kOpOdd, payload(17000));
    Framer f;
    MessageList out;
    f.push(cat({m, m, odd}), out);  // two plausible messages: not locked yet
    EXPECT_EQ(render(out), "8d22:4 8d22:4");
    EXPECT_TRUE(f.resyncing());

    Framer g;
    out.clear();
    g.push(cat({m, m, m, odd}), out);
    EXPECT_EQ(render(out), "8d22:4 8d22:4 8d22:4 1234:30");
    EXPECT_EQ(g.lock_count(), 3u);  // the odd one does not count
    g.push(odd_big, out);           // over 16 KiB: not believed even when locked
    EXPECT_EQ(out.size(), 4u);
    EXPECT_TRUE(g.resyncing());
    EXPECT_EQ(g.lock_count(), 0u);
}

TEST(FramerTest, CutsLargestMessage) {
    // Prefix 81 80 40 = 0x100001: body 0x0FFFFD, whole message 1 MiB.
    Bytes m{0x81, 0x80, 0x40, 0x01, 0x36};
    m.resize(0x100000, 0x11);
    const Bytes next = frame_message(kOpB, payload(4));
    Framer f;
    for (int i = 0; i < 3; ++i) {  // lock first so that the big one is waited for
        MessageList out;
        f.push(next, out);
    }
    MessageList out;
    f.push(cat({m, next}), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].opcode, kOpA);
    EXPECT_EQ(out[0].payload.size(), 0x100000u - 5);
}

TEST(FramerTest, GapDiscardsPartialMessage) {
    const Bytes m1 = frame_message(kOpA, payload(10));
    const Bytes m2 = frame_message(kOpB, payload(20));
    Framer f;
    MessageList out;
    f.push(cat({m1, Bytes(m2.begin(), m2.begin() + 8)}), out);
    EXPECT_EQ(f.buffered(), 8u);
    const std::uint64_t stream = f.stream_bytes();
    f.gap();
    EXPECT_EQ(f.buffered(), 0u);
    EXPECT_TRUE(f.resyncing());
    EXPECT_EQ(f.lock_count(), 0u);
    EXPECT_EQ(f.stream_bytes(), stream);
    // The rest of m2 is junk now; the scan finds m1 m2 after it.
    f.push(cat({Bytes(m2.begin() + 8, m2.end()), m1, m2, m1}), out);
    EXPECT_EQ(render(out), "3601:10 3601:10 8d22:20 3601:10");
}

TEST(FramerContainerTest, OpensPlainAndPrefixedContainers) {
    const Bytes inner = cat({frame_message(0x0102, payload(3)), Bytes(4, 0), frame_message(0xFF05, payload(9))});
    const Bytes plain = frame_body(container_body(inner));
    const Bytes prefixed = frame_body(prefixed_container_body(0xF3, inner));
    EXPECT_EQ(run({cat({plain, prefixed})}), "0102:3 ff05:9 0102:3 ff05:9");

    // Nested three deep, all opened; the inner messages need no plausible opcode.
    Bytes nested = inner;
    for (int i = 0; i < 3; ++i) nested = frame_body(container_body(nested));
    EXPECT_EQ(run({frame_body(container_body(nested))}), "0102:3 ff05:9");
    // A container at depth 4 is refused.
    nested = frame_body(container_body(nested));
    EXPECT_EQ(run({frame_body(container_body(nested))}), "");

    // Content after a broken inner prefix is lost; what came before stays.
    const Bytes broken = cat({frame_message(0x0102, payload(3)), Bytes{0x80, 0x00}, frame_message(0x0103, payload(3))});
    EXPECT_EQ(run({frame_body(container_body(broken))}), "0102:3");
}

TEST(FramerContainerTest, RefusesBadSizes) {
    const Bytes inner = frame_message(0x0102, payload(3));
    Bytes good = container_body(inner);
    auto with_size = [&](std::uint32_t size) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes body;
    };
    Bytes truncated = good;
    truncated.pop_back();
    Bytes small_block{0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Case cases[] = {
        {"size zero", with_size(0)},
        {"size over 8 MB", with_size(8000001)},
        {"size over ratio", with_size(static_cast<std::uint32_t>(good.size() * 255 - 1529))},
        {"size larger than block gives", with_size(static_cast<std::uint32_t>(inner.size() + 1))},
        {"size smaller than block gives", with_size(static_cast<std::uint32_t>(inner.size() - 1))},
        {"truncated block", truncated},
        {"ratio below zero", small_block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({frame_body(c.body)}), "");
        // The prefixed form falls back to a plain message with opcode FFxx.
        Bytes pre{0xF7};
        append(pre, c.body);
        EXPECT_EQ(run({frame_body(pre)}), "fff7:" + std::to_string(pre.size() - 2));
    }
}

TEST(FramerContainerTest, BudgetsBoundOneTopLevelMessage) {
    // 200,001 three-byte messages: the last one is dropped.
    Bytes many;
    const Bytes tiny = frame_message(0x0001, {});
    for (int i = 0; i < 200001; ++i) append(many, tiny);
    Framer f;
    MessageList out;
    f.push(frame_body(container_body(many)), out);
    EXPECT_EQ(out.size(), 200000u);

    // Decompressed bytes: the outer content holds three containers of
    // 3,000,000 bytes each; with the outer content counted too, only two fit
    // in the 8,000,000-byte budget.
    const Bytes inner = frame_message(0x0002, Bytes(999995, 0));
    ASSERT_EQ(inner.size(), 1000000u);
    const Bytes c = frame_body(container_body(cat({inner, inner, inner})));
    out.clear();
    Framer g;
    g.push(frame_body(container_body(cat({c, c, c}))), out);
    EXPECT_EQ(render(out), "0002:999995 0002:999995 0002:999995 0002:999995 0002:999995 0002:999995");
}
