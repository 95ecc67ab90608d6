// A connected pipe (a named pipe instance on Windows, a Unix stream socket on
// Linux) as a byte stream, and the client's side: opening a pipe by name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "collector_pipe/byte_stream.hpp"
#include "collector_pipe/pipe_error.hpp"
#include "support/result.hpp"

namespace collector_pipe {

class PipeConnection final : public ByteStream {
public:
    // Takes ownership of a connected handle (a HANDLE on Windows, a socket
    // descriptor on Linux).
    explicit PipeConnection(std::intptr_t native) : native_(native) {}
    ~PipeConnection() override;
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    // A closed or broken other end reads as the end of the stream.
    support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t> buf) override;
    // Never raises SIGPIPE; a closed other end is an error.
    support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t> buf) override;
    // Linux: a send that does not wait. Windows: a write with the pipe
    // switched to not waiting for that call.
    support::Result<std::size_t, support::IoError> write_now(std::span<const std::uint8_t> buf) override;
    bool is_interrupted(const support::IoError& e) const override;
    // Linux: shuts the socket down both ways. Windows: cancels the handle's
    // pending I/O; later reads read as the end, later writes fail.
    void cancel() override;

    std::intptr_t native() const { return native_; }

private:
    std::intptr_t native_;
    std::atomic<bool> cancelled_{false};
};

enum class PipeAccess { Read, Write, ReadWrite };

// Opens an existing pipe by name (see pipe_name.hpp) for reading or writing,
// and checks that it is served by this user or by the system: on Windows the
// pipe's owner must be the current user, LocalSystem or the Administrators
// group; on Linux the serving process's uid must be 0 or this user's. Every
// failure is PipeError::Connect with the name and the cause.
support::Result<std::unique_ptr<PipeConnection>, PipeError> open_pipe(std::string_view name, PipeAccess access);

// Whether a Connect error only says that no such pipe is served (the normal
// state while no collector runs): file or path not found on Windows, a
// missing socket or no listener on Linux.
bool is_pipe_absent(const PipeError& e);

// Whether a Connect error is a refusal: the pipe is served, but to another
// user only (access denied).
bool is_pipe_refused(const PipeError& e);

// Whether some process serves a pipe of this name right now.
bool pipe_is_served(std::string_view name);

// Whether a collector is there for its clients: both its event pipe
// `event_pipe` and its control pipe are served right now. A collector that
// serves only one of them is still starting (or already ending) and cannot
// take a request yet; on Windows its event pipe is open to clients from its
// creation, before the control pipe exists.
bool collector_is_served(std::string_view event_pipe);

}  // namespace collector_pipe
