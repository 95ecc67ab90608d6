// Texts for the Windows "W" functions: wchar_t holds UTF-16 there. Only the
// Windows build defines these (the portable forms are utf8_to_utf16 and
// utf16_to_utf8 in support/utf8.hpp).
#pragma once

#include <string>
#include <string_view>

namespace support {

// The UTF-16 form of a UTF-8 text; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
// The UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace support
