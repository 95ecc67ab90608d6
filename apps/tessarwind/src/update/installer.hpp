// Starting an update's installer, per platform. Windows runs the package
// (".msi" through the system's msiexec, ".exe" itself) in its passive mode;
// Linux has no installer to run and keeps the checked package for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/file.hpp"
#include "support/result.hpp"
#include "update/manifest.hpp"

namespace update {

class Installer {
public:
    virtual ~Installer() = default;
    // Whether this platform runs installers at all.
    virtual bool runs_installers() const = 0;
    // Starts the installer of a checked package that the caller holds open
    // (`held`); returns once the installer has started. Windows: msiexec
    // gets its own copy of `held`, so that the package stays as checked for
    // as long as msiexec runs.
    virtual support::Result<void, std::string> start(const std::filesystem::path& package, const support::File& held,
                                                     PackageKind kind) = 0;
};

// `prompt_owner` gives, when an installer starts, the window that its
// elevation prompt belongs to (a window handle value; 0 or none: no owner).
std::unique_ptr<Installer> platform_installer(std::function<std::uintptr_t()> prompt_owner = {});
#ifdef _WIN32
// The same, with msiexec taken from `folder` instead of the system folder (tests).
std::unique_ptr<Installer> installer_with_system_folder(const std::filesystem::path& folder);
#endif

// The manifest's name of this build's platform: "windows-x86_64" or "linux-x86_64".
std::string_view platform_package_key();

// What the Windows installer runs: the program and its parameters.
struct InstallerLaunch {
    std::string program;
    std::string parameters;
};

// ".msi": <system folder>\msiexec.exe with /i "<package>" /passive;
// ".exe": the package itself with /passive.
InstallerLaunch installer_launch(PackageKind kind, const std::string& package, const std::string& system_folder);

}  // namespace update
