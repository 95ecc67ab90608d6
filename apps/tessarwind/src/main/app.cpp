/*
 * Builds the App record from the loaded settings, the shared live state and its services, and
 * sends warning texts to the page.
 */
#include "main/app.hpp"

#include "support/app_folders.hpp"
#include "support/json_writer.hpp"

namespace tessarwind {

App::App(SettingsLoad load, std::shared_ptr<SharedLive> live_state, AppServices services)
    : settings_path(std::move(load.path)),
      live(std::move(live_state)),
      settings(std::move(load.settings)),
      warning(std::move(load.warning)),
      services_(std::move(services)),
      collector_(services_.collector_pipe, services_.paths, services_.collector_starter) {}

AppServices AppServices::system(std::shared_ptr<ShellServices> shell, std::string collector_pipe) {
    AppServices s;
    s.shell = std::move(shell);
    s.spawner = system_child_spawner();
    s.collector_starter = system_collector_starter();
    s.autostart = system_autostart_store();
    s.foreground = system_foreground_query();
    s.sleeper = system_sleeper();
    s.paths = ProgramPaths::of_this_process();
    s.collector_pipe = std::move(collector_pipe);
    s.own_pid = support::process_id();
    return s;
}

support::Result<void, std::string> emit_aviso(App& app, std::string_view text) {
    std::string payload;
    // The payload is the text written as one JSON string value.
    support::append_json_string(payload, text);
    return app.shell().emit("aviso", std::move(payload));
}

}  // namespace tessarwind
