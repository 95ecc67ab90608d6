// Sequential reader of capture files for replay: classic pcap (microsecond or
// nanosecond timestamps, either byte order) and pcapng (any number of
// sections and interfaces, Enhanced and Simple Packet Blocks). It never seeks
// and never resynchronises after an error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "support/file.hpp"
#include "support/result.hpp"
#include "varo_capture/capture_error.hpp"
#include "varo_capture/captured_packet.hpp"

namespace wire {

using capture::CapturedPacket;
using capture::PacketView;
using capture::CaptureError;
using capture::CapFileError;

// Largest pcap record accepted, in captured bytes.
inline constexpr std::uint32_t kMaxPcapPacket = 0x100000;
// Largest pcapng Simple or Enhanced Packet Block, in block bytes.
inline constexpr std::uint32_t kMaxPcapngPacketBlock = 0x100040;
// The pcapng block type of an Enhanced Packet Block.
inline constexpr std::uint32_t kPcapngEnhancedPacket = 6;
// Largest pcapng block of any other type.
inline constexpr std::uint32_t kMaxPcapngOtherBlock = 0x4000000;

struct PcapngInterface {
    std::uint32_t link = 1;
    double resolution = 0.000001;  // seconds per timestamp unit
};

struct PcapFormat {
    std::uint32_t link = 0;
    bool swapped = false;     // the file is big-endian
    bool nanosecond = false;  // record fractions are nanoseconds
};

struct PcapngFormat {
    std::vector<PcapngInterface> interfaces;  // of the current section
    bool swapped = false;                     // the current section is big-endian
};

struct CapFormat {
    using Pcap = PcapFormat;
    using Pcapng = PcapngFormat;
    std::variant<Pcap, Pcapng> v;
};

// A 32-bit field of a capture file, written little-endian unless `swapped`.
inline std::uint32_t load_u32(const std::uint8_t* p, bool swapped) {
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
    return swapped ? __builtin_bswap32(v) : v;
}

// Sets `out` to the packet of an Enhanced Packet Block of `length` bytes
// (at least 28) whose body after type and length starts at `fixed`: interface
// id, timestamp high and low, captured and original length, then the
// packet's bytes, of which no more are taken than the block holds.
inline void enhanced_packet(const std::uint8_t* fixed, std::uint32_t length, const PcapngFormat& fmt, PacketView& out) {
    const auto u32 = [&fmt](const std::uint8_t* p) { return load_u32(p, fmt.swapped); };
    const std::uint32_t iface = u32(fixed);
    const std::uint64_t ts = std::uint64_t(u32(fixed + 4)) << 32 | u32(fixed + 8);
    const std::uint32_t room = length >= 32 ? length - 32 : 0;
    const std::uint32_t n = std::min(room, u32(fixed + 12));
    out.data = {fixed + 20, n};
    PcapngInterface info;
    if (iface < fmt.interfaces.size()) info = fmt.interfaces[iface];
    out.t = info.resolution * static_cast<double>(ts);
    out.link = info.link;
}

class CapFile {
public:
    // Opens a file and reads its pcap global header or first Section Header Block.
    static support::Result<CapFile, CaptureError> open(const std::filesystem::path& path);
    // The same over any byte source (fuzzing, tests).
    static support::Result<CapFile, CaptureError> from_source(std::unique_ptr<support::ByteSource> source);

    // The next packet; nothing at the end of the file (and on every call after it).
    support::Result<std::optional<CapturedPacket>, CaptureError> next_packet();
    // The same, reusing the storage of `out`: true with a packet, false at the end.
    support::Result<bool, CaptureError> next_packet_into(CapturedPacket& out);
    // The same without a copy: `out` views the packet in the reader's buffer,
    // valid until the next call on this reader.
    support::Result<bool, CaptureError> next_packet_view(PacketView& out);
    // The same for the usual packet of a pcapng file, an Enhanced Packet
    // Block that lies whole in the read buffer: true with `out` set as
    // next_packet_view would set it; false, with nothing read, for anything
    // else (next_packet_view then reads on).
    bool next_buffered_packet(PacketView& out) {
        const auto* ng = std::get_if<CapFormat::Pcapng>(&format_.v);
        if (!ng || ended_) return false;
        const std::uint8_t* head = in_.peek_buffered(8);
        if (!head) return false;
        const std::uint32_t type = load_u32(head, ng->swapped);
        const std::uint32_t length = load_u32(head + 4, ng->swapped);
        if (type != kPcapngEnhancedPacket || length < 28 || length > kMaxPcapngPacketBlock) return false;
        const std::uint8_t* block = in_.take_buffered(length);
        if (!block) return false;
        enhanced_packet(block + 8, length, *ng, out);
        return true;
    }

    const CapFormat& format() const { return format_; }

private:
    explicit CapFile(std::unique_ptr<support::ByteSource> source);
    support::Result<void, CaptureError> read_start();
    support::Result<bool, CaptureError> next_pcap(PacketView& out);
    support::Result<bool, CaptureError> next_pcapng(PacketView& out);

    support::BufferedReader in_;
    CapFormat format_;
    std::vector<std::uint8_t> block_;  // body of the last Interface Description Block
    bool ended_ = false;
};

// The time resolution, in seconds per unit, that an Interface Description
// Block's options declare (if_tsresol); microseconds when they declare none.
double tsresol_seconds(const std::uint8_t* options, std::size_t size, bool swapped);

}  // namespace wire
