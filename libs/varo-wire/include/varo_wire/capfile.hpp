// Sequential reader of capture files for replay: classic pcap (microsecond or
// nanosecond timestamps, either byte order) and pcapng (any number of
// sections and interfaces, Enhanced and Simple Packet Blocks). It never seeks
// and never resynchronises after an error.
#pragma once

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
