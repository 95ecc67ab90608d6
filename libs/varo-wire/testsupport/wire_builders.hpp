// Builders of game streams and captured frames for tests, fuzz corpora,
// benchmarks and the traffic generator.
#pragma once

#include <cstdint>
#include <vector>

#include "varo_wire/bytes.hpp"
#include "varo_wire/link.hpp"

namespace wiretest {

using wire::ByteView;
using wire::Endpoint;
using wire::kTcpAck;

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, ByteView bytes);

// Minimal LEB128 encoding.
Bytes encode_prefix(std::uint64_t value);

// A length-prefixed message around a body (the prefix counts body + 4).
Bytes frame_body(ByteView body);
// A length-prefixed plain message: opcode (little-endian) and payload.
Bytes frame_message(std::uint16_t opcode, ByteView payload);
// The body of a plain container (FF FF, u32 size, LZ4 block of `content`).
Bytes container_body(ByteView content);
// The body of a prefixed container: one byte in F0..FE, then a plain container.
Bytes prefixed_container_body(std::uint8_t prefix_byte, ByteView content);

// Captured frames.
struct TcpSpec {
    Endpoint source;
    Endpoint destination;
    std::uint32_t seq = 0;
    std::uint32_t ack = 0;
    std::uint8_t flags = kTcpAck;
    std::uint16_t window = 0xFFFF;
    ByteView payload;
};

Bytes tcp_header(const TcpSpec& segment);
// An IPv4 (or IPv6, by the endpoints' family) packet carrying the segment.
Bytes ip_tcp_packet(const TcpSpec& segment, std::uint16_t ip_id = 0);
// An IPv4 UDP datagram (unrelated traffic).
Bytes ipv4_udp_packet(const Endpoint& source, const Endpoint& destination, ByteView payload);
// An Ethernet II frame; each VLAN tag is written as (tpid, tci).
struct VlanTag {
    std::uint16_t tpid = 0x8100;
    std::uint16_t tci = 0;
};
Bytes ethernet_frame(std::uint16_t ether_type, ByteView payload, const std::vector<VlanTag>& tags = {});

}  // namespace wiretest
