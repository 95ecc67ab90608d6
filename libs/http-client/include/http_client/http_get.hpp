// One blocking HTTP(S) GET, implemented per platform (libcurl on Linux,
// WinHTTP on Windows), in two forms: the whole body into memory, or the body
// handed piece by piece to the caller as it arrives.
//
// Both forms follow redirects; an https request never continues over http.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http_client {

struct GetOptions {
    // Bounds the whole request: connecting, sending, waiting and reading. 0: no bound.
    std::chrono::milliseconds total_timeout{0};
    // Bounds every wait on its own: for the connection, for the response and
    // between two pieces of the body. 0: no bound.
    std::chrono::milliseconds stall_timeout{0};
    // Ask for compressed bodies and decode them; every count and limit then
    // applies to the decoded bytes. Off: no content coding is asked for and
    // the body arrives as sent.
    bool decode_content = false;
    // Extra request header lines, e.g. "Accept: application/octet-stream".
    std::vector<std::string> headers;
    // A PEM file of the only certificate authorities to trust for https.
    // Empty: the system's store. Only the libcurl client takes a file; the
    // WinHTTP client always uses the Windows store and refuses a file.
    std::string trusted_ca_file;
    std::string user_agent = "korvanix";
};

// The final response's status and its Content-Length when that header holds
// plain decimal digits (none when absent or of any other form).
struct ResponseHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;
};

// Callbacks of the streaming form. Both run on the calling thread; returning
// false from either stops the transfer.
struct StreamHandlers {
    // Once per request, when the final response's headers have arrived (for a
    // response outside 2xx possibly only after its body was read and dropped).
    std::function<bool(const ResponseHead&)> on_head;
    // Each piece of the body of a 2xx response, in order. Never called for
    // other statuses: their bodies are dropped.
    std::function<bool(std::string_view)> on_chunk;
};

struct StreamOutcome {
    enum class Kind {
        Complete,  // a response arrived and its body was read to its end
        Stopped,   // a callback returned false
        Failed,    // the transfer failed; `error` says why
    };
    Kind kind = Kind::Failed;
    std::string error;
};

// Streams one GET. A body that ends before its Content-Length fails.
StreamOutcome http_get_stream(const std::string& url, const GetOptions& options, const StreamHandlers& handlers);

struct HttpResponse {
    bool ok = false;     // a response with a status arrived and its body was read whole
    long status = 0;
    std::string body;    // the body of a 2xx response when ok (empty for other statuses), the error text otherwise
};

// The whole body in memory; fails with "resposta maior que {} bytes" once the
// (decoded) body passes `max_bytes`.
HttpResponse http_get(const std::string& url, const GetOptions& options, std::size_t max_bytes);

// The opcode table client's form: compressed responses accepted, `timeout`
// for the whole request.
HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_bytes);

// The value of a Content-Length header when it is one or more ASCII digits
// that fit 64 bits, surrounding spaces and tabs allowed; none otherwise.
std::optional<std::uint64_t> plain_content_length(std::string_view value);

}  // namespace http_client
