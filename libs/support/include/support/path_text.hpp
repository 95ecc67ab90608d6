// A file system path as UTF-8 text, for messages (never throws, whatever the
// platform's native encoding).
#pragma once

#include <filesystem>
#include <string>

namespace support {

inline std::string path_text(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace support
