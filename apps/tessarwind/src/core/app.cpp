/*
 * Builds the application record from the settings load, the live state and the services, and sends
 * the page's "aviso" event.
 */
#include "core/app.hpp"

#include "json/json_writer.hpp"
#include "support/app_folders.hpp"

namespace tessarwind {

// collector_ is built from members of services_, which is declared before it and so is already
// moved in.
App::App(SettingsLoad load, std::shared_ptr<SharedLive> live_state, AppServices services)
    : settings_path(std::move(load.path)),
      live(std::move(live_state)),
      settings(std::move(load.settings)),
      warning(std::move(load.warning)),
      services_(std::move(services)),
      collector_(services_.collector_pipe, services_.paths, services_.collector_starter) {}

support::Result<void, std::string> emit_aviso(App& app, std::string_view text) {
    std::string payload;
    // The text becomes a quoted, escaped JSON string.
    support::append_json_string(payload, text);
    return app.shell().emit("aviso", std::move(payload));
}

}  // namespace tessarwind
