// A child process with piped standard input and output: the overlay. The
// portable overlay child drives it through this interface; the OS layer
// (child_process_linux.cpp / _win32.cpp) creates real ones, tests fakes.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/file.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

namespace tessarwind {

enum class ChildState { Running, Exited, Unknown };

class ChildProcess {
public:
    // Dropping the record closes the child's standard input and the process
    // handles; it neither waits for nor kills the process.
    virtual ~ChildProcess() = default;

    virtual unsigned long pid() const = 0;

    // A look without waiting. The first look that finds the process ended
    // collects its exit and remembers it, so a later process with the same
    // id is never taken for this one.
    virtual ChildState state() = 0;

    // Writes every byte to the child's standard input within `timeout`
    // (interrupted writes are retried). A child that does not take them in
    // time fails with a time-out error; some of the bytes may then be in the
    // pipe already.
    virtual support::Result<void, support::IoError> write_all(std::span<const std::uint8_t> bytes,
                                                              std::chrono::milliseconds timeout) = 0;

    // Ends the process at once and collects it; failures are ignored.
    virtual void terminate() = 0;

    // The reader end of the child's standard output, once (null afterwards).
    virtual std::unique_ptr<support::ByteSource> take_stdout() = 0;
};

class ChildSpawner {
public:
    virtual ~ChildSpawner() = default;
    // Starts `program` with `args`, a new pipe as its standard input, a new
    // pipe as its standard output, the null device as its standard error,
    // no console window, this process's environment and working folder. The
    // child inherits those three handles and nothing else. The error is the
    // system's text.
    virtual support::Result<std::unique_ptr<ChildProcess>, std::string> spawn(const std::filesystem::path& program,
                                                                              const std::vector<std::string>& args) = 0;
};

// The text of a write that timed out.
inline constexpr const char* kWriteTimedOutText = "o processo não leu a entrada a tempo";

}  // namespace tessarwind
