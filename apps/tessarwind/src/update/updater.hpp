// The updater: set up from the build's settings, it checks the manifest for a
// newer version, downloads and checks the package, and hands it to the
// platform's installer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/result.hpp"
#include "update/config.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/package.hpp"
#include "update/transport.hpp"

namespace update {

struct UpdaterOptions {
    std::string endpoint;         // TESSARWIND_UPDATE_URL
    std::string public_key;       // TESSARWIND_UPDATE_PUBLIC_KEY
    std::string current_version;  // the running version
    std::string platform{platform_package_key()};
    // Where packages are downloaded; none: "korvanix/atualizacao" in the
    // local data folder.
    std::optional<std::filesystem::path> download_folder;
    // A PEM file of the only certificate authority to trust (tests).
    std::string trusted_ca_file;
    std::shared_ptr<Transport> transport;  // none: the platform's HTTP client
    std::shared_ptr<Installer> installer;  // none: the platform's installer
    // The window an installer's elevation prompt belongs to (for the
    // platform's installer); none: no owner.
    std::function<std::uintptr_t()> prompt_owner;
    std::uint64_t max_package_bytes = kMaxPackageBytes;
    DownloadDeadline download_deadline;

    // The settings this program was built with.
    static UpdaterOptions from_build();
};

class Updater {
public:
    // Fails when the settings are empty (`not_configured`) or malformed.
    static support::Result<Updater, SetupError> set_up(UpdaterOptions options);

    const std::string& current_version() const { return config_.current_version; }

    // Reads the manifest: the update when one is offered for this platform.
    support::Result<std::optional<Update>, std::string> check();

    // The checked package's partial file.
    support::Result<std::filesystem::path, std::string> download(const Update& update, const ProgressFn& progress);

    bool runs_installers() const { return options_.installer->runs_installers(); }

    // The partial file under its final name, held open and checked again.
    support::Result<HeldPackage, std::string> hold(const std::filesystem::path& partial, const Update& update);

    // Starts the installer of a held package.
    support::Result<void, std::string> start_installer(const HeldPackage& package, const Update& update);

private:
    Updater(UpdaterOptions options, UpdaterConfig config) : options_(std::move(options)), config_(std::move(config)) {}

    UpdaterOptions options_;
    UpdaterConfig config_;
};

}  // namespace update
