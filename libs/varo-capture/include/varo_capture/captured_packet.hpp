// One captured frame, as every packet source (live capture, capture files,
// session recordings) hands it to the pipeline and the recorder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace capture {

// Link types in pcap numbering that live capture produces.
inline constexpr std::uint32_t kLinkEthernet = 1;
inline constexpr std::uint32_t kLinkRawIp = 101;
inline constexpr std::uint32_t kLinkIeee80211 = 105;

// A frame whose bytes belong to someone else (a capture file reader's buffer,
// a `CapturedPacket`): valid as long as they are.
struct PacketView {
    std::span<const std::uint8_t> data;  // the frame's bytes, link layer included
    double t = 0.0;                      // capture time, Unix seconds
    std::uint32_t link = 0;              // link type, pcap numbering
};

struct CapturedPacket {
    std::vector<std::uint8_t> data;  // the frame's bytes, link layer included
    double t = 0.0;                  // capture time, Unix seconds
    std::uint32_t link = 0;          // link type, pcap numbering

    bool operator==(const CapturedPacket&) const = default;
    // Every consumer of frames takes a view; a packet lends its own bytes.
    operator PacketView() const noexcept { return {data, t, link}; }
    // Copies a borrowed frame in, reusing this packet's storage.
    void assign(PacketView v) {
        data.assign(v.data.begin(), v.data.end());
        t = v.t;
        link = v.link;
    }
};

}  // namespace capture
