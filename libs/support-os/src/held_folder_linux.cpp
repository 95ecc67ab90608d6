#include "support/app_folders.hpp"
#include "support/path_text.hpp"
#include "support_os/held_folder.hpp"

namespace support {

HeldFolder::~HeldFolder() = default;
HeldFolder::HeldFolder(HeldFolder&& other) noexcept = default;
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept = default;

Result<HeldFolder, std::string> hold_folder(const std::filesystem::path& folder) {
    auto opened = open_private_folder(folder);
    if (!opened)
        return err("não foi possível criar a pasta '" + path_text(folder) + "': " + opened.error().display());
    HeldFolder held;
    held.path_ = folder;
    held.folder_ = std::move(opened).value();
    return held;
}

}  // namespace support
