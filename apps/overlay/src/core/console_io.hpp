// The process's standard streams and wall clock as the overlay uses them.
// The core writes and reads them through the ProcessIo that the platform layer
// lends at start (platform/console.hpp: prepare_console); until then (the
// core's own tests) the C library's streams and clock stand in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/file.hpp"
#include "support/result.hpp"

namespace overlay {

enum class ConsoleStream { Output, Error };

// The system's side of the standard streams and of the wall clock.
class ProcessIo {
public:
    virtual ~ProcessIo() = default;
    // Writes every byte with the stream's own handle (no buffering, nothing
    // translated); a closed or broken stream drops the rest silently.
    virtual void write(ConsoleStream stream, std::string_view bytes) = 0;
    // The process's standard input, read with plain blocking reads of its
    // handle; a closed or broken pipe reads as the end of input.
    virtual std::unique_ptr<support::ByteSource> standard_input() = 0;
    // The wall clock in Unix seconds; an error text for a clock set before 1970.
    virtual support::Result<double, std::string> wall_clock_unix_seconds() = 0;
};

// Lends `io` to the core for the rest of the process. Once, before any thread
// starts; `io` must outlive every thread.
void lend_process_io(ProcessIo& io);

// The process's standard input (through the lent ProcessIo).
std::unique_ptr<support::ByteSource> standard_input();

// Writes `text` and a line feed to standard error in one write.
void write_error_line(std::string_view text);

}  // namespace overlay
