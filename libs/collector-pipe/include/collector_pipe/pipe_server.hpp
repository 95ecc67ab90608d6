// The server side of a pipe: created once, then hands out connected clients
// one after another. The collector serves its event and control pipes with
// it, the desktop application its single-instance pipe.
//
// Windows: a named pipe whose security descriptor admits LocalSystem and the
// current user at medium integrity; the first instance claims the name (a
// second server gets NameTaken); remote clients are rejected; one instance
// is always waiting, so the name never lapses between two accepts.
// Linux: a Unix stream socket in a checked 0700 folder (see
// collector_pipe/unix_socket.hpp), mode 0600 from its creation, the name
// claimed by an exclusive lock on "<socket>.lock"; every accepted peer's uid
// is checked (root or the owner), and a refused peer is closed without a
// word. Root serving another user's folder creates both files as that user.
// Only a socket is ever removed from the path; anything else there is an
// error that names it.
#pragma once

#include <memory>
#include <string_view>

#include "collector_pipe/byte_stream.hpp"
#include "collector_pipe/pipe_error.hpp"
#include "support/result.hpp"

namespace collector_pipe {

// How a failed accept should be taken.
enum class AcceptFailure {
    Transient,   // that one connection failed (a client that came and went): accept again
    Exhausted,   // the system is short of resources: wait a little, accept again
    Persistent,  // the endpoint itself is failing
};

class PipeEndpoint {
public:
    virtual ~PipeEndpoint() = default;
    // Blocks until a client has connected; the caller owns the connection.
    virtual support::Result<std::unique_ptr<ByteStream>, PipeError> accept_client() = 0;
    virtual AcceptFailure classify(const collector_pipe::PipeError& e) const = 0;

    // Called from another thread: ends an accept_client the endpoint is
    // blocked in; every later one fails at once, and cancelled() holds from
    // here on (so that the failure is taken as the end, not as a fault).
    // Safe to call at any time and more than once.
    virtual void cancel() {}
    virtual bool cancelled() const { return false; }

    // Lets clients connect to an endpoint that claim_pipe made. Linux: the
    // socket starts listening; until then a client's connect is refused as
    // when no server is there. Windows: nothing to do. Calling it again
    // changes nothing.
    virtual support::Result<void, PipeError> open_to_clients() { return {}; }
};

// Which way the bytes of a connection go.
enum class PipeDirection {
    ToServer,  // the server only reads (the control pipe)
    ToClient,  // the server only writes (the event pipe)
    Both,      // a request and its answer (the single-instance pipe)
};

// Claims `name` for an endpoint (a second server gets NameTaken from here on)
// that clients find only after its open_to_clients. Windows: a named pipe
// is open to clients from its creation, so there it is open at once.
support::Result<std::unique_ptr<PipeEndpoint>, collector_pipe::PipeError> claim_pipe(std::string_view name,
                                                                                     PipeDirection direction);

// Creates the endpoint for `name`, open to clients.
inline support::Result<std::unique_ptr<PipeEndpoint>, collector_pipe::PipeError> create_pipe(std::string_view name,
                                                                                             PipeDirection direction) {
    auto endpoint = claim_pipe(name, direction);
    if (!endpoint) return endpoint;
    if (auto opened = (*endpoint)->open_to_clients(); !opened) return support::err(std::move(opened.error()));
    return endpoint;
}
// The same with `inbound` for ToServer, else ToClient.
inline support::Result<std::unique_ptr<PipeEndpoint>, collector_pipe::PipeError> create_pipe(std::string_view name,
                                                                                             bool inbound) {
    return create_pipe(name, inbound ? PipeDirection::ToServer : PipeDirection::ToClient);
}

// Gives back every name this process serves (Linux: removes its sockets and
// lock files and releases the locks) while the server threads may still run;
// for the end of the run. Nothing to do on Windows, where a pipe goes with its
// last handle.
void release_pipe_names();

// Makes writes to a closed pipe an error instead of a signal (Linux); no-op on Windows.
void ignore_broken_pipe_signal();

}  // namespace collector_pipe
