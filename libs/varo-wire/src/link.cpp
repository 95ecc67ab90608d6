/*
 * Turns captured link-layer frames into views of their IP packets, and builds and hashes
 * endpoints. parse_link_frame_general dispatches on the capture's link type. kLinkNull frames drop
 * a 4-byte field, and the raw types check the IP version nibble. Ethernet walks VLAN tags to the
 * EtherType and falls back to an 802.11 LLC/SNAP search, while 802.11 frames go straight to that
 * search. The result is tagged Ip with a view from the IP header onward, OtherProtocol for a
 * recognised non-IP EtherType, or Unknown.
 */
#include "varo_wire/link.hpp"

#include <algorithm>
#include <cstring>

namespace wire {
namespace {

using detail::be16;

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherIpv6 = 0x86DD;

bool is_vlan_tag(std::uint16_t type) { return type == 0x8100 || type == 0x88A8; }

bool is_known_non_ip(std::uint16_t type) {
    return type == 0x0806 || type == 0x888E || type == 0x88CC || type == 0x88D9;
}

// Follows the EtherType chain from offset 12 over VLAN tags. Returns the
// offset of the final EtherType, or nothing when a tag runs past the frame.
std::optional<std::size_t> ether_type_offset(ByteView frame) {
    // Offset 12 follows the two 6-byte addresses. Each VLAN tag moves the EtherType 4 bytes on, so
    // one tag puts it at 16. The check requires the next EtherType's 2 bytes to lie inside the
    // frame.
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
    // Matches only an LLC/SNAP header announcing IPv4 or IPv6. Anything else gives no IP offset.
    if (off + 8 > frame.size()) return false;
    return std::memcmp(frame.data() + off, kSnapIpv4, 8) == 0 ||
           std::memcmp(frame.data() + off, kSnapIpv6, 8) == 0;
}

// Offset of the IP header inside an 802.11 data frame carrying LLC/SNAP.
std::optional<std::size_t> dot11_ip_offset(ByteView frame) {
    // 32 bytes is the shortest 24-byte header plus an 8-byte SNAP header.
    if (frame.size() < 32) return std::nullopt;
    const std::uint8_t control = frame[0];
    const std::uint8_t flags = frame[1];
    if ((control & 0x0C) != 0x08) return std::nullopt;  // not a data frame
    // A QoS data frame with both DS bits and HT control set has a 24 + 6 + 2 + 4 = 36 byte header,
    // so its IP header starts at 44.
    std::size_t h = 24;
    if ((flags & 0x03) == 0x03) h += 6;  // four-address frame
    if (control & 0x80) {                // QoS subtype
        h += 2;
        if (flags & 0x80) h += 4;  // HT control field
    }
    if (snap_at(frame, h)) return h + 8;
    // With the protected flag set, an 8-byte security header is tried before SNAP, which puts IP
    // 16 bytes past the MAC header.
    if ((flags & 0x40) && snap_at(frame, h + 8)) return h + 16;  // security header first
    return std::nullopt;
}

LinkFrame ip_from(ByteView frame, std::size_t off) { return {LinkFrame::Ip, frame.subspan(off)}; }

LinkFrame parse_ethernet(ByteView frame) {
    // 14 bytes covers the two addresses and one EtherType.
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
    // This is reached only after the 802.11 fallback fails, so a frame that parses both ways is
    // taken as IP.
    if (type_off && is_known_non_ip(be16(frame, *type_off))) return {LinkFrame::OtherProtocol, {}};
    return {LinkFrame::Unknown, {}};
}

Endpoint endpoint_from(Endpoint::Family family, const std::uint8_t* address, std::uint16_t port) {
    Endpoint e;
    e.family = family;
    // Copies 4 bytes for V4 and 16 for V6, the same counts EndpointHash reads.
    std::memcpy(e.address.data(), address, family == Endpoint::Family::V4 ? 4 : 16);
    e.port = port;
    return e;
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
    // Only the family's address bytes are mixed, so bytes past the fourth never affect a V4 hash.
    // The port is mixed low byte first.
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
        // The high nibble is the IP version, so 0x45 gives 4 and 0x60 gives 6.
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

std::optional<TcpSegment> parse_ip_tcp(ByteView p) {
    // The segment is built in place and reset when parsing fails, so a failure yields nullopt.
    std::optional<TcpSegment> seg(std::in_place);
    if (!parse_ip_tcp(p, *seg)) seg.reset();
    return seg;
}

}  // namespace wire
