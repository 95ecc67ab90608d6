// Link-layer and IP/TCP parsing of arbitrary frames. The first byte picks the
// link type; the rest is the frame.
#include <cstdlib>

#include "varo_wire/link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::uint32_t kTypes[] = {0, 1, 101, 105, 228, 229, 113};
    const std::uint32_t link = kTypes[data[0] % std::size(kTypes)];
    const wire::ByteView frame(data + 1, size - 1);
    const wire::LinkFrame f = wire::parse_link_frame(link, frame);
    if (f.kind != wire::LinkFrame::Ip) return 0;
    if (f.ip.data() < frame.data() || f.ip.data() + f.ip.size() != frame.data() + frame.size()) std::abort();
    if (auto seg = wire::parse_ip_tcp(f.ip)) {
        if (seg->payload.data() < f.ip.data() || seg->payload.data() + seg->payload.size() > f.ip.data() + f.ip.size())
            std::abort();
        if (seg->source.family != seg->destination.family) std::abort();
    }
    return 0;
}
