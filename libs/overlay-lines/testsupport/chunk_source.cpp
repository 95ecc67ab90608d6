#include "chunk_source.hpp"

#include <algorithm>
#include <cstring>

namespace overlay_lines::testing {

support::Result<std::size_t, support::IoError> ChunkSource::read(std::uint8_t* out, std::size_t n) {
    if (pos_ == bytes_.size()) {
        if (fail_) return support::err(support::IoError::other("falhou"));
        return std::size_t{0};
    }
    const std::size_t k = std::min({n, chunk_, bytes_.size() - pos_});
    std::memcpy(out, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
}

}  // namespace overlay_lines::testing
