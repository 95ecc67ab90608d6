// Link-layer and IP/TCP parsing of arbitrary frames. The first byte picks the
// link type; the rest is the frame. The segment read into place must be the
// one parse_ip_tcp returns.
#include <cstdlib>

#include "varo_wire/link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::uint32_t kTypes[] = {0, 1, 101, 105, 228, 229, 113};
    const std::uint32_t link = kTypes[data[0] % std::size(kTypes)];
    const wire::ByteView frame(data + 1, size - 1);
    const wire::LinkFrame f = wire::parse_link_frame(link, frame);
    // The inline case of the usual frame answers as the general reading.
    const wire::LinkFrame g = wire::parse_link_frame_general(link, frame);
    if (g.kind != f.kind || g.ip.data() != f.ip.data() || g.ip.size() != f.ip.size()) std::abort();
    if (f.kind != wire::LinkFrame::Ip) return 0;
    if (f.ip.data() < frame.data() || f.ip.data() + f.ip.size() != frame.data() + frame.size()) std::abort();
    wire::TcpSegment in_place;
    const bool read = wire::parse_ip_tcp(f.ip, in_place);
    auto seg = wire::parse_ip_tcp(f.ip);
    if (read != seg.has_value()) std::abort();
    if (seg && (in_place.source != seg->source || in_place.destination != seg->destination || in_place.seq != seg->seq ||
                in_place.flags != seg->flags || in_place.payload.data() != seg->payload.data() ||
                in_place.payload.size() != seg->payload.size()))
        std::abort();
    if (seg) {
        if (seg->payload.data() < f.ip.data() || seg->payload.data() + seg->payload.size() > f.ip.data() + f.ip.size())
            std::abort();
        if (seg->source.family != seg->destination.family) std::abort();
    }
    return 0;
}
