/*
 * Builds pcap and pcapng file images in memory for tests, in either byte order. ByteWriter emits
 * integers in the order chosen at construction; u32 is built from two u16 calls, so the order
 * nests. PcapBuilder writes the global header in its constructor and appends records.
 * PcapngBuilder builds each block body in a separate writer, then block() pads it and frames it
 * with the type and matching leading and trailing lengths. section() switches the outer writer's
 * byte order first, so later blocks follow it.
 */
#include "capfile_builder.hpp"

#include <cstdio>

namespace wire::testing {

// 0x1234 gives 12 34 when big-endian and 34 12 otherwise.
void ByteWriter::u16(std::uint16_t v) {
    if (big_) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    } else {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
}

// 0x11223344 gives 11 22 33 44 big-endian and 44 33 22 11 little-endian.
void ByteWriter::u32(std::uint32_t v) {
    if (big_) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    } else {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
}

// The magic selects nanosecond or microsecond timestamps. Then come version 2.4, zero zone and
// sigfigs, and the snap length. The link field is written raw, so tests can set any 32 bits.
PcapBuilder::PcapBuilder(bool big_endian, bool nanosecond, std::uint32_t link_field) : w_(big_endian) {
    w_.u32(nanosecond ? 0xA1B23C4D : 0xA1B2C3D4);
    w_.u16(2);
    w_.u16(4);
    w_.u32(0);       // thiszone
    w_.u32(0);       // sigfigs
    w_.u32(262144);  // snaplen
    w_.u32(link_field);
}

PcapBuilder& PcapBuilder::record(std::uint32_t sec, std::uint32_t frac, const Bytes& data,
                                 std::optional<std::uint32_t> incl_len) {
    w_.u32(sec);
    w_.u32(frac);
    // incl_len may differ from the bytes actually written, for testing mismatched headers. The
    // original length is always the data size.
    w_.u32(incl_len.value_or(static_cast<std::uint32_t>(data.size())));
    w_.u32(static_cast<std::uint32_t>(data.size()));
    w_.raw(data);
    return *this;
}

// Each value is padded to 4 bytes; a 3-byte value gets 1 zero. The closing 0/0 option is written
// only when the list is non-empty.
void PcapngBuilder::options(ByteWriter& w, const std::vector<PcapngOption>& opts) {
    if (opts.empty()) return;
    for (const auto& o : opts) {
        w.u16(o.code);
        w.u16(static_cast<std::uint16_t>(o.value.size()));
        w.raw(o.value);
        w.zeros((4 - o.value.size() % 4) % 4);
    }
    w.u16(0);
    w.u16(0);
}

// The byte order must be set before the body writer is made and before block() writes to w_. The
// two 0xFFFFFFFF words form the 64-bit unknown section length.
PcapngBuilder& PcapngBuilder::section(bool big_endian, const std::vector<PcapngOption>& opts) {
    w_.set_big_endian(big_endian);
    ByteWriter b = body_writer();
    b.u32(0x1A2B3C4D);
    b.u16(1);
    b.u16(0);
    b.u32(0xFFFFFFFF);  // section length unknown
    b.u32(0xFFFFFFFF);
    options(b, opts);
    return block(0x0A0D0D0A, b.bytes());
}

PcapngBuilder& PcapngBuilder::interface(std::uint16_t link, const std::vector<PcapngOption>& opts) {
    ByteWriter b = body_writer();
    b.u16(link);
    b.u16(0);
    b.u32(0);  // snaplen
    options(b, opts);
    return block(1, b.bytes());
}

PcapngBuilder& PcapngBuilder::interface_tsresol(std::uint16_t link, std::uint8_t tsresol) {
    return interface(link, {{9, {tsresol}}});
}

// The 64-bit timestamp is split high word first. Packet data is padded to 4 bytes before the
// options.
PcapngBuilder& PcapngBuilder::enhanced(std::uint32_t iface, std::uint64_t timestamp, const Bytes& data,
                                       std::optional<std::uint32_t> captured_len,
                                       const std::vector<PcapngOption>& opts) {
    ByteWriter b = body_writer();
    b.u32(iface);
    b.u32(static_cast<std::uint32_t>(timestamp >> 32));
    b.u32(static_cast<std::uint32_t>(timestamp));
    b.u32(captured_len.value_or(static_cast<std::uint32_t>(data.size())));
    b.u32(static_cast<std::uint32_t>(data.size()));
    b.raw(data);
    b.zeros((4 - data.size() % 4) % 4);
    options(b, opts);
    return block(6, b.bytes());
}

PcapngBuilder& PcapngBuilder::simple(const Bytes& data, std::optional<std::uint32_t> wire_len) {
    ByteWriter b = body_writer();
    b.u32(wire_len.value_or(static_cast<std::uint32_t>(data.size())));
    b.raw(data);
    return block(3, b.bytes());
}

// Total length is the padded body plus 12 bytes for type and both lengths. For example, a 13-byte
// body pads to 16, giving a total of 28.
PcapngBuilder& PcapngBuilder::block(std::uint32_t type, const Bytes& body) {
    Bytes padded = body;
    padded.resize((body.size() + 3) / 4 * 4, 0);
    return block_with_length(type, static_cast<std::uint32_t>(padded.size() + 12), padded);
}

// Takes the length as given, so tests can write a block whose stated length is wrong.
PcapngBuilder& PcapngBuilder::block_with_length(std::uint32_t type, std::uint32_t total_length, const Bytes& body) {
    w_.u32(type);
    w_.u32(total_length);
    w_.raw(body);
    w_.u32(total_length);
    return *this;
}

// Values wrap modulo 256; start 250 with n 10 gives 250..255 then 0..3.
Bytes counting_bytes(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// Returns true only if every byte was written and the close succeeded. The file is closed even
// after a short write.
bool write_bytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace wire::testing
