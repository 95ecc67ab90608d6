// The start-up of tessarwind up to its event loop, shared by the program and
// tools/tessarwind-host, which differ in their window shell (ShellFactory)
// and in a few StartOptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "bridge/bridge_server.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "core/app.hpp"
#include "shell/shell_window.hpp"
#include "support/result.hpp"
#include "update/updater.hpp"

namespace tessarwind {

class ShellFactory {
public:
    virtual ~ShellFactory() = default;
    // Builds the shell; the window "main" exists (hidden) when it returns.
    // Errors are texts.
    virtual support::Result<std::unique_ptr<WindowShell>, std::string> make_shell(const WindowShellConfig& config) = 0;
    // Runs `fn` on a thread with the stack the shell's toolkit needs and
    // waits for it; false when no such thread could be made.
    virtual bool run_on_shell_stack(const std::function<void()>& fn) = 0;
    // Called once the application record and the page server exist and
    // setup is queued on the event loop, before the loop runs.
    virtual void started(const AppHandle& app, bridge::BridgeServer& server) {}
};

struct StartOptions {
    std::string name = "tessarwind";                         // the prefix of error lines
    std::string collector_pipe{collector_pipe::kDefaultPipeName};  // the collector's event pipe
    // The folder of the program, its page and the programs it starts; none:
    // this program's own folder.
    std::optional<std::filesystem::path> program_folder;
    std::optional<std::filesystem::path> overlay_program;  // none: the folder's
    std::optional<std::uint16_t> port;                     // none: this user's own
    std::optional<update::UpdaterOptions> updates;         // none: the build's
    bool single_instance = true;  // one instance per user: a second start hands over and ends
    bool focus_watcher = true;    // the game-focus watcher runs
};

// tessarwind [--bandeja] [--encerrar] (args[0] is the program's path).
//
// In this order: the collector's stop request for "--encerrar"; the single
// instance (a second start hands its arguments to the first and ends); the
// settings; the live state and the collector link; the check of the page's
// files on the shell's thread; the window shell with the application record
// and the page server; then the event loop, which runs `setup` first.
// Exit codes: 0 normal end, 1 when the window shell cannot be built or run
// (setup included), 101 when the page's files are missing. Failures are one
// "{name}: {}" line on standard error. It never returns: detached threads
// (collector link, pipe server) are never joined, so it ends the process.
[[noreturn]] void tessarwind_main(std::span<const std::string> args, ShellFactory& shells,
                                  const StartOptions& options = {});

}  // namespace tessarwind
