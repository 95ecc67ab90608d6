// The only user of the generated settings, so that changing them rebuilds one file.
#include "update/build_settings.hpp"
#include "update/updater.hpp"

namespace update {

UpdaterOptions UpdaterOptions::from_build() {
    UpdaterOptions o;
    o.endpoint = build::kUpdateUrl;
    o.public_key = build::kUpdatePublicKey;
    o.current_version = build::kVersion;
    return o;
}

}  // namespace update
