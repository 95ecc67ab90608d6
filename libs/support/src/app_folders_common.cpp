#include "support/app_folders.hpp"
#include "support/path_text.hpp"

namespace support {

std::filesystem::path app_folder_in(const std::filesystem::path& base) { return base / "korvanix"; }

std::optional<std::filesystem::path> app_folder(DataPlace place, std::string_view sub) {
    auto base = place == DataPlace::roaming ? roaming_data_dir() : local_data_dir();
    if (!base) return std::nullopt;
    std::filesystem::path folder = app_folder_in(*base);
    if (!sub.empty()) folder /= path_from_text(sub);
    return folder;
}

}  // namespace support
