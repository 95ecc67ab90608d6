/*
 * Builds the Windows installer's program and parameters from the package kind; only the msiexec
 * form quotes the package path.
 */
#include "update/installer.hpp"

namespace update {

InstallerLaunch installer_launch(PackageKind kind, const std::string& package, const std::string& system_folder) {
    if (kind == PackageKind::Msi) {
        std::string folder = system_folder;
        // The backslash is added only when missing; an empty folder leaves a bare "msiexec.exe".
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        return {folder + "msiexec.exe", "/i \"" + package + "\" /passive"};
    }
    return {package, "/passive"};
}

}  // namespace update
