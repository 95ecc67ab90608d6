/*
 * Builds the whole-body GET on the streaming one: the handlers record the final status and gather
 * the body, and they refuse the piece that would pass the size bound. The outcome becomes an
 * HttpResponse whose body holds the data or the error text.
 */
#include "http_client/http_get.hpp"

#include "support/numbers.hpp"

namespace http_client {

std::optional<std::uint64_t> plain_content_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A digit must come first, so "+5" or "-1" give none, whatever parse_unsigned would accept.
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;  // no sign
    auto n = support::parse_unsigned(value);
    if (!n) return std::nullopt;
    return *n;
}

HttpResponse http_get(const std::string& url, const GetOptions& options, std::size_t max_bytes) {
    HttpResponse out;
    std::string body;
    long status = 0;
    bool too_large = false;
    StreamHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) {
        status = head.status;
        return true;
    };
    handlers.on_chunk = [&](std::string_view piece) {
        // Compares against the room left instead of adding sizes; body never passes max_bytes, so
        // nothing wraps. With max_bytes 10 and 8 held, a 3-byte piece stops.
        if (piece.size() > max_bytes - body.size()) {
            too_large = true;
            return false;
        }
        body.append(piece);
        return true;
    };
    const StreamOutcome r = http_get_stream(url, options, handlers);
    if (too_large) {
        out.body = "resposta maior que " + std::to_string(max_bytes) + " bytes";
    } else if (r.kind != StreamOutcome::Kind::Complete) {
        out.body = r.error;
    } else {
        out.ok = true;
        out.status = status;
        out.body = std::move(body);
    }
    return out;
}

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_bytes) {
    GetOptions options;
    options.total_timeout = timeout;
    options.decode_content = true;
    options.user_agent = "korvanix-collector";
    return http_get(url, options, max_bytes);
}

}  // namespace http_client
