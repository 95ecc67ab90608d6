// Captured frames to TCP segments: the link layer (null, Ethernet with VLAN
// tags, raw IP, IEEE 802.11 data frames), then IPv4/IPv6 and the TCP header.
// Both functions only read their input and return views into it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "varo_wire/bytes.hpp"

namespace wire {

// Link types in pcap numbering (the live sources use the same numbers).
inline constexpr std::uint32_t kLinkNull = 0;
inline constexpr std::uint32_t kLinkEthernet = 1;
inline constexpr std::uint32_t kLinkRaw = 101;
inline constexpr std::uint32_t kLinkIeee80211 = 105;
inline constexpr std::uint32_t kLinkIpv4 = 228;
inline constexpr std::uint32_t kLinkIpv6 = 229;

struct LinkFrame {
    enum Kind : std::uint8_t {
        Ip,             // `ip` holds the IP header and everything after it
        OtherProtocol,  // a known non-IP protocol (ARP, EAPOL, LLDP, ...)
        Unknown,        // a link layer we cannot read
    };
    Kind kind = Unknown;
    ByteView ip;
};

// An IPv4 or IPv6 address with a TCP port. IPv4 addresses use the first four
// bytes of `address`; the rest stays zero so that equality and hashing work on
// the whole array.
struct Endpoint {
    enum class Family : std::uint8_t { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    static Endpoint v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
    static Endpoint v6(const std::array<std::uint8_t, 16>& address, std::uint16_t port);

    // Member by member, the address as two words (not a byte comparison call).
    bool operator==(const Endpoint& o) const {
        std::uint64_t a[2];
        std::uint64_t b[2];
        std::memcpy(a, address.data(), 16);
        std::memcpy(b, o.address.data(), 16);
        return family == o.family && a[0] == b[0] && a[1] == b[1] && port == o.port;
    }
};

struct EndpointHash {
    std::size_t operator()(const Endpoint& e) const noexcept;
};

// TCP flag bits (header byte 13).
inline constexpr std::uint8_t kTcpFin = 0x01;
inline constexpr std::uint8_t kTcpSyn = 0x02;
inline constexpr std::uint8_t kTcpRst = 0x04;
inline constexpr std::uint8_t kTcpPsh = 0x08;
inline constexpr std::uint8_t kTcpAck = 0x10;

struct TcpSegment {
    Endpoint source;
    Endpoint destination;
    std::uint32_t seq = 0;
    std::uint8_t flags = 0;
    ByteView payload;  // view into the frame
};

// parse_link_frame for every frame but the usual one.
LinkFrame parse_link_frame_general(std::uint32_t link_type, ByteView frame);

inline LinkFrame parse_link_frame(std::uint32_t link_type, ByteView frame) {
    // The usual frame inline: untagged Ethernet carrying IPv4 or IPv6.
    if (link_type == kLinkEthernet && frame.size() >= 14) {
        const unsigned type = unsigned{frame[12]} << 8 | frame[13];
        if (type == 0x0800 || type == 0x86DD) return {LinkFrame::Ip, frame.subspan(14)};
    }
    return parse_link_frame_general(link_type, frame);
}

// Unfragmented TCP over IPv4 (options skipped) or IPv6 (no extension
// headers); nothing for anything else. Checksums are not verified.
std::optional<TcpSegment> parse_ip_tcp(ByteView packet);

namespace detail {

// Callers check `off + 2 <= v.size()` (or `+ 4`) before reading.
inline std::uint16_t be16(ByteView v, std::size_t off) {
    return static_cast<std::uint16_t>((v[off] << 8) | v[off + 1]);
}

inline std::uint32_t be32(ByteView v, std::size_t off) {
    return (std::uint32_t{v[off]} << 24) | (std::uint32_t{v[off + 1]} << 16) | (std::uint32_t{v[off + 2]} << 8) |
           std::uint32_t{v[off + 3]};
}

// Sets an endpoint of a parsed segment (port 0) in place, its address in one
// piece: later whole-address reads then need no merge of smaller writes.
inline void set_endpoint(Endpoint& e, Endpoint::Family family, const std::uint8_t* address) {
    std::array<std::uint8_t, 16> a{};
    std::memcpy(a.data(), address, family == Endpoint::Family::V4 ? 4 : 16);
    e.family = family;
    e.address = a;
    e.port = 0;
}

}  // namespace detail

// The same into `segment` (left unspecified when it returns false), filled
// in place; inline, as it runs for every captured frame.
inline bool parse_ip_tcp(ByteView p, TcpSegment& seg) {
    using detail::be16;
    using detail::be32;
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
        detail::set_endpoint(seg.source, Endpoint::Family::V4, p.data() + 12);
        detail::set_endpoint(seg.destination, Endpoint::Family::V4, p.data() + 16);
    } else if (version == 6) {
        header = 40;
        if (p.size() < 40 || p[6] != 6) return false;
        const std::size_t end = std::min<std::size_t>(p.size(), std::size_t{be16(p, 4)} + 40);
        if (end - 40 < 20) return false;
        tcp_length = end - 40;
        detail::set_endpoint(seg.source, Endpoint::Family::V6, p.data() + 8);
        detail::set_endpoint(seg.destination, Endpoint::Family::V6, p.data() + 24);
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

}  // namespace wire
