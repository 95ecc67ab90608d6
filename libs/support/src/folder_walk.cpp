#include "support/folder_walk.hpp"

namespace support {

std::vector<std::filesystem::path> folders_from_root(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    std::filesystem::path at = path.root_path();
    if (!at.empty()) out.push_back(at);
    for (const std::filesystem::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        at /= part;
        out.push_back(at);
    }
    return out;
}

}  // namespace support
