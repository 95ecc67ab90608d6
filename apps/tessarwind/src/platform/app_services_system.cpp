// The application's services on this system: real child processes, the
// collector starter, the autostart entry, the window in front and the clock.
#include "platform/system_services.hpp"

#include "support/app_folders.hpp"

namespace tessarwind {

AppServices system_app_services(std::shared_ptr<ShellServices> shell, std::string collector_pipe) {
    AppServices s;
    s.shell = std::move(shell);
    s.spawner = system_child_spawner();
    s.collector_starter = system_collector_starter(prompt_owner_of(s.shell));
    s.autostart = system_autostart_store();
    s.foreground = system_foreground_query();
    s.sleeper = system_sleeper();
    s.paths = ProgramPaths::of_this_process();
    s.collector_pipe = std::move(collector_pipe);
    s.own_pid = support::process_id();
    return s;
}

}  // namespace tessarwind
