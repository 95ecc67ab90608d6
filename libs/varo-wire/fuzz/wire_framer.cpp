// The framer fed arbitrary chunks of stream: each chunk is a length byte and
// that many bytes; length 0 stands for a gap. A second framer's list borrows
// its input, each chunk in a buffer of its own that is gone once the chunk's
// messages are read: it must give the same messages as the copying list. A
// third framer hands each message to a handler as it is cut: the same again.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "varo_wire/framer.hpp"
#include "varo_wire/framer_cut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wire::Framer f, g, h;
    wire::MessageList out, borrowed;
    wire::ContentRoom room;
    borrowed.borrow_input(true);
    std::size_t pos = 0;
    std::uint64_t pushed = 0;
    while (pos < size) {
        std::size_t n = data[pos++];
        if (n == 0) {
            f.gap();
            g.gap();
            h.gap();
            continue;
        }
        if (n > size - pos) n = size - pos;
        f.push(wire::ByteView(data + pos, n), out);
        {
            const auto chunk = std::make_unique<std::uint8_t[]>(n);
            std::memcpy(chunk.get(), data + pos, n);
            g.push(wire::ByteView(chunk.get(), n), borrowed);
            if (borrowed.size() != out.size()) std::abort();
            for (std::size_t i = 0; i < out.size(); ++i) {
                const wire::FramedMessage a = out[i], b = borrowed[i];
                if (a.opcode != b.opcode || a.payload.size() != b.payload.size() ||
                    (!a.payload.empty() && std::memcmp(a.payload.data(), b.payload.data(), a.payload.size()) != 0))
                    std::abort();
            }
            borrowed.clear();
            std::size_t i = 0;
            h.push_each(wire::ByteView(chunk.get(), n), room, [&](const wire::FramedMessage& b) {
                if (i >= out.size()) std::abort();
                const wire::FramedMessage a = out[i++];
                if (a.opcode != b.opcode || a.payload.size() != b.payload.size() ||
                    (!a.payload.empty() && std::memcmp(a.payload.data(), b.payload.data(), a.payload.size()) != 0))
                    std::abort();
            });
            if (i != out.size() || h.framed_bytes() != f.framed_bytes() || h.lock_count() != f.lock_count()) std::abort();
        }
        pushed += n;
        pos += n;
        out.clear();
        if (f.framed_bytes() > f.stream_bytes()) std::abort();
        if (f.buffered() > wire::kMaxMessageBytes + 255) std::abort();
    }
    if (f.stream_bytes() != pushed) std::abort();
    return 0;
}
