// A file system path as UTF-8 text, for messages, and back. Neither ever
// throws, whatever the platform's native encoding: on Windows a path may hold
// a lone UTF-16 surrogate, which becomes U+FFFD in the text (the standard
// library's u8string() throws there).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "support/utf8.hpp"
#endif

namespace support {

inline std::string path_text(const std::filesystem::path& p) {
#ifdef _WIN32
    const std::wstring& w = p.native();
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
#else
    return p.native();
#endif
}

// A path from UTF-8 text (the inverse of path_text); on Windows an invalid
// UTF-8 sequence becomes U+FFFD.
inline std::filesystem::path path_from_text(std::string_view text) {
#ifdef _WIN32
    const std::u16string w = utf8_to_utf16(text);
    return std::filesystem::path(std::wstring(w.begin(), w.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

}  // namespace support
