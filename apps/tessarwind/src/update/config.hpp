// The updater's set-up from the build's settings: the manifest address, the
// minisign public key and the running version.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace update {

// Answered by both update commands of a build made without update settings.
inline constexpr std::string_view kNotConfigured = "atualizações não configuradas nesta versão";

struct UpdaterConfig {
    std::string endpoint;         // https://host[:port]/app/latest.json
    PublicKey key;
    std::string current_version;  // as the build names it
    SemVer current;
};

struct SetupError {
    bool not_configured = false;  // both settings empty
    std::string text;             // the reason otherwise
};

// Checks the settings: both empty is `not_configured`; otherwise the address
// must be https with the path "/app/latest.json" and the key the base64 of a
// minisign public key file.
support::Result<UpdaterConfig, SetupError> set_up_updater(std::string_view endpoint, std::string_view public_key,
                                                          std::string_view current_version);

}  // namespace update
