// Reads frames from arbitrary bytes until the stream ends or a frame fails;
// the first byte chooses how many bytes each read delivers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "collector_messages/frame.hpp"
#include "memory_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = (data[0] % 8) + 1;
    messages::testing::MemoryStream s(std::vector<std::uint8_t>(data + 1, data + size), data[0] >= 128 ? SIZE_MAX : chunk);
    for (int i = 0; i < 1000; ++i) {
        const std::size_t before = s.read_offset();
        auto r = messages::read_frame(s);
        if (!r.ok()) {
            if (r.error().kind != messages::FrameReadError::Kind::Decode) return 0;
            continue;  // the stream stands at the next frame
        }
        if (!r->has_value()) return 0;
        if (s.read_offset() == before) std::abort();
        auto frame = messages::encode_frame(**r);
        if (!frame.ok()) std::abort();
    }
    return 0;
}
