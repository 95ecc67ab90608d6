// This system's implementations of the core's OS interfaces, and the
// application's services made of them. The core declares the interfaces
// (child_process.hpp, autostart.hpp, foreground.hpp, collector_control.hpp);
// only the start-up and tests of this layer make the real ones.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/app.hpp"
#include "core/autostart.hpp"
#include "core/child_process.hpp"
#include "core/collector_control.hpp"
#include "core/foreground.hpp"
#include "core/shell_services.hpp"

namespace tessarwind {

// The system's spawner.
std::shared_ptr<ChildSpawner> system_child_spawner();

// The autostart entry: the Run key's value on Windows, the desktop entry in
// the user's autostart folder on Linux.
std::shared_ptr<AutostartStore> system_autostart_store();

// The window in front (Win32, or X11 through an XCB connection of its own).
std::shared_ptr<ForegroundQuery> system_foreground_query();

// The system's starter: ShellExecuteExW "runas" on Windows, its prompt owned
// by the window `prompt_owner` gives (none: no owner); on Linux the collector
// itself when this process is root or the program has the capture
// capability, else /usr/bin/pkexec (`prompt_owner` unused).
std::shared_ptr<CollectorStarter> system_collector_starter(PromptOwnerSource prompt_owner = {});
#ifndef _WIN32
// Linux: always through the given pkexec (an absolute path; tests use stand-ins).
std::shared_ptr<CollectorStarter> pkexec_collector_starter(std::filesystem::path pkexec);
#endif

// The real services for this process, around the given shell.
AppServices system_app_services(std::shared_ptr<ShellServices> shell, std::string collector_pipe);

}  // namespace tessarwind
