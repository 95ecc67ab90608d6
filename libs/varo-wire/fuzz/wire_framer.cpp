// The framer fed arbitrary chunks of stream: each chunk is a length byte and
// that many bytes; length 0 stands for a gap.
#include <cstdlib>

#include "varo_wire/framer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wire::Framer f;
    wire::MessageList out;
    std::size_t pos = 0;
    std::uint64_t pushed = 0;
    while (pos < size) {
        std::size_t n = data[pos++];
        if (n == 0) {
            f.gap();
            continue;
        }
        if (n > size - pos) n = size - pos;
        f.push(wire::ByteView(data + pos, n), out);
        pushed += n;
        pos += n;
        out.clear();
        if (f.framed_bytes() > f.stream_bytes()) std::abort();
        if (f.buffered() > wire::kMaxMessageBytes + 255) std::abort();
    }
    if (f.stream_bytes() != pushed) std::abort();
    return 0;
}
