#include "varo_wire/link.hpp"

#include <algorithm>
#include <cstring>

namespace wire {
namespace {

// Callers check `off + 2 <= v.size()` (or `+ 4`) before reading.
std::uint16_t be16(ByteView v, std::size_t off) {
    return static_cast<std::uint16_t>((v[off] << 8) | v[off + 1]);
}

std::uint32_t be32(ByteView v, std::size_t off) {
    return (std::uint32_t{v[off]} << 24) | (std::uint32_t{v[off + 1]} << 16) |
           (std::uint32_t{v[off + 2]} << 8) | std::uint32_t{v[off + 3]};
}

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherIpv6 = 0x86DD;

bool is_vlan_tag(std::uint16_t type) { return type == 0x8100 || type == 0x88A8; }

bool is_known_non_ip(std::uint16_t type) {
    return type == 0x0806 || type == 0x888E || type == 0x88CC || type == 0x88D9;
}

// Follows the EtherType chain from offset 12 over VLAN tags. Returns the
// offset of the final EtherType, or nothing when a tag runs past the frame.
std::optional<std::size_t> ether_type_offset(ByteView frame) {
    std::size_t off = 12;
    while (is_vlan_tag(be16(frame, off))) {
        if (off + 4 + 2 > frame.size()) return std::nullopt;
        off += 4;
    }
    return off;
}

constexpr std::uint8_t kSnapIpv4[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
constexpr std::uint8_t kSnapIpv6[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x86, 0xDD};

bool snap_at(ByteView frame, std::size_t off) {
    if (off + 8 > frame.size()) return false;
    return std::memcmp(frame.data() + off, kSnapIpv4, 8) == 0 ||
           std::memcmp(frame.data() + off, kSnapIpv6, 8) == 0;
}

// Offset of the IP header inside an 802.11 data frame carrying LLC/SNAP.
std::optional<std::size_t> dot11_ip_offset(ByteView frame) {
    if (frame.size() < 32) return std::nullopt;
    const std::uint8_t control = frame[0];
    const std::uint8_t flags = frame[1];
    if ((control & 0x0C) != 0x08) return std::nullopt;  // not a data frame
    std::size_t h = 24;
    if ((flags & 0x03) == 0x03) h += 6;  // four-address frame
    if (control & 0x80) {                // QoS subtype
        h += 2;
        if (flags & 0x80) h += 4;  // HT control field
    }
    if (snap_at(frame, h)) return h + 8;
    if ((flags & 0x40) && snap_at(frame, h + 8)) return h + 16;  // security header first
    return std::nullopt;
}

LinkFrame ip_from(ByteView frame, std::size_t off) { return {LinkFrame::Ip, frame.subspan(off)}; }

LinkFrame parse_ethernet(ByteView frame) {
    if (frame.size() < 14) return {LinkFrame::Unknown, {}};
    const auto type_off = ether_type_offset(frame);
    if (type_off) {
        const std::uint16_t type = be16(frame, *type_off);
        if (type == kEtherIpv4 || type == kEtherIpv6) return ip_from(frame, *type_off + 2);
    }
    // Some capture paths label 802.11 frames as Ethernet.
    if (frame.size() >= 32) {
        if (auto off = dot11_ip_offset(frame)) return ip_from(frame, *off);
    }
    if (type_off && is_known_non_ip(be16(frame, *type_off))) return {LinkFrame::OtherProtocol, {}};
    return {LinkFrame::Unknown, {}};
}

Endpoint endpoint_from(Endpoint::Family family, const std::uint8_t* address, std::uint16_t port) {
    Endpoint e;
    e.family = family;
    std::memcpy(e.address.data(), address, family == Endpoint::Family::V4 ? 4 : 16);
    e.port = port;
    return e;
}

// Sets an endpoint of a parsed segment (port 0) in place, its address in one
// piece: later whole-address reads then need no merge of smaller writes.
void set_endpoint(Endpoint& e, Endpoint::Family family, const std::uint8_t* address) {
    std::array<std::uint8_t, 16> a{};
    std::memcpy(a.data(), address, family == Endpoint::Family::V4 ? 4 : 16);
    e.family = family;
    e.address = a;
    e.port = 0;
}

}  // namespace

Endpoint Endpoint::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    const std::uint8_t address[4] = {a, b, c, d};
    return endpoint_from(Family::V4, address, port);
}

Endpoint Endpoint::v6(const std::array<std::uint8_t, 16>& address, std::uint16_t port) {
    return endpoint_from(Family::V6, address.data(), port);
}

std::size_t EndpointHash::operator()(const Endpoint& e) const noexcept {
    // FNV-1a over family, address and port.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    mix(static_cast<std::uint8_t>(e.family));
    const std::size_t n = e.family == Endpoint::Family::V4 ? 4 : 16;
    for (std::size_t i = 0; i < n; ++i) mix(e.address[i]);
    mix(static_cast<std::uint8_t>(e.port));
    mix(static_cast<std::uint8_t>(e.port >> 8));
    return static_cast<std::size_t>(h);
}

LinkFrame parse_link_frame_general(std::uint32_t link_type, ByteView frame) {
    switch (link_type) {
    case kLinkNull:
        // The 4-byte address family is skipped; the IP parser checks the version.
        if (frame.size() < 5) return {LinkFrame::Unknown, {}};
        return ip_from(frame, 4);
    case kLinkEthernet:
        return parse_ethernet(frame);
    case kLinkRaw:
    case kLinkIpv4:
    case kLinkIpv6: {
        if (frame.empty()) return {LinkFrame::Unknown, {}};
        const int version = frame[0] >> 4;
        if (version == 4 || version == 6) return ip_from(frame, 0);
        return {LinkFrame::Unknown, {}};
    }
    case kLinkIeee80211:
        if (auto off = dot11_ip_offset(frame)) return ip_from(frame, *off);
        return {LinkFrame::Unknown, {}};
    default:
        return {LinkFrame::Unknown, {}};
    }
}

namespace {

// Fills `seg` in place (the caller's result, not a copy of it): false for
// anything but unfragmented TCP.
bool read_ip_tcp(ByteView p, TcpSegment& seg) {
    if (p.empty()) return false;
    std::size_t header = 0;      // IP header length
    std::size_t tcp_length = 0;  // TCP header + payload inside the datagram
    const int version = p[0] >> 4;
    if (version == 4) {
        header = static_cast<std::size_t>(p[0] & 0x0F) * 4;
        if (header < 20 || p.size() < header) return false;
        if (p[9] != 6) return false;
        const bool more_fragments = (p[6] & 0x20) != 0;
        const std::uint16_t fragment_offset = be16(p, 6) & 0x1FFF;
        if (more_fragments || fragment_offset != 0) return false;
        std::size_t datagram = be16(p, 2);
        if (datagram < header || datagram > p.size()) datagram = p.size();
        if (datagram - header < 20) return false;
        tcp_length = datagram - header;
        set_endpoint(seg.source, Endpoint::Family::V4, p.data() + 12);
        set_endpoint(seg.destination, Endpoint::Family::V4, p.data() + 16);
    } else if (version == 6) {
        header = 40;
        if (p.size() < 40 || p[6] != 6) return false;
        const std::size_t end = std::min<std::size_t>(p.size(), std::size_t{be16(p, 4)} + 40);
        if (end - 40 < 20) return false;
        tcp_length = end - 40;
        set_endpoint(seg.source, Endpoint::Family::V6, p.data() + 8);
        set_endpoint(seg.destination, Endpoint::Family::V6, p.data() + 24);
    } else {
        return false;
    }
    const ByteView tcp = p.subspan(header, tcp_length);
    if (tcp[12] < 0x50) return false;
    const std::size_t tcp_header = static_cast<std::size_t>(tcp[12] >> 4) * 4;
    if (tcp_header > tcp_length) return false;
    seg.source.port = be16(tcp, 0);
    seg.destination.port = be16(tcp, 2);
    seg.seq = be32(tcp, 4);
    seg.flags = tcp[13];
    seg.payload = tcp.subspan(tcp_header);
    return true;
}

}  // namespace

std::optional<TcpSegment> parse_ip_tcp(ByteView p) {
    std::optional<TcpSegment> seg(std::in_place);
    if (!read_ip_tcp(p, *seg)) seg.reset();
    return seg;
}

bool parse_ip_tcp(ByteView p, TcpSegment& segment) { return read_ip_tcp(p, segment); }

}  // namespace wire
