#include "support/app_folders.hpp"
#include "support/path_text.hpp"
#include "support_os/held_folder.hpp"

namespace support {

HeldFolder::~HeldFolder() = default;
HeldFolder::HeldFolder(HeldFolder&& other) noexcept = default;
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept = default;

Result<HeldFolder, std::string> hold_folder(const std::filesystem::path& folder) {
    if (auto made = create_private_folders(folder); !made)
        return err("não foi possível criar a pasta '" + path_text(folder) + "': " + made.error().display());
    HeldFolder held;
    held.path_ = folder;
    return held;
}

}  // namespace support
