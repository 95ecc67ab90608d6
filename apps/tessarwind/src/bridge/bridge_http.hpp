// HTTP/1.1 for the page's loopback server: the request-head reader, the
// routing rules every request passes, and plain responses.
//
// Only what a web view sends to its own page server is accepted: GET or HEAD,
// a head of at most 8 KiB, no body, Host exactly "127.0.0.1:PORT". The
// WebSocket path "/ws" also needs Origin exactly "http://127.0.0.1:PORT" (or
// one of the extra origins a development build admits). A request another
// site's page makes (Sec-Fetch-Site: cross-site) is refused.
//
// The reopening path "/reabrir" gives a page that was reloaded (its launch
// code spent) a fresh code: it answers a top-level navigation of the page
// itself with the page's address and a new code in its fragment, and any
// other request with the page's address marked "#recusado" (no code). What
// counts as the page's own navigation: Sec-Fetch-Site "same-origin",
// Sec-Fetch-Mode "navigate" and Sec-Fetch-Dest "document"; a web view that
// sends no fetch metadata at all instead needs a Referer of the page's own
// origin. An Origin, when sent, is the page's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace tessarwind::bridge {

inline constexpr std::size_t kMaxRequestHead = 8 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 100;
inline constexpr std::string_view kReopenPath = "/reabrir";
inline constexpr std::string_view kReopenRefused = "#recusado";

struct HttpRequest {
    std::string method;
    std::string target;  // origin form: begins with "/"
    int minor_version = 1;  // HTTP/1.0 or HTTP/1.1
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

    // The first header of that name (letter case ignored), or nullptr.
    const std::string* header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
    // Whether the connection stays open after the answer.
    bool keep_alive() const;
};

// Length of the request head at the start of `data` (through the blank line),
// or 0 while the blank line has not arrived.
std::size_t request_head_length(std::string_view data);

// Reads one request head (request line, header lines, blank line). A refusal
// is the status to answer: 400 (malformed), 431 (over 8 KiB or too many
// headers), 505 (another HTTP version).
support::Result<HttpRequest, int> read_request_head(std::string_view head);

struct RouteRules {
    std::uint16_t port = 0;
    std::vector<std::string> extra_origins;  // beside http://127.0.0.1:PORT
};

enum class RouteKind {
    Refuse,     // answer `status` and close
    WebSocket,  // upgrade to the page's WebSocket
    Icon,       // `target`: the request target after "/icone" (for serve_icon)
    File,       // `target`: the path of a file of the page
    Reopen,     // the page's own navigation to the reopening path: a new launch code
    NoReopen,   // any other request of the reopening path: no code
};

struct Route {
    RouteKind kind = RouteKind::Refuse;
    int status = 0;
    std::string target;
};

Route route_request(const HttpRequest& request, const RouteRules& rules);

struct HttpResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added when written
    std::string body;
    bool close = false;  // close the connection after it
};

// A response with no header but Content-Length: 0.
HttpResponse empty_response(int status);

// The answer of the reopening path: 303 to http://127.0.0.1:PORT/#code=CODE,
// or to the address marked refused when `code` is empty; with the page's
// Cross-Origin-Opener-Policy, so that no opener of another origin keeps its
// hold on the window through the redirect.
HttpResponse reopen_redirect(std::uint16_t port, std::string_view code);

// The headers every answer of the server carries beside its own, whoever
// writes it (the WebSocket handshake's answers too): none may be stored (the
// page's address carries a launch code, and WebKit files what it caches with
// the address), read by a page of another origin
// (Cross-Origin-Resource-Policy), or shown in a frame of any page, the same
// site's on another port included (Content-Security-Policy: frame-ancestors
// 'none'). An answer with a policy of its own (`own_policy`: the page's files,
// whose policy forbids frames as well) gets no second one.
std::vector<std::pair<std::string_view, std::string_view>> every_answer_headers(bool own_policy);

// The response as bytes, with every_answer_headers; a HEAD answer has the
// headers of the GET answer and no body.
std::string serialize_response(const HttpResponse& response, bool head_only);

std::string_view status_text(int status);

}  // namespace tessarwind::bridge
