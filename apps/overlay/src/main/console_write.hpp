// Raw writes to the process's standard output and error, per platform.
#pragma once

#include <string_view>

namespace overlay {

enum class ConsoleStream { Output, Error };

// Writes every byte with the stream's own handle (no buffering, nothing
// translated); a closed or broken stream drops the rest silently.
void write_console(ConsoleStream stream, std::string_view bytes);

}  // namespace overlay
