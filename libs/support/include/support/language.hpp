// The language of the user interfaces, as an index: 0 Brazilian Portuguese,
// 1 English, 2 Spanish. Catalog texts are Portuguese; English and Spanish come
// from the names documents.
#pragma once

#include <cstdint>

namespace support {

using Language = std::uint8_t;

inline constexpr Language lang_pt_br = 0;
inline constexpr Language lang_en = 1;
inline constexpr Language lang_es = 2;

}  // namespace support
