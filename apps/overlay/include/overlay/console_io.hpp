// The process's standard streams as the overlay uses them.
#pragma once

#include <memory>
#include <string_view>

#include "support/file.hpp"

namespace overlay {

// Once, before any thread starts: a write to a closed pipe must not end the
// process (SIGPIPE ignored), on Linux the end signals are blocked in every
// thread (listen_for_end_requests takes them, end_request.hpp), and on
// Windows standard input and output carry bytes unchanged (no carriage return
// added, no Ctrl+Z end).
void prepare_console();

// The process's standard input, read with plain blocking reads of its handle;
// a closed or broken pipe reads as the end of input.
std::unique_ptr<support::ByteSource> standard_input();

// Writes `text` and a line feed to standard error in one write.
void write_error_line(std::string_view text);

}  // namespace overlay
