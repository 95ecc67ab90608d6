// Names of the collector's pipes and where each name lives on this platform.
//
// Windows: the name is a named pipe path, "\\.\pipe\NAME".
// Linux: "\\.\pipe\NAME" becomes the Unix stream socket
// "<runtime folder>/korvanix/NAME" (see socket_folder); any other text is
// taken as a socket path as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "collector_pipe/pipe_error.hpp"
#include "support/result.hpp"

namespace collector_pipe {

inline constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";
inline constexpr std::string_view kDefaultPipeName = R"(\\.\pipe\korvanix-collector)";
inline constexpr std::string_view kControlSuffix = "-ctl";

// The control pipe that belongs to an event pipe: its name followed by "-ctl".
std::string control_pipe_name(std::string_view event_pipe);

// NAME of a "\\.\pipe\NAME" text (the prefix compared without regard to
// ASCII case, as the system does); nullopt for any other text.
std::optional<std::string_view> pipe_short_name(std::string_view name);

// Where a pipe of this name is served: on Windows the pipe path itself; on
// Linux the socket path. Fails (Os) for a NAME that cannot be a file name in
// the socket folder, or when the folder cannot be determined.
support::Result<std::string, PipeError> pipe_endpoint_path(std::string_view name);

}  // namespace collector_pipe
