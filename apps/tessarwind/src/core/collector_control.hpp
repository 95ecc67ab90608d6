// The desktop application's hold on the collector process: whether one
// serves the event pipe, starting it elevated, and asking it to stop.
//
// The collector is started from its own folder, which must hold the opcode
// tables ("protocol/tables/global"); the working folder is never looked for
// higher up the tree, where any user could have made such a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "varo_model/language.hpp"

namespace tessarwind {

// Where the running program lies; the programs beside it are found from it.
struct ProgramPaths {
    std::optional<std::filesystem::path> executable;  // none when it cannot be determined
    // Stands in for the overlay program beside the executable (tools, tests).
    std::optional<std::filesystem::path> overlay_program;

    // The running program's own paths.
    static ProgramPaths of_this_process();

    // The file `name` beside the running program: "caminho do app: {}",
    // "app sem pasta", "{name} não encontrado em {folder}".
    support::Result<std::filesystem::path, std::string> sibling(std::string_view name) const;
};

// What the OS layer starts: the collector, elevated.
struct CollectorLaunch {
    std::filesystem::path exe;
    std::vector<std::string> args;  // after the program name
    std::filesystem::path working_folder;
    std::string event_pipe;         // the collector's pipes (this and its control pipe) served: "started"
};

class CollectorStarter {
public:
    virtual ~CollectorStarter() = default;
    // Starts the collector elevated; returns once it is known to run (or to
    // be on its way). The errors are the user's texts: "a permissão de
    // administrador foi negada" when the user refused, else "{exe}: {why}".
    virtual support::Result<void, std::string> start(const CollectorLaunch& launch) = 0;
};

// Gives, when a start begins, the window that the elevation's consent prompt
// belongs to (a window handle value; 0: none).
using PromptOwnerSource = std::function<std::uintptr_t()>;

// The collector's program file name on this platform.
std::string collector_program_name();

// Quotes arguments into one Windows command-line text (as the C runtime
// splits it back): options ("-…" without blanks or quotes) as they are,
// every other argument (paths, names) in double quotes, with the backslashes
// before a quote doubled.
std::string windows_command_line(const std::vector<std::string>& args);

class CollectorControl {
public:
    CollectorControl(std::string event_pipe, ProgramPaths paths, std::shared_ptr<CollectorStarter> starter)
        : event_pipe_(std::move(event_pipe)), paths_(std::move(paths)), starter_(std::move(starter)) {}

    const std::string& event_pipe() const { return event_pipe_; }
    std::string control_pipe() const;
    const ProgramPaths& paths() const { return paths_; }

    // Whether a collector serves the event pipe and the control pipe now
    // (also while all their instances are busy): one that can take a stop
    // request.
    bool running() const;

    // Starts the collector elevated, recording into "korvanix/gravacoes" of
    // the local data folder when `record` is set. Refuses, in the given
    // language, while a collector is running.
    support::Result<void, std::string> launch(bool record, model::Language language) const;

    // Sends the stop request on the control pipe. Does not wait.
    support::Result<void, std::string> request_stop() const;

    // The arguments of a launch (without the program), for the given
    // recordings folder (none: no recording).
    std::vector<std::string> launch_args(const std::optional<std::filesystem::path>& recordings) const;

private:
    std::string event_pipe_;
    ProgramPaths paths_;
    std::shared_ptr<CollectorStarter> starter_;
};

// "korvanix/gravacoes" of the local data folder; none when no local data
// folder is known (on Windows the temporary folder stands in for it).
std::optional<std::filesystem::path> recordings_folder();

}  // namespace tessarwind
