// The HTTP request-head reader and the routing rules over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/bridge_http.hpp"

namespace {

using tessarwind::bridge::HttpRequest;

constexpr std::string_view kHost = "127.0.0.1:20000";
constexpr std::string_view kOrigin = "http://127.0.0.1:20000";
// The page's origin under a development build's page server, which the
// target's rules admit beside the page's own.
constexpr std::string_view kDevOrigin = "http://127.0.0.1:1420";

bool same_ascii_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Every value the request sends under `name` (header names ignore letter case).
std::vector<std::string_view> values(const HttpRequest& req, std::string_view name) {
    std::vector<std::string_view> out;
    for (const auto& h : req.headers)
        if (same_ascii_letters(h.first, name)) out.push_back(h.second);
    return out;
}

// The header is sent once, with this value (a token: letter case ignored).
bool once_as(const HttpRequest& req, std::string_view name, std::string_view token) {
    const auto v = values(req, name);
    return v.size() == 1 && same_ascii_letters(v[0], token);
}

// The request's path: its target before any query.
std::string_view path_of(const HttpRequest& req) {
    return std::string_view(req.target).substr(0, req.target.find('?'));
}

// Sent to Host 127.0.0.1:PORT, exactly once, with no body.
bool to_this_host_without_body(const HttpRequest& req) {
    const auto host = values(req, "Host");
    if (host.size() != 1 || host[0] != kHost) return false;
    if (!values(req, "Transfer-Encoding").empty()) return false;
    for (std::string_view length : values(req, "Content-Length"))
        if (length != "0") return false;
    return true;
}

// The rule of the re-opening path, as the page's documentation states it: a
// new launch code only for a GET of /reabrir (a query allowed) sent to Host
// 127.0.0.1:PORT, with no body and no Origin but the page's own, that is the
// page's own top-level navigation: with fetch metadata, exactly one each of
// Sec-Fetch-Site "same-origin", Sec-Fetch-Mode "navigate" and Sec-Fetch-Dest
// "document"; with none of it, one Referer on the page's own origin.
bool mints_a_code(const HttpRequest& req) {
    if (req.method != "GET") return false;
    if (path_of(req) != "/reabrir") return false;
    if (!to_this_host_without_body(req)) return false;
    const auto origin = values(req, "Origin");
    if (!origin.empty() && (origin.size() != 1 || origin[0] != kOrigin)) return false;

    bool fetch_metadata = false;
    for (std::string_view name : {"Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest", "Sec-Fetch-User"})
        fetch_metadata = fetch_metadata || !values(req, name).empty();
    if (fetch_metadata)
        return once_as(req, "Sec-Fetch-Site", "same-origin") && once_as(req, "Sec-Fetch-Mode", "navigate") &&
               once_as(req, "Sec-Fetch-Dest", "document");
    const auto referer = values(req, "Referer");
    return referer.size() == 1 && referer[0].starts_with(kOrigin) && referer[0].substr(kOrigin.size()).starts_with('/');
}

// Whether the comma-separated list `list` names `token` (letter case
// ignored, blanks around each item).
bool names(std::string_view list, std::string_view token) {
    for (;;) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (same_ascii_letters(item, token)) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

// How many of the request's `name` headers name `token`, and how many there are.
struct Named {
    std::size_t naming = 0, sent = 0;
};
Named named(const HttpRequest& req, std::string_view name, std::string_view token) {
    Named out;
    for (std::string_view v : values(req, name)) {
        ++out.sent;
        if (names(v, token)) ++out.naming;
    }
    return out;
}

// The rule of the page's WebSocket, as the page's documentation states it: an
// upgrade for a GET of /ws (a query allowed) sent to Host 127.0.0.1:PORT,
// with no body, whose one Origin is the page's own or the one a development
// build admits, that asks for one (Upgrade naming "websocket", Connection
// naming "upgrade"), and that no fetch metadata marks as another site's
// (Sec-Fetch-Site "cross-site"). Any other Origin, or none, is another site's
// page or a program that is no page at all.
//
// `Must`: such a request with each of Upgrade and Connection sent once, which
// is how a browser asks; the page's own connection refused leaves it without
// its commands. `May`: the same request with those two sent in several lines,
// of which one names the word, which the bridge may take or refuse. `Never`:
// anything else; an upgrade there hands another site's page the page's
// commands.
enum class Upgrade { Never, May, Must };

Upgrade upgrade_rule(const HttpRequest& req) {
    if (req.method != "GET") return Upgrade::Never;
    if (path_of(req) != "/ws") return Upgrade::Never;
    if (!to_this_host_without_body(req)) return Upgrade::Never;
    const auto origin = values(req, "Origin");
    if (origin.size() != 1 || (origin[0] != kOrigin && origin[0] != kDevOrigin)) return Upgrade::Never;
    for (std::string_view site : values(req, "Sec-Fetch-Site"))
        if (same_ascii_letters(site, "cross-site")) return Upgrade::Never;
    const Named upgrade = named(req, "Upgrade", "websocket"), connection = named(req, "Connection", "upgrade");
    if (upgrade.naming == 0 || connection.naming == 0) return Upgrade::Never;
    return upgrade.sent == 1 && connection.sent == 1 ? Upgrade::Must : Upgrade::May;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarwind::bridge;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t n = request_head_length(bytes);
    if (n > size) __builtin_trap();
    auto req = read_request_head(n ? bytes.substr(0, n) : bytes);
    if (!req) return 0;
    if (req->target.empty() || req->headers.size() > kMaxHeaderCount) __builtin_trap();
    RouteRules rules;
    rules.port = 20000;
    rules.extra_origins = {"http://127.0.0.1:1420"};
    const Route r = route_request(*req, rules);
    // An upgrade where the rule says so, and none where it says never.
    const Upgrade upgrade = upgrade_rule(*req);
    if ((r.kind == RouteKind::WebSocket && upgrade == Upgrade::Never) ||
        (r.kind != RouteKind::WebSocket && upgrade == Upgrade::Must))
        __builtin_trap();
    if (r.kind != RouteKind::Refuse && (!req->header("Host") || *req->header("Host") != kHost)) __builtin_trap();
    // A code exactly when the rule says so: one more request that gets it is
    // a window taken over, one fewer a reloaded page that cannot reconnect.
    if ((r.kind == RouteKind::Reopen) != mints_a_code(*req)) __builtin_trap();
    // Any other request of the re-opening path is answered there, without a
    // code (or refused), never served as a file.
    const bool reopen_path = path_of(*req) == "/reabrir";
    if ((r.kind == RouteKind::NoReopen && !reopen_path) ||
        (reopen_path && r.kind != RouteKind::Reopen && r.kind != RouteKind::NoReopen && r.kind != RouteKind::Refuse))
        __builtin_trap();
    (void)req->keep_alive();
    return 0;
}
