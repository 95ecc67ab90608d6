// Windows only: text and identity helpers shared by the pipe server and
// clients.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collector_pipe/pipe_error.hpp"
#include "support/result.hpp"

namespace collector_pipe::win32 {

// `text` as UTF-16 followed by one NUL code unit; an empty text gives the
// single NUL.
std::vector<wchar_t> to_wide_nul(std::string_view text);

// The current process user's SID in the standard string form ("S-1-5-…").
support::Result<std::string, PipeError> user_sid_string();

}  // namespace collector_pipe::win32
