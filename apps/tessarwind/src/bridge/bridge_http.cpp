/*
 * Reads and answers the bridge's plain HTTP/1.x requests. read_request_head parses a head that
 * request_head_length has found complete. route_request then sorts the parsed request into a
 * refusal, the WebSocket upgrade, the reopen path, an icon or a page file. serialize_response
 * writes any HttpResponse together with the headers every answer carries. Header names are
 * compared without letter case throughout, and several checks use header_count so that a repeated
 * header is refused instead of one copy being believed.
 */
#include "bridge/bridge_http.hpp"

#include <algorithm>

namespace tessarwind::bridge {

namespace {

bool is_tchar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // These are the punctuation bytes allowed in methods and field names; any other byte,
    // including ':', blanks and bytes above 0x7F, makes is_token false.
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

// Field values: visible characters, blanks, tabs and bytes above 0x7F.
bool is_field_value(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

// Request targets: visible ASCII only.
bool is_target(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7F;
    });
}

// Case folding is ASCII only: bytes above 0x7F are left unchanged, so iequals never depends on the
// locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value lists `token` (letter case ignored).
bool lists_token(std::string_view value, std::string_view token) {
    // The value is split on commas and blanks and tabs are trimmed around each item, so "Upgrade,
    // Keep-Alive" lists "keep-alive"; when find gives npos, the last item is the rest of the
    // value.
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (iequals(trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Whether the request is a top-level navigation of the page at `origin`
// itself (see the reopening path in the header).
bool own_page_navigation(const HttpRequest& request, const std::string& origin) {
    if (request.method != "GET") return false;
    // An Origin header, when present, must appear once and equal the page's own origin; a missing
    // one is allowed here and is settled by the checks below.
    if (const std::string* o = request.header("Origin"); o && (request.header_count("Origin") != 1 || *o != origin))
        return false;
    const auto one = [&](std::string_view name, std::string_view want) {
        const std::string* v = request.header(name);
        return v && request.header_count(name) == 1 && iequals(*v, want);
    };
    const bool fetch_metadata = request.header("Sec-Fetch-Site") || request.header("Sec-Fetch-Mode") ||
                                request.header("Sec-Fetch-Dest") || request.header("Sec-Fetch-User");
    // Any fetch-metadata header means the browser sends them, so all three must then appear once
    // with navigation values; only a request with none of them falls back to the Referer.
    if (fetch_metadata)
        return one("Sec-Fetch-Site", "same-origin") && one("Sec-Fetch-Mode", "navigate") &&
               one("Sec-Fetch-Dest", "document");
    const std::string* referer = request.header("Referer");
    return referer && request.header_count("Referer") == 1 && referer->size() > origin.size() &&
           referer->starts_with(origin) && (*referer)[origin.size()] == '/';
}

}  // namespace

const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return &v;
    return nullptr;
}

std::size_t HttpRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

bool HttpRequest::keep_alive() const {
    const std::string* c = header("Connection");
    // HTTP/1.0 closes unless keep-alive is listed; HTTP/1.1 stays open unless close is listed.
    if (minor_version == 0) return c && lists_token(*c, "keep-alive");
    return !(c && lists_token(*c, "close"));
}

std::size_t request_head_length(std::string_view data) {
    const auto end = data.find("\r\n\r\n");
    // Zero means the blank line has not arrived yet; otherwise the length includes the four
    // terminating bytes.
    return end == std::string_view::npos ? 0 : end + 4;
}

support::Result<HttpRequest, int> read_request_head(std::string_view head) {
    // Size is checked before shape, so an oversized head gives 431 even when it is also malformed.
    if (head.size() > kMaxRequestHead) return support::err(431);
    if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") return support::err(400);
    // Only two of the four trailing bytes are dropped, so each find below meets a CRLF and
    // remove_prefix(end + 2) never runs past the end.
    head.remove_suffix(2);  // every line, the last included, now ends in CRLF

    HttpRequest req;
    const auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    head.remove_prefix(line_end + 2);

    // Request line: method SP target SP version, single blanks.
    const auto sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return support::err(400);
    const auto sp2 = line.find(' ', sp1 + 1);
    // The line must hold exactly two blanks: a third blank, or a doubled one that leaves an empty
    // part, gives 400.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return support::err(400);
    const auto method = line.substr(0, sp1);
    const auto target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto version = line.substr(sp2 + 1);
    if (!is_token(method) || !is_target(target)) return support::err(400);
    // A well-shaped version other than 1.0 or 1.1, such as "HTTP/2.0", gives 505; anything not
    // shaped like "HTTP/x.y" gives 400.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/") return support::err(400);
    if (version == "HTTP/1.1") {
        req.minor_version = 1;
    } else if (version == "HTTP/1.0") {
        req.minor_version = 0;
    } else {
        return support::err(505);
    }
    req.method = std::string(method);
    req.target = std::string(target);

    while (!head.empty()) {
        const auto end = head.find("\r\n");
        line = head.substr(0, end);
        head.remove_prefix(end + 2);
        if (line.empty() || line.front() == ' ' || line.front() == '\t') return support::err(400);  // folded lines
        // Splitting at CRLF can still leave a lone CR or LF inside a line, as in "A: b\rc"; such a
        // line is refused.
        if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) return support::err(400);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return support::err(400);
        const auto name = line.substr(0, colon);
        const auto value = trim(line.substr(colon + 1));
        if (!is_token(name) || !is_field_value(value)) return support::err(400);
        // The limit is checked before each insertion, so kMaxHeaderCount headers are accepted and
        // one more gives 431.
        if (req.headers.size() == kMaxHeaderCount) return support::err(431);
        req.headers.emplace_back(std::string(name), std::string(value));
    }
    return req;
}

Route route_request(const HttpRequest& request, const RouteRules& rules) {
    const auto refuse = [](int status) { return Route{RouteKind::Refuse, status, {}}; };
    const std::string host = "127.0.0.1:" + std::to_string(rules.port);
    const std::string* h = request.header("Host");
    if (request.header_count("Host") != 1 || *h != host) return refuse(403);
    if (request.method != "GET" && request.method != "HEAD") return refuse(405);
    if (request.header("Transfer-Encoding")) return refuse(400);
    // Every Content-Length copy is checked, so a repeated header with any non-zero value is
    // refused too.
    for (const auto& [k, v] : request.headers)
        if (iequals(k, "Content-Length") && v != "0") return refuse(400);
    // read_request_head leaves the target non-empty, so front() reads a real byte; "*" and
    // absolute-form targets end here with 400.
    if (request.target.front() != '/') return refuse(400);
    // Another site's page (an image it loads needs no permission to read):
    // nothing of ours answers it, not even whether this program runs.
    for (const auto& [k, v] : request.headers)
        if (iequals(k, "Sec-Fetch-Site") && iequals(v, "cross-site")) return refuse(403);

    const std::string_view target = request.target;
    // The query is cut off only for matching; the WebSocket and icon routes still keep it in their
    // result.
    const std::string_view path = target.substr(0, target.find('?'));

    if (path == "/ws") {
        const std::string* upgrade = request.header("Upgrade");
        const std::string* connection = request.header("Connection");
        if (request.method != "GET" || !upgrade || !lists_token(*upgrade, "websocket") || !connection ||
            !lists_token(*connection, "upgrade"))
            return refuse(400);
        const std::string* origin = request.header("Origin");
        if (request.header_count("Origin") != 1) return refuse(403);
        // The origin must be this bridge's own address or one listed in rules.extra_origins,
        // compared exactly as text.
        const bool own = *origin == "http://" + host;
        const bool extra = std::find(rules.extra_origins.begin(), rules.extra_origins.end(), *origin) !=
                           rules.extra_origins.end();
        if (!own && !extra) return refuse(403);
        return Route{RouteKind::WebSocket, 0, std::string(target)};
    }
    if (path == kReopenPath)
        return Route{own_page_navigation(request, "http://" + host) ? RouteKind::Reopen : RouteKind::NoReopen, 0, {}};
    // The route keeps what follows "/icone": "/icone/a.png?v=1" gives "/a.png?v=1", and "/icone"
    // alone gives an empty string.
    if (path == "/icone" || path.starts_with("/icone/")) return Route{RouteKind::Icon, 0, std::string(target.substr(6))};
    return Route{RouteKind::File, 0, std::string(path)};
}

HttpResponse empty_response(int status) {
    HttpResponse r;
    r.status = status;
    return r;
}

HttpResponse reopen_redirect(std::uint16_t port, std::string_view code) {
    HttpResponse r = empty_response(303);
    std::string to = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Without a code, the redirect points to kReopenRefused; a code travels in the fragment, which
    // browsers do not send back to the server in the next request.
    if (code.empty()) {
        to += kReopenRefused;
    } else {
        to += "#code=";
        to += code;
    }
    r.headers.emplace_back("Location", std::move(to));
    r.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    return r;
}

std::string_view status_text(int status) {
    switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Any other status still serializes, with the reason "Unknown".
    default: return "Unknown";
    }
}

std::vector<std::pair<std::string_view, std::string_view>> every_answer_headers(bool own_policy) {
    std::vector<std::pair<std::string_view, std::string_view>> out = {
        {"Cache-Control", "no-store"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    };
    // A response that set its own Content-Security-Policy keeps only that one; every other
    // response gets a policy that forbids framing.
    if (!own_policy) out.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    return out;
}

std::string serialize_response(const HttpResponse& response, bool head_only) {
    std::string out;
    // The 192 bytes are a rough allowance for the status line and headers; the string still grows
    // if more is written.
    out.reserve(192 + (head_only ? 0 : response.body.size()));
    out += "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    out += status_text(response.status);
    out += "\r\n";
    bool own_policy = false;
    const auto line = [&out](std::string_view k, std::string_view v) {
        out += k;
        out += ": ";
        out += v;
        out += "\r\n";
    };
    for (const auto& [k, v] : response.headers) {
        line(k, v);
        own_policy = own_policy || iequals(k, "Content-Security-Policy");
    }
    for (const auto& [k, v] : every_answer_headers(own_policy)) line(k, v);
    // Content-Length gives the body's size even when head_only leaves the body out, which is how
    // an answer to HEAD reports it.
    out += "Content-Length: ";
    out += std::to_string(response.body.size());
    out += "\r\n\r\n";
    if (!head_only) out += response.body;
    return out;
}

}  // namespace tessarwind::bridge
