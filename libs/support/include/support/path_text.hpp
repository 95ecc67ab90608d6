// A file system path as UTF-8 text, for messages (never throws, whatever the
// platform's native encoding).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

inline std::string path_text(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// A path from UTF-8 text (the inverse of path_text).
inline std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace support
