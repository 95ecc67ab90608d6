/*
 * Ties the update steps together for callers, who go from check to download to hold to
 * start_installer, passing the Update from check to each later step. set_up validates the build
 * settings into an UpdaterConfig and fills in a default transport and installer. The other methods
 * forward to the manifest, package and installer code with that config's endpoint, key and
 * versions.
 */
#include "update/updater.hpp"

#include "support/app_folders.hpp"

namespace update {

support::Result<Updater, SetupError> Updater::set_up(UpdaterOptions options) {
    auto config = set_up_updater(options.endpoint, options.public_key, options.current_version);
    // The settings are checked before any transport or installer is made, so a bad configuration
    // creates neither.
    if (!config) return support::err(std::move(config.error()));
    if (!options.transport) {
        options.transport = http_transport("tessarwind/" + options.current_version, options.trusted_ca_file);
    }
    if (!options.installer) options.installer = platform_installer(options.prompt_owner);
    return Updater(std::move(options), std::move(*config));
}

support::Result<std::optional<Update>, std::string> Updater::check() {
    http_client::HttpResponse r = options_.transport->get_manifest(config_.endpoint);
    // A failed transfer has no status to report, so its body text becomes the error, prefixed by
    // the endpoint.
    if (!r.ok) return support::err(config_.endpoint + ": " + r.body);
    if (r.status < 200 || r.status > 299) {
        return support::err(config_.endpoint + ": resposta HTTP " + std::to_string(r.status));
    }
    auto manifest = read_manifest(r.body);
    if (!manifest) return support::err(std::move(manifest.error()));
    return select_update(*manifest, config_.current, config_.current_version, options_.platform);
}

support::Result<std::filesystem::path, std::string> Updater::download(const Update& update,
                                                                      const ProgressFn& progress) {
    std::filesystem::path folder;
    if (options_.download_folder) {
        folder = *options_.download_folder;
    } else {
        // Without a configured folder, packages go to an "atualizacao" folder in the local data
        // place. When that place is unknown the download fails before any request.
        auto local = support::app_folder(support::DataPlace::local, "atualizacao");
        if (!local) return support::err(std::string("pasta de dados local desconhecida (LOCALAPPDATA)"));
        folder = *local;
    }
    return download_package(*options_.transport, update, config_.key, folder, options_.max_package_bytes,
                            options_.download_deadline, progress);
}

support::Result<HeldPackage, std::string> Updater::hold(const std::filesystem::path& partial, const Update& update) {
    return hold_package(partial, update, config_.key);
}

support::Result<void, std::string> Updater::start_installer(const HeldPackage& package, const Update& update) {
    return options_.installer->start(package.path, package.file, update.kind);
}

}  // namespace update
