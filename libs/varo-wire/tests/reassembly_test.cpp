#include "varo_wire/reassembly.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tree_reassembly.hpp"

using namespace wire;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fill(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// Renders the output as "D100 G5 D20" for compact expectations.
std::string render(const ChunkList& out) {
    std::string s;
    for (const StreamChunk& c : out) {
        if (!s.empty()) s += ' ';
        s += c.kind == StreamChunk::Data ? "D" + std::to_string(c.size) : "G" + std::to_string(c.skipped);
    }
    return s;
}

Bytes joined(const ChunkList& out) {
    Bytes all;
    for (const StreamChunk& c : out) {
        if (c.kind == StreamChunk::Data) {
            const ByteView d = out.data(c);
            all.insert(all.end(), d.begin(), d.end());
        }
    }
    return all;
}

struct Seg {
    std::uint32_t seq;
    std::size_t length;
    std::uint8_t flags = kTcpAck;
};

}  // namespace

TEST(ReassemblyTest, OrdersAndTrimsSegments) {
    struct Case {
        const char* name;
        std::vector<Seg> segments;
        std::string expected;
    };
    const Case cases[] = {
        {"in order", {{1000, 100}, {1100, 100}}, "D100 D100"},
        {"hole filled later", {{1000, 100}, {1200, 100}, {1100, 100}}, "D100 D100 D100"},
        {"retransmission", {{1000, 100}, {1000, 100}, {1050, 50}}, "D100"},
        {"overlapping tail", {{1000, 100}, {1050, 100}}, "D100 D50"},
        {"pure ack and fin", {{1000, 0}, {1000, 0, kTcpFin}, {1000, 10}}, "D10"},
        {"longer copy wins", {{1000, 10}, {1020, 5}, {1020, 30}, {1010, 10}}, "D10 D10 D30"},
        {"equal copy keeps first", {{1000, 10}, {1020, 10}, {1020, 10}, {1010, 10}}, "D10 D10 D10"},
        {"pending duplicate dropped", {{1000, 10}, {1020, 10}, {1015, 5}, {1010, 20}}, "D10 D20"},
        {"wrap", {{0xFFFFFFF0u, 16}, {0, 16}, {16, 4}}, "D16 D16 D4"},
        {"wrap out of order", {{0xFFFFFFF0u, 8}, {8, 8}, {0xFFFFFFF8u, 16}}, "D8 D16 D8"},
        {"first syn", {{99, 0, kTcpSyn}, {100, 10}}, "D10"},
        {"syn mid flow", {{1000, 10}, {5000, 0, kTcpSyn}, {5001, 4}}, "D10 G0 D4"},
        {"syn with pending only", {{1000, 10}, {1100, 0, kTcpSyn | kTcpAck}, {1101, 1}}, "D10 G0 D1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reassembly r;
        ChunkList out;
        std::uint64_t total = 0;
        for (const Seg& s : c.segments) {
            const Bytes payload = fill(s.length, static_cast<std::uint8_t>(s.seq));
            r.push_segment(s.seq, s.flags, payload, out);
        }
        for (const StreamChunk& ch : out)
            if (ch.kind == StreamChunk::Data) total += ch.size;
        EXPECT_EQ(render(out), c.expected);
        EXPECT_EQ(r.delivered_bytes(), total);
    }
}

TEST(ReassemblyTest, DeliversBytesInStreamOrderAcrossWrap) {
    // A 64-byte stream cut into 8-byte segments around the wrap, sent in a
    // scrambled order with duplicates: the output must be the stream itself.
    const Bytes stream = fill(64, 0);
    const std::uint32_t base = 0xFFFFFFE0u;
    const int order[] = {0, 2, 1, 4, 3, 3, 6, 7, 5, 1};
    Reassembly r;
    ChunkList out;
    for (int i : order)
        r.push_segment(base + 8 * i, kTcpAck, ByteView(stream).subspan(8 * i, 8), out);
    EXPECT_EQ(joined(out), stream);
    EXPECT_EQ(r.next_seq(), base + 64);
    EXPECT_EQ(r.pending_segments(), 0u);
    EXPECT_EQ(r.pending_bytes(), 0u);
}

TEST(ReassemblyTest, ReordersAgainAndAgainWithSegmentsOfChangingSizes) {
    // Pairs of segments swapped over and over, of sizes that grow and shrink
    // (some above an ordinary segment's size): entries of delivered segments
    // are used again for later ones, and the output must still be the stream.
    const std::size_t sizes[] = {7, 1460, 3, 5000, 1, 600, 1460, 2, 90, 4096, 13, 5};
    Bytes stream;
    std::vector<std::pair<std::uint32_t, std::size_t>> segments;
    const std::uint32_t base = 0xFFFF0000u;
    for (int round = 0; round < 6; ++round) {
        for (std::size_t size : sizes) {
            segments.push_back({static_cast<std::uint32_t>(base + stream.size()), size});
            const Bytes part = fill(size, static_cast<std::uint8_t>(stream.size() * 7 + round));
            stream.insert(stream.end(), part.begin(), part.end());
        }
    }
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i + 3 < segments.size(); i += 4) {
        order.insert(order.end(), {i + 1, i, i + 3, i + 2});
    }
    for (std::size_t i = order.size(); i < segments.size(); ++i) order.push_back(i);
    // Once two segments held behind a hole at the same time.
    std::swap(order[8], order[11]);
    Reassembly r;
    ChunkList out;
    r.push_segment(base - 1, kTcpSyn, {}, out);
    for (std::size_t i : order) {
        const auto [seq, size] = segments[i];
        r.push_segment(seq, kTcpAck, ByteView(stream).subspan(seq - base, size), out);
    }
    EXPECT_EQ(joined(out), stream);
    EXPECT_EQ(r.pending_segments(), 0u);
    EXPECT_EQ(r.pending_bytes(), 0u);
    EXPECT_EQ(r.delivered_bytes(), stream.size());
}

TEST(ReassemblyTest, GivesUpOnHoleAtSegmentLimit) {
    Reassembly r;
    ChunkList out;
    r.push_segment(0, kTcpAck, fill(10), out);
    // A hole of 10 bytes at 10, then 257 one-byte segments behind it, the
    // first three contiguous and the rest spaced out.
    std::vector<std::uint32_t> keys = {20, 21, 22};
    for (std::uint32_t k = 30; keys.size() < 257; k += 2) keys.push_back(k);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        r.push_segment(keys[i], kTcpAck, fill(1), out);
        if (i < 256) {
            ASSERT_EQ(out.size(), 1u) << i;
        }
    }
    EXPECT_EQ(render(out), "D10 G10 D1 D1 D1");
    EXPECT_EQ(r.next_seq(), 23u);
    EXPECT_EQ(r.pending_segments(), 254u);
}

TEST(ReassemblyTest, GivesUpOnHoleAtByteLimit) {
    Reassembly r;
    ChunkList out;
    r.push_segment(0, kTcpAck, fill(1), out);
    const Bytes big(0x80000, 7);
    r.push_segment(100, kTcpAck, big, out);
    r.push_segment(100 + 0x80000, kTcpAck, big, out);
    EXPECT_EQ(render(out), "D1");  // exactly 1 MiB pending is still allowed
    EXPECT_EQ(r.pending_bytes(), 0x100000u);
    r.push_segment(100 + 0x100000 + 50, kTcpAck, fill(1), out);
    EXPECT_EQ(render(out), "D1 G99 D524288 D524288");
    EXPECT_EQ(r.pending_bytes(), 1u);
}

TEST(ReassemblyTest, PendingBytesNeverExceedTheLimit) {
    // Large segments far ahead, then small ones nearer: giving up on one hole
    // (the nearest small segment) would leave more than 1 MiB pending.
    Reassembly r;
    ChunkList out;
    r.push_segment(0, kTcpAck, fill(1), out);
    const Bytes big(60000, 1);
    for (std::uint32_t i = 0; i < 17; ++i) r.push_segment(0x100000 + i * 100000, kTcpAck, big, out);
    ASSERT_LE(r.pending_bytes(), kMaxPendingBytes);
    for (std::uint32_t i = 0; i < 40; ++i) {
        r.push_segment(1000 + i * 10, kTcpAck, fill(1), out);
        r.push_segment(0x100000 + (17 + i) * 100000, kTcpAck, big, out);
        ASSERT_LE(r.pending_bytes(), kMaxPendingBytes) << i;
    }
    std::uint64_t gaps = 0;
    for (const StreamChunk& c : out) gaps += c.kind == StreamChunk::Gap;
    EXPECT_GT(gaps, 40u);
}

TEST(ReassemblyTest, HoleAcrossWrapPicksNearestAhead) {
    Reassembly r;
    ChunkList out;
    r.push_segment(0xFFFFFF00u, kTcpAck, fill(1), out);  // next = 0xFFFFFF01
    for (int i = 0; i < 256; ++i) r.push_segment(0x1000 + 2 * i, kTcpAck, fill(1), out);
    r.push_segment(0xFFFFFF80u, kTcpAck, fill(1), out);  // 257th: the nearest, below the wrap
    EXPECT_EQ(render(out), "D1 G127 D1");
    EXPECT_EQ(r.next_seq(), 0xFFFFFF81u);
}

TEST(ReassemblyTest, RestartsAfterThirtyThreeStaleSegments) {
    Reassembly r;
    ChunkList out;
    const std::uint32_t far = 0x10000000u;
    r.push_segment(far, kTcpAck, fill(10), out);
    out.clear();
    // Old but near retransmissions never count.
    for (int i = 0; i < 40; ++i) r.push_segment(far - 100, kTcpAck, fill(10), out);
    EXPECT_EQ(r.stale_streak(), 0u);
    for (int i = 0; i < 32; ++i) r.push_segment(1000 + 10 * i, kTcpAck, fill(10), out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(r.stale_streak(), 32u);
    r.push_segment(5000, kTcpAck, fill(10), out);
    EXPECT_EQ(render(out), "G0 D10");
    EXPECT_EQ(r.next_seq(), 5010u);
    EXPECT_EQ(r.delivered_bytes(), 20u);
    EXPECT_EQ(r.stale_streak(), 0u);
}

TEST(ReassemblyTest, StaleStreakBreaksOnFreshSegment) {
    Reassembly r;
    ChunkList out;
    r.push_segment(0x10000000u, kTcpAck, fill(10), out);
    for (int i = 0; i < 32; ++i) r.push_segment(1000, kTcpAck, fill(10), out);
    r.push_segment(0x1000000Au, kTcpAck, fill(10), out);  // in order: streak back to 0
    for (int i = 0; i < 32; ++i) r.push_segment(1000, kTcpAck, fill(10), out);
    EXPECT_EQ(render(out), "D10 D10");
}

TEST(ReassemblyTest, TableKeysEachDirection) {
    ReassemblerTable table;
    ChunkList out;
    const Endpoint a = Endpoint::v4(1, 2, 3, 4, 80), b = Endpoint::v4(5, 6, 7, 8, 9000);
    const Bytes p = fill(5);
    TcpSegment s1{a, b, 100, kTcpAck, p};
    TcpSegment s2{b, a, 900, kTcpAck, p};
    EXPECT_EQ(reassemble(table, s1, out), (FlowKey{a, b}));
    EXPECT_EQ(reassemble(table, s2, out), (FlowKey{b, a}));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table[(FlowKey{a, b})].next_seq(), 105u);
    EXPECT_EQ(table[(FlowKey{b, a})].next_seq(), 905u);
}

TEST(ReassemblyTest, InOrderShortcutAnswersAsPushSegment) {
    // take_in_order first, push_segment when it declines (as the pipeline
    // does): the same chunks, bytes and state as push_segment alone.
    std::vector<Seg> stale_restart = {{0x200000, 10}};
    for (int i = 0; i < 33; ++i) stale_restart.push_back({0x10, 5});
    stale_restart.push_back({0x15, 5});
    stale_restart.push_back({0x1A, 0, kTcpFin});
    const std::vector<Seg> cases[] = {
        {{1000, 100}, {1100, 100}, {1200, 1}},
        {{1000, 100}, {1200, 100}, {1300, 50}, {1100, 100}, {1350, 10}},
        {{1000, 100}, {1000, 100}, {1050, 100}, {1150, 0}, {1150, 20}},
        {{0xFFFFFFF0u, 16}, {0, 16}, {16, 4}},
        {{99, 0, kTcpSyn}, {100, 10}, {110, 10}, {5000, 0, kTcpSyn}, {5001, 4}, {5005, 4}},
        {{1000, 10, kTcpSyn | kTcpAck}, {1001, 10}, {1011, 5, kTcpPsh | kTcpAck}},
        stale_restart,
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Reassembly plain, shortcut;
        ChunkList plain_out, shortcut_out;
        for (const Seg& s : cases[i]) {
            const Bytes payload = fill(s.length, static_cast<std::uint8_t>(s.seq * 3));
            plain.push_segment(s.seq, s.flags, payload, plain_out);
            if (shortcut.take_in_order(s.seq, s.flags, payload.size())) {
                shortcut_out.add_data(payload);
            } else {
                shortcut.push_segment(s.seq, s.flags, payload, shortcut_out);
            }
            ASSERT_EQ(render(shortcut_out), render(plain_out));
            ASSERT_EQ(joined(shortcut_out), joined(plain_out));
            ASSERT_EQ(shortcut.next_seq(), plain.next_seq());
            ASSERT_EQ(shortcut.delivered_bytes(), plain.delivered_bytes());
            ASSERT_EQ(shortcut.pending_segments(), plain.pending_segments());
            ASSERT_EQ(shortcut.pending_bytes(), plain.pending_bytes());
            ASSERT_EQ(shortcut.stale_streak(), plain.stale_streak());
        }
    }
}

TEST(ReassemblyTest, FlowsTakingTurnsWithEarlySegmentsKeepTheirOwnBytes) {
    // Storage of delivered entries passes from flow to flow: two flows that
    // hold early segments in turn (one giving up on a hole with every slot
    // held, then a new flow after it), each must still output its own stream.
    const std::size_t sizes[] = {90, 1460, 3, 5000, 1, 2000, 700};
    struct Flow {
        Reassembly r;
        ChunkList out;
        Bytes stream;
        std::uint32_t base;
        std::vector<std::pair<std::uint32_t, std::size_t>> segments;
    };
    Flow flows[3];
    for (std::size_t f = 0; f < 3; ++f) {
        Flow& flow = flows[f];
        flow.base = static_cast<std::uint32_t>(0x1000 + f * 0x40000000u);
        for (std::size_t i = 0; i < 300; ++i) {
            const std::size_t size = sizes[(i + f) % std::size(sizes)];
            flow.segments.push_back({static_cast<std::uint32_t>(flow.base + flow.stream.size()), size});
            const Bytes part = fill(size, static_cast<std::uint8_t>(i * 5 + f * 11));
            flow.stream.insert(flow.stream.end(), part.begin(), part.end());
        }
        flow.r.push_segment(flow.base - 1, kTcpSyn, {}, flow.out);
    }
    auto send = [](Flow& flow, std::size_t i) {
        const auto [seq, size] = flow.segments[i];
        flow.r.push_segment(seq, kTcpAck, ByteView(flow.stream).subspan(seq - flow.base, size), flow.out);
    };
    // Flows 0 and 1 swap neighbours in turn; flow 0 loses its segment 10 for
    // good, so its later segments pile up until it gives up on the hole.
    for (std::size_t i = 0; i + 1 < 300; i += 2) {
        for (std::size_t f = 0; f < 2; ++f) {
            if (f == 0 && i == 10) {
                send(flows[0], 11);  // segment 10 never comes
                continue;
            }
            send(flows[f], i + 1);
            send(flows[f], i);
        }
    }
    // A later flow reorders with the storage the others left.
    for (std::size_t i = 0; i + 2 < 300; i += 3) {
        send(flows[2], i + 2);
        send(flows[2], i + 1);
        send(flows[2], i);
    }
    EXPECT_EQ(joined(flows[1].out), flows[1].stream);
    EXPECT_EQ(joined(flows[2].out), flows[2].stream);
    // Flow 0: everything but segment 10, with one gap where it was.
    const auto lost = flows[0].segments[10];
    Bytes expected = flows[0].stream;
    expected.erase(expected.begin() + (lost.first - flows[0].base),
                   expected.begin() + (lost.first - flows[0].base + lost.second));
    EXPECT_EQ(joined(flows[0].out), expected);
    EXPECT_EQ(render(flows[0].out).find("G" + std::to_string(lost.second)) != std::string::npos, true);
    EXPECT_EQ(flows[0].r.pending_segments(), 0u);
}

// Early segments sit in a flat store: it must order, limit and give up as
// the tree it replaced did. Random streams (reordered, repeated, overlapping,
// far ahead, stale, restarted, across the sequence wrap and past both
// limits) give the same chunks and figures after every segment.
TEST(ReassemblyTest, FlatStoreAnswersAsTheTreeDid) {
    std::mt19937 rng(20261215);
    auto below = [&rng](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    static const std::uint32_t kStarts[] = {1000, 0xFFFFF000u, 0x7FFFF800u, 0x80000000u - 3};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Reassembly flat;
        wiretest::TreeReassembly tree;
        ChunkList got, want;
        std::uint32_t base = kStarts[round % 4];
        std::uint32_t front = base;  // where the sender has got to
        const std::uint32_t segment_size = round % 3 == 0 ? 20000 : 1 + below(1500);
        for (int i = 0; i < 3000; ++i) {
            const std::uint32_t pick = below(100);
            std::uint32_t seq;
            std::size_t length = 1 + below(segment_size);
            std::uint8_t flags = kTcpAck;
            if (pick < 50) {  // the stream going on
                seq = front;
                front += static_cast<std::uint32_t>(length);
            } else if (pick < 75) {  // early, a little or far ahead
                seq = front + (below(4) == 0 ? below(0x200000) : below(8000));
            } else if (pick < 90) {  // a repeat or an overlap of recent bytes
                seq = front - below(6000);
            } else if (pick < 97) {  // stale: far behind
                seq = front - 0x200000 - below(1000);
            } else if (pick < 99) {  // a restart elsewhere
                seq = front = base = static_cast<std::uint32_t>(rng());
                flags = kTcpSyn;
                length = below(2) ? 0 : length;
            } else {
                seq = front;
                length = 0;
            }
            const Bytes payload = fill(length, static_cast<std::uint8_t>(seq));
            got.clear();
            want.clear();
            flat.push_segment(seq, flags, payload, got);
            tree.push_segment(seq, flags, payload, want);
            ASSERT_EQ(render(got), render(want)) << "segment " << i;
            ASSERT_EQ(joined(got), joined(want)) << "segment " << i;
            ASSERT_EQ(flat.next_seq(), tree.next_seq());
            ASSERT_EQ(flat.pending_segments(), tree.pending_segments());
            ASSERT_EQ(flat.pending_bytes(), tree.pending_bytes());
            ASSERT_EQ(flat.delivered_bytes(), tree.delivered_bytes());
            ASSERT_EQ(flat.stale_streak(), tree.stale_streak());
        }
    }
    // Two held segments that both reach past the stream's end once the hole
    // fills across the wrap: the one after the wrap goes first, as it did.
    Reassembly flat;
    wiretest::TreeReassembly tree;
    const std::vector<std::pair<std::uint32_t, std::size_t>> segments = {
        {0xFFFFFFF6u, 1}, {0, 10}, {0xFFFFFFFBu, 20}, {0xFFFFFFF7u, 12}};
    std::string got, want;
    for (const auto& [seq, length] : segments) {
        ChunkList a, b;
        flat.push_segment(seq, kTcpAck, fill(length), a);
        tree.push_segment(seq, kTcpAck, fill(length), b);
        got += render(a) + "|";
        want += render(b) + "|";
    }
    EXPECT_EQ(want, "D1|||D12 D7 D5|");
    EXPECT_EQ(got, want);
}
