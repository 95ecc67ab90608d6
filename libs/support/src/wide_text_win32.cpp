/*
 * Converts between UTF-8 and Windows wide strings by reusing the UTF-16 routines.
 */
#include "support/wide_text.hpp"

#include "support/utf8.hpp"

namespace support {

// The element-by-element copy in widen and the pointer cast in narrow both rely on this size
// match.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wchar_t holds UTF-16");

std::wstring widen(std::string_view utf8) {
    const std::u16string u = utf8_to_utf16(utf8);
    return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view utf16) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace support
