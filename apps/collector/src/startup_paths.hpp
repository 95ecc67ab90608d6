// Folders the start-up needs from the system.
#pragma once

#include <filesystem>
#include <optional>

namespace collector {

// The local data folder: LOCALAPPDATA when set; otherwise the system's
// temporary folder on Windows, $XDG_DATA_HOME (or ~/.local/share) on Linux.
std::optional<std::filesystem::path> local_data_folder();

// Hands a file or folder that this run made to the user on whose behalf it
// runs: started through pkexec (root, PKEXEC_UID set), the user who asked for
// it, so that the session recordings are theirs, as the pipes' folder is.
// Nothing otherwise, and nothing on Windows.
void hand_to_invoking_user(const std::filesystem::path& p);

}  // namespace collector
