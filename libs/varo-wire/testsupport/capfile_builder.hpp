// Builders of pcap and pcapng bytes for tests, fuzz corpora and benchmarks.
// Every field can be forged (lengths, byte order) to reach the reader's
// error paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wire::testing {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
public:
    explicit ByteWriter(bool big_endian = false) : big_(big_endian) {}
    void set_big_endian(bool big) { big_ = big; }
    bool big_endian() const { return big_; }
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void raw(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    Bytes& bytes() { return out_; }

private:
    bool big_;
    Bytes out_;
};

// A classic pcap file.
class PcapBuilder {
public:
    // Writes the global header with one of the four magic forms.
    PcapBuilder(bool big_endian, bool nanosecond, std::uint32_t link_field);
    // One record; `incl_len` forges the declared captured length.
    PcapBuilder& record(std::uint32_t sec, std::uint32_t frac, const Bytes& data,
                        std::optional<std::uint32_t> incl_len = std::nullopt);
    Bytes& bytes() { return w_.bytes(); }

private:
    ByteWriter w_;
};

// One pcapng option: code, value (padded on output).
struct PcapngOption {
    std::uint16_t code;
    Bytes value;
};

// A pcapng file, section after section.
class PcapngBuilder {
public:
    // Starts a section in the given byte order (Section Header Block).
    PcapngBuilder& section(bool big_endian, const std::vector<PcapngOption>& options = {});
    // Interface Description Block.
    PcapngBuilder& interface(std::uint16_t link, const std::vector<PcapngOption>& options = {});
    // Interface Description Block with if_tsresol.
    PcapngBuilder& interface_tsresol(std::uint16_t link, std::uint8_t tsresol);
    // Enhanced Packet Block; `captured_len` forges the captured length field.
    PcapngBuilder& enhanced(std::uint32_t iface, std::uint64_t timestamp, const Bytes& data,
                            std::optional<std::uint32_t> captured_len = std::nullopt,
                            const std::vector<PcapngOption>& options = {});
    // Simple Packet Block; `wire_len` forges its original length field.
    PcapngBuilder& simple(const Bytes& data, std::optional<std::uint32_t> wire_len = std::nullopt);
    // Any block: header, body padded to 4 bytes, trailing length.
    PcapngBuilder& block(std::uint32_t type, const Bytes& body);
    // A block whose total length field is forged; the body is written as given
    // and the trailing copy holds the forged length.
    PcapngBuilder& block_with_length(std::uint32_t type, std::uint32_t total_length, const Bytes& body);
    Bytes& bytes() { return w_.bytes(); }

private:
    ByteWriter body_writer() const { return ByteWriter(w_.big_endian()); }
    static void options(ByteWriter& w, const std::vector<PcapngOption>& opts);
    ByteWriter w_;
};

// Bytes 0, 1, 2, ... of the given length (a recognisable payload).
Bytes counting_bytes(std::size_t n, std::uint8_t start = 0);

// Writes bytes to a file; false on failure.
bool write_bytes(const std::string& path, const Bytes& bytes);

}  // namespace wire::testing
