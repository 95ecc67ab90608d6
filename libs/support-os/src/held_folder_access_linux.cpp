#include "support_os/held_folder_access.hpp"

namespace support {

// The kernel checks the user's own rights: the collector makes these folders
// with the identity of the user who asked for them (see the header).
Result<HeldFolder, std::string> hold_folder_for_user(const std::filesystem::path& folder) {
    return hold_folder(folder);
}

}  // namespace support
