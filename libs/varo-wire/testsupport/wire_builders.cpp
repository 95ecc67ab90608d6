/*
 * Builds byte images of game-stream messages and of captured Ethernet, IPv4/IPv6, TCP and UDP
 * frames. For the stream, frame_message puts a little-endian opcode before the payload and
 * frame_body adds the LEB128 length. container_body wraps LZ4-compressed content. Frames are built
 * from the inside out: a transport header plus payload goes to ip_packet, which fills the
 * transport checksum and adds the IP header, and ethernet_frame can wrap the result. Network
 * fields are big-endian; the container's size is little-endian.
 */
#include "wire_builders.hpp"

#include <lz4.h>

#include <cstdlib>

namespace wiretest {
namespace {

void put16be(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32be(Bytes& out, std::uint32_t v) {
    put16be(out, static_cast<std::uint16_t>(v >> 16));
    put16be(out, static_cast<std::uint16_t>(v));
}

void put32le(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_address(Bytes& out, const Endpoint& e) {
    // V4 endpoints use only the first 4 bytes of address.
    const std::size_t n = e.family == Endpoint::Family::V4 ? 4 : 16;
    out.insert(out.end(), e.address.begin(), e.address.begin() + static_cast<std::ptrdiff_t>(n));
}

// Internet checksum: big-endian 16-bit words are added to the starting sum, with an odd last byte
// padded by zero. Carries are folded back in, then the sum is complemented.
std::uint16_t checksum(ByteView bytes, std::uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
    if (bytes.size() % 2) sum += bytes.back() << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Pseudo-header sum: both addresses, the protocol, and the length split into 16-bit halves, the
// same for IPv4 and IPv6.
std::uint32_t pseudo_sum(const Endpoint& s, const Endpoint& d, std::uint8_t proto, std::size_t length) {
    Bytes p;
    put_address(p, s);
    put_address(p, d);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < p.size(); i += 2) sum += (p[i] << 8) | p[i + 1];
    sum += proto;
    sum += static_cast<std::uint32_t>(length >> 16) + static_cast<std::uint32_t>(length & 0xFFFF);
    return sum;
}

Bytes ip_packet(const Endpoint& s, const Endpoint& d, std::uint8_t proto, Bytes transport,
                std::size_t checksum_offset, std::uint16_t ip_id) {
    // The checksum field at checksum_offset must still be zero here, as the callers write it, or
    // it would enter its own sum.
    const std::uint16_t c = checksum(transport, pseudo_sum(s, d, proto, transport.size()));
    transport[checksum_offset] = static_cast<std::uint8_t>(c >> 8);
    transport[checksum_offset + 1] = static_cast<std::uint8_t>(c);
    Bytes out;
    // The IP version follows the source endpoint only.
    if (s.family == Endpoint::Family::V4) {
        out.reserve(20 + transport.size());
        // Version 4, header length 5 words (20 bytes), no options.
        out.push_back(0x45);
        out.push_back(0);
        put16be(out, static_cast<std::uint16_t>(20 + transport.size()));
        put16be(out, ip_id);
        put16be(out, 0x4000);  // don't fragment
        out.push_back(64);
        out.push_back(proto);
        put16be(out, 0);
        put_address(out, s);
        put_address(out, d);
        // The header checksum is summed while its own field is still zero.
        const std::uint16_t hc = checksum(out);
        out[10] = static_cast<std::uint8_t>(hc >> 8);
        out[11] = static_cast<std::uint8_t>(hc);
    } else {
        out.reserve(40 + transport.size());
        // Version 6 with zero traffic class and flow label; no header checksum follows.
        put32be(out, 0x60000000u);
        put16be(out, static_cast<std::uint16_t>(transport.size()));
        out.push_back(proto);
        out.push_back(64);
        put_address(out, s);
        put_address(out, d);
    }
    append(out, transport);
    return out;
}

}  // namespace

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes encode_prefix(std::uint64_t value) {
    Bytes out;
    do {
        // Seven bits per byte, lowest first, with the high bit set while more follow: 300 gives AC
        // 02, and 0 still gives one byte, 00.
        std::uint8_t b = value & 0x7F;
        value >>= 7;
        if (value) b |= 0x80;
        out.push_back(b);
    } while (value);
    return out;
}

Bytes frame_body(ByteView body) {
    // frame_body of a 2-byte body writes the prefix 6.
    Bytes out = encode_prefix(body.size() + 4);
    append(out, body);
    return out;
}

Bytes frame_message(std::uint16_t opcode, ByteView payload) {
    Bytes body{static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(opcode >> 8)};
    append(body, payload);
    return frame_body(body);
}

Bytes container_body(ByteView content) {
    Bytes out{0xFF, 0xFF};
    put32le(out, static_cast<std::uint32_t>(content.size()));
    // The buffer is sized to LZ4's worst case, then trimmed to the compressed length n.
    const int bound = LZ4_compressBound(static_cast<int>(content.size()));
    const std::size_t head = out.size();
    out.resize(head + static_cast<std::size_t>(bound));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(content.data()),
                                       reinterpret_cast<char*>(out.data() + head),
                                       static_cast<int>(content.size()), bound);
    if (n <= 0) std::abort();  // cannot happen with a compress bound
    out.resize(head + static_cast<std::size_t>(n));
    return out;
}

Bytes prefixed_container_body(std::uint8_t prefix_byte, ByteView content) {
    Bytes out{prefix_byte};
    append(out, container_body(content));
    return out;
}

Bytes tcp_header(const TcpSpec& segment) {
    Bytes t;
    t.reserve(20 + segment.payload.size());
    put16be(t, segment.source.port);
    put16be(t, segment.destination.port);
    put32be(t, segment.seq);
    put32be(t, segment.ack);
    // Data offset of 5 words: a 20-byte header without options.
    t.push_back(0x50);
    t.push_back(segment.flags);
    put16be(t, segment.window);
    put16be(t, 0);  // checksum
    put16be(t, 0);  // urgent pointer
    return t;
}

Bytes ip_tcp_packet(const TcpSpec& segment, std::uint16_t ip_id) {
    Bytes t = tcp_header(segment);
    append(t, segment.payload);
    // The TCP checksum lies at byte 16 of the segment.
    return ip_packet(segment.source, segment.destination, 6, std::move(t), 16, ip_id);
}

Bytes ipv4_udp_packet(const Endpoint& source, const Endpoint& destination, ByteView payload) {
    Bytes u;
    put16be(u, source.port);
    put16be(u, destination.port);
    // The UDP length counts its 8-byte header; the checksum at byte 6 is filled by ip_packet.
    put16be(u, static_cast<std::uint16_t>(8 + payload.size()));
    put16be(u, 0);
    append(u, payload);
    return ip_packet(source, destination, 17, std::move(u), 6, 0);
}

Bytes ethernet_frame(std::uint16_t ether_type, ByteView payload, const std::vector<VlanTag>& tags) {
    // Both MACs have the locally administered bit set in their first byte.
    Bytes out{0x02, 0x00, 0x00, 0x00, 0x00, 0x01,   // destination MAC
              0x02, 0x00, 0x00, 0x00, 0x00, 0x02};  // source MAC
    // Tags are written in the order given, before the final EtherType.
    for (const VlanTag& tag : tags) {
        put16be(out, tag.tpid);
        put16be(out, tag.tci);
    }
    put16be(out, ether_type);
    append(out, payload);
    return out;
}

}  // namespace wiretest
