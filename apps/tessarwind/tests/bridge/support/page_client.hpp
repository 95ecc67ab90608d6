// Test clients of the page's loopback server: raw HTTP exchanges and a
// WebSocket client that can also send what a browser never would (binary
// frames, oversized messages, no or wrong Origin). Every wait has a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace tessarwind::testing {

using namespace std::chrono_literals;

// The default deadline of every wait: far longer than any answer takes even
// on a loaded machine, so it only ends a wait for a server that never answers.
inline constexpr std::chrono::milliseconds kNoAnswer = 60s;

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (letter case ignored), or nullptr.
    const std::string* header(std::string_view name) const;
};

// "GET {target} HTTP/1.1" with Host 127.0.0.1:{port} and the extra header
// lines (each "Name: value"), ending in the blank line.
std::string http_request(std::uint16_t port, std::string_view target, std::vector<std::string> extra = {},
                         std::string_view method = "GET");

// Sends `request` as it is on a new connection and reads one response. A HEAD
// request's reply carries no body (`head`).
support::Result<HttpReply, std::string> http_exchange(std::uint16_t port, std::string_view request, bool head = false,
                                                      std::chrono::milliseconds timeout = kNoAnswer);

// A plain connection that sends what the test says when it says it: a
// request head one line at a time, or nothing at all.
class RawConnection {
public:
    static support::Result<std::unique_ptr<RawConnection>, std::string> open(std::uint16_t port);
    ~RawConnection();

    support::Result<void, std::string> send(std::string_view bytes);

    enum class Seen { Bytes, Closed, Reset, Nothing };
    // Waits up to `timeout` for the server: the bytes it sent (appended to
    // `got`), its close of the connection (Reset: closed with a reset), or
    // nothing.
    Seen wait(std::chrono::milliseconds timeout, std::string* got = nullptr);

    struct Impl;

private:
    explicit RawConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// For test failures.
inline void PrintTo(RawConnection::Seen seen, std::ostream* os) {
    *os << (seen == RawConnection::Seen::Bytes    ? "bytes"
            : seen == RawConnection::Seen::Closed ? "closed"
            : seen == RawConnection::Seen::Reset  ? "reset"
                                                  : "nothing");
}

// Many plain connections that send nothing, as a flood of another user's
// would: one descriptor each, all on one thread.
class ConnectionFlood {
public:
    // Opens `count` connections, each connected before the next is opened.
    static support::Result<std::unique_ptr<ConnectionFlood>, std::string> open(std::uint16_t port, std::size_t count);
    ~ConnectionFlood();

    // How the server ended them.
    struct Ends {
        std::size_t reset = 0, closed = 0, answered = 0, open = 0;  // open: not ended within the wait
    };
    // Waits until the server has ended every one, or `timeout` has passed.
    Ends wait_ended(std::chrono::milliseconds timeout = kNoAnswer);

    struct Impl;

private:
    explicit ConnectionFlood(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct WsMessage {
    enum Kind { Text, Binary, Close } kind = Text;
    std::string payload;          // Text, Binary
    std::uint16_t close_code = 0; // Close (1005 when the frame carried none)
    std::string close_reason;     // Close
};

struct UpgradeOptions {
    std::optional<std::string> host;    // default 127.0.0.1:PORT; nullopt leaves it
    std::optional<std::string> origin;  // default http://127.0.0.1:PORT
    bool send_host = true;
    bool send_origin = true;
    std::string path = "/ws";
};

// The text of a message or an answer, or the reason none came in its
// place: a check of it then fails with that reason, and the test goes on.
std::string text_or_reason(const support::Result<std::string, std::string>& r);

class PageClient {
public:
    // Connects and asks for the upgrade. On a refused upgrade the client
    // holds the HTTP status (handshake_status() != 101) and nothing else works.
    static support::Result<std::unique_ptr<PageClient>, std::string> connect(std::uint16_t port,
                                                                             UpgradeOptions options = {});
    ~PageClient();

    int handshake_status() const;

    support::Result<void, std::string> send_text(std::string_view text);
    support::Result<void, std::string> send_binary(std::string_view bytes);

    // The next whole message; a close frame is answered and returned.
    support::Result<WsMessage, std::string> receive(std::chrono::milliseconds timeout = kNoAnswer);
    // The close frame the server sends next, skipping other messages.
    support::Result<WsMessage, std::string> wait_close(std::chrono::milliseconds timeout = kNoAnswer);

    // Sends the token message and waits for the ready message (its text).
    support::Result<std::string, std::string> authenticate(std::string_view token);
    // Sends the launch code message and waits for the token message and the
    // ready message after it.
    struct Exchanged {
        std::string token;  // as the token message gave it
        std::string ready;  // the ready message's text
    };
    support::Result<Exchanged, std::string> exchange(std::string_view code);

    // Sends {"id":n,"cmd":cmd,"args":args_json} (or {"id":n,"window":op}) and
    // waits for the answer with that id; other messages that arrive meanwhile
    // are kept for next_push().
    support::Result<std::string, std::string> call(std::string_view cmd, std::string_view args_json = "{}");
    support::Result<std::string, std::string> window(std::string_view op);
    // The next channel or event message (kept or new).
    support::Result<std::string, std::string> next_push(std::chrono::milliseconds timeout = kNoAnswer);

    struct Impl;

private:
    explicit PageClient(std::unique_ptr<Impl> impl);
    support::Result<std::string, std::string> request(std::uint32_t id, std::string text);
    std::unique_ptr<Impl> impl_;
    std::uint32_t next_id_ = 1;
    std::deque<std::string> pushes_;
};

}  // namespace tessarwind::testing
