/*
 * Checks the link-layer and IP/TCP readers against frames built byte by byte in the test.
 * parse_link_frame must classify each frame by its numeric link type. For IP frames it must return
 * a view into the caller's own buffer that starts at the IP header. parse_link_frame_general must
 * give the same kind and view for every case. parse_ip_tcp is then fed IPv4 and IPv6 segments and
 * header variants, and must reject fragments, other protocols, and headers that are too short or
 * run past the data.
 */
#include "varo_wire/link.hpp"

#include <gtest/gtest.h>

#include "wire_builders.hpp"

using namespace wire;
using wire::Endpoint;
using wiretest::Bytes;

namespace {

// Shared endpoints and payload, used both to build packets and as the expected parse results.
const Endpoint kServer = Endpoint::v4(10, 0, 0, 1, 7777);
const Endpoint kClient = Endpoint::v4(192, 168, 1, 20, 50000);
const Bytes kPayload{1, 2, 3, 4, 5};

// Builds the IP/TCP packet used throughout: server to client, sequence 0x11223344, ACK|PSH and the
// five-byte payload, as ReadsIpv4Segment checks.
Bytes ipv4_segment() {
    wiretest::TcpSpec segment{kServer, kClient, 0x11223344, 0, kTcpAck | kTcpPsh, 0xFFFF, kPayload};
    return wiretest::ip_tcp_packet(segment);
}

// Builds an 802.11-style frame: a zeroed header of `header` bytes with the first two bytes set,
// then 8 more bytes when `security` is set, then the fixed 8-byte block, then the IP packet. The
// IP offset is therefore header + 8, plus 8 more with security.
Bytes dot11_frame(std::uint8_t control, std::uint8_t flags, std::size_t header, bool security, ByteView ip) {
    Bytes f(header, 0);
    f[0] = control;
    f[1] = flags;
    if (security) f.insert(f.end(), 8, 0x77);
    const Bytes snap{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
    wiretest::append(f, snap);
    wiretest::append(f, ip);
    return f;
}

}  // namespace

TEST(LinkFrameTest, ClassifiesLinkLayers) {
    const Bytes ip = ipv4_segment();
    Bytes null_frame{2, 0, 0, 0};
    wiretest::append(null_frame, ip);
    const Bytes arp = wiretest::ethernet_frame(0x0806, Bytes(28, 0));
    const Bytes ipx = wiretest::ethernet_frame(0x8137, Bytes(28, 0));
    const Bytes lldp = wiretest::ethernet_frame(0x88CC, Bytes(28, 0));
    const Bytes two_tags = wiretest::ethernet_frame(0x0800, ip, {{0x88A8, 1}, {0x8100, 2}});
    const Bytes bare = wiretest::ethernet_frame(0x0800, {});
    // Fifteen bytes with 0x8100 at offsets 12–13: a tag is announced but its 4 bytes do not fit,
    // so the frame must be Unknown.
    const Bytes tag_past_end{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x00, 0x00};
    // Only the version nibble is set, which is enough for the link reader; parse_ip_tcp is not run
    // on this packet.
    Bytes ipv6(40 + 20, 0);
    ipv6[0] = 0x60;
    // 26-byte header, 8 security bytes and 8 more give IP at 42. The same offset is expected
    // whether the link type is 1 or 105.
    const Bytes qos_protected = dot11_frame(0x88, 0x41, 26, true, ip);
    const Bytes plain_data = dot11_frame(0x08, 0x01, 24, false, ip);
    const Bytes four_address = dot11_frame(0x08, 0x03, 30, false, ip);
    const Bytes qos_order = dot11_frame(0x88, 0x80, 30, false, ip);
    Bytes management = plain_data;
    management[0] = 0x80;  // beacon

    struct Case {
        const char* name;
        std::uint32_t link;
        Bytes frame;
        LinkFrame::Kind kind;
        std::size_t ip_offset;
    };
    // Expected offsets follow from the builders. For example, two 4-byte tags give 14 + 8 = 22, a
    // plain 24-byte 802.11 header gives 24 + 8 = 32, and a 30-byte header gives 38. A 31-byte
    // 802.11 frame is one short of 32, so no IP start can be found.
    const Case cases[] = {
        {"null", 0, null_frame, LinkFrame::Ip, 4},
        {"null too short", 0, Bytes{2, 0, 0, 0}, LinkFrame::Unknown, 0},
        {"ethernet ipv4", 1, wiretest::ethernet_frame(0x0800, ip), LinkFrame::Ip, 14},
        {"ethernet ipv6", 1, wiretest::ethernet_frame(0x86DD, ipv6), LinkFrame::Ip, 14},
        {"ethernet two vlan tags", 1, two_tags, LinkFrame::Ip, 22},
        {"ethernet 14 bytes", 1, bare, LinkFrame::Ip, 14},
        {"ethernet short", 1, Bytes(13, 0), LinkFrame::Unknown, 0},
        {"arp", 1, arp, LinkFrame::OtherProtocol, 0},
        {"lldp", 1, lldp, LinkFrame::OtherProtocol, 0},
        {"ipx", 1, ipx, LinkFrame::Unknown, 0},
        {"vlan tag past end", 1, tag_past_end, LinkFrame::Unknown, 0},
        {"802.11 inside ethernet", 1, qos_protected, LinkFrame::Ip, 42},
        {"raw ipv4", 101, ip, LinkFrame::Ip, 0},
        {"raw ipv6 as 228", 228, ipv6, LinkFrame::Ip, 0},
        {"raw ipv4 as 229", 229, ip, LinkFrame::Ip, 0},
        {"raw empty", 101, Bytes{}, LinkFrame::Unknown, 0},
        {"raw version 5", 101, Bytes{0x50, 0, 0}, LinkFrame::Unknown, 0},
        {"802.11 data", 105, plain_data, LinkFrame::Ip, 32},
        {"802.11 four addresses", 105, four_address, LinkFrame::Ip, 38},
        {"802.11 qos order", 105, qos_order, LinkFrame::Ip, 38},
        {"802.11 qos protected", 105, qos_protected, LinkFrame::Ip, 42},
        {"802.11 management", 105, management, LinkFrame::Unknown, 0},
        {"802.11 short", 105, Bytes(31, 0x08), LinkFrame::Unknown, 0},
        {"linux cooked", 113, ip, LinkFrame::Unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkFrame r = parse_link_frame(c.link, c.frame);
        ASSERT_EQ(r.kind, c.kind);
        if (c.kind == LinkFrame::Ip) {
            // Pointer equality proves the view aliases the frame rather than a copy, and the size
            // check proves it runs to the frame's end.
            EXPECT_EQ(r.ip.data(), c.frame.data() + c.ip_offset);
            EXPECT_EQ(r.ip.size(), c.frame.size() - c.ip_offset);
        }
        // The inline case answers as the general reading does.
        const LinkFrame g = parse_link_frame_general(c.link, c.frame);
        EXPECT_EQ(g.kind, r.kind);
        EXPECT_EQ(g.ip.data(), r.ip.data());
        EXPECT_EQ(g.ip.size(), r.ip.size());
    }
}

TEST(IpTcpTest, ReadsIpv4Segment) {
    const Bytes ip = ipv4_segment();
    Bytes padded = ip;
    padded.insert(padded.end(), 6, 0xEE);  // Ethernet padding after the datagram
    // Both the exact datagram and the padded one must yield the same payload, so trailing bytes
    // past the IP total length are not taken as TCP data.
    for (const Bytes* p : {&ip, static_cast<const Bytes*>(&padded)}) {
        const auto seg = parse_ip_tcp(*p);
        ASSERT_TRUE(seg);
        EXPECT_EQ(seg->source, kServer);
        EXPECT_EQ(seg->destination, kClient);
        EXPECT_EQ(seg->seq, 0x11223344u);
        EXPECT_EQ(seg->flags, kTcpAck | kTcpPsh);
        EXPECT_EQ(Bytes(seg->payload.begin(), seg->payload.end()), kPayload);
    }
}

TEST(IpTcpTest, ReadsIpv6Segment) {
    std::array<std::uint8_t, 16> a{}, b{};
    a[0] = 0x20; a[15] = 1;
    b[0] = 0x20; b[15] = 2;
    const Endpoint s = Endpoint::v6(a, 443), d = Endpoint::v6(b, 60000);
    const Bytes ip = wiretest::ip_tcp_packet({s, d, 7, 0, kTcpAck, 100, kPayload});
    const auto seg = parse_ip_tcp(ip);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->source, s);
    EXPECT_EQ(seg->destination, d);
    EXPECT_EQ(seg->payload.size(), kPayload.size());
    // Same first address byte and port but a different family: the endpoints must not compare
    // equal.
    EXPECT_NE(seg->source, Endpoint::v4(0x20, 0, 0, 0, 443));
}

TEST(IpTcpTest, HandlesHeaderVariants) {
    const Bytes base = ipv4_segment();
    // Options: header length 24, the TCP header moves 4 bytes on.
    Bytes options(base.begin(), base.begin() + 20);
    // Header length nibble 6 means 24 bytes, which makes room for the four option bytes inserted
    // next.
    options[0] = 0x46;
    options.insert(options.end(), {1, 1, 1, 0});
    options.insert(options.end(), base.begin() + 20, base.end());
    // Raises the low byte of the total length by the 4 option bytes. The base datagram is 45 bytes
    // (20 + 20 + 5), so this gives 49 with no carry.
    options[3] += 4;
    // Total length 0: the captured length counts.
    Bytes zero_total = base;
    zero_total[2] = zero_total[3] = 0;
    struct Case {
        const char* name;
        Bytes packet;
        bool accepted;
    };
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = base;
        b[at] = v;
        return b;
    };
    Bytes ipv6_hop_by_hop(60, 0);
    ipv6_hop_by_hop[0] = 0x60;
    ipv6_hop_by_hop[5] = 20;
    ipv6_hop_by_hop[6] = 0;
    // Byte 6 holds the fragment flags, byte 9 the protocol, and byte 32 the TCP data offset (20 +
    // 12). 0x40 declares 16 bytes, below the TCP minimum. 0xF0 declares 60 bytes, beyond the
    // 45-byte datagram.
    const Case cases[] = {
        {"options", options, true},
        {"total length zero", zero_total, true},
        {"more fragments", with(6, 0x20), false},
        {"fragment offset", with(7, 0x01), false},
        {"udp", with(9, 17), false},
        {"header length 16", with(0, 0x44), false},
        {"tcp data offset 4", with(32, 0x40), false},
        {"tcp header past datagram", with(32, 0xF0), false},
        {"version 5", with(0, 0x55), false},
        {"empty", Bytes{}, false},
        {"truncated tcp", Bytes(base.begin(), base.begin() + 39), false},
        {"ipv6 hop by hop", ipv6_hop_by_hop, false},
        {"ipv6 short", Bytes(39, 0x60), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seg = parse_ip_tcp(c.packet);
        EXPECT_EQ(seg.has_value(), c.accepted);
        if (seg) {
            EXPECT_EQ(Bytes(seg->payload.begin(), seg->payload.end()), kPayload);
        }
    }
    // A 14-byte Ethernet frame yields an empty IP packet, which is no segment.
    const Bytes bare = wiretest::ethernet_frame(0x0800, {});
    EXPECT_FALSE(parse_ip_tcp(parse_link_frame(1, bare).ip));
}
