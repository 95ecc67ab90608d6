// Fuzz target for the map tile reader.
//   - Any bytes: a decoded image or an error text, never more.
//   - An image is at most 1024 pixels on each side and holds exactly
//     width × height × 4 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "panels/tiles.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto img = overlay::decode_tile({data, size});
    if (!img) {
        check(!img.error().empty());
        return 0;
    }
    check(img->width > 0 && img->height > 0);
    check(img->width <= overlay::kMaxTileSide && img->height <= overlay::kMaxTileSide);
    check(img->pixels.size() == static_cast<std::size_t>(img->width) * img->height * 4);
    return 0;
}
