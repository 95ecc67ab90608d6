// Reads frames from arbitrary bytes until the stream ends or a frame fails,
// once with read_frame and once with FrameReader, which must agree; the
// first byte chooses how many bytes each read delivers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "collector_messages/frame.hpp"
#include "memory_stream.hpp"
#include "sample_messages.hpp"

namespace {

using messages::FrameReadError;

template <class Next>
std::vector<std::string> outcomes(Next next) {
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        auto r = next();
        if (!r.ok()) {
            out.push_back(r.error().display());
            if (r.error().kind != FrameReadError::Kind::Decode) break;
            continue;  // the stream stands at the next frame
        }
        if (!r->has_value()) break;
        if (!messages::encode_frame(**r).ok()) std::abort();
        out.push_back(messages::testing::describe(**r));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] >= 128 ? SIZE_MAX : (data[0] % 8) + 1;
    const std::vector<std::uint8_t> input(data + 1, data + size);
    messages::testing::MemoryStream a(input, chunk);
    messages::testing::MemoryStream b(input, chunk);
    messages::FrameReader reader(b, 16);
    const auto one = outcomes([&] { return messages::read_frame(a); });
    const auto two = outcomes([&] { return reader.next(); });
    if (one != two) std::abort();
    return 0;
}
