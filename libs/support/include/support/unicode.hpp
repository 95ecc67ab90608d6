// Unicode character properties and case mapping on UTF-8 text, for search
// boxes and file names: not ASCII-only.
#pragma once

#include <string>
#include <string_view>

namespace support {

// The White_Space property.
bool is_unicode_white_space(char32_t c);
// The Alphabetic property.
bool is_unicode_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_unicode_numeric(char32_t c);

// `s` without White_Space characters at both ends. Invalid UTF-8 is left as it
// is (never trimmed into).
std::string_view trim_unicode_white_space(std::string_view s);

// The lower-case form of every character (U+0130 becomes "i" + U+0307, and a
// capital sigma at the end of a word becomes the final sigma). Invalid UTF-8
// becomes U+FFFD.
std::string unicode_lower(std::string_view s);

}  // namespace support
