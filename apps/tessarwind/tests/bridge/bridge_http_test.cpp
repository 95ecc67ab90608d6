/*
 * Tests the bridge's HTTP layer in three parts. read_request_head turns raw bytes into a head or
 * an HTTP status to refuse with. route_request decides from that head and RouteRules whether a
 * request is a page file, an icon, a WebSocket upgrade, a reopening request or a refusal.
 * reopen_redirect, empty_response and serialize_response build the bytes sent back. Requests are
 * built as text by head, with and without, so each case changes one header of a known-good list.
 */
#include <gtest/gtest.h>

#include <span>

#include "bridge/bridge_http.hpp"

namespace tessarwind::bridge {
namespace {

// Builds a complete head with CRLF line ends and the closing blank line. The default single Host
// header is the one the routing rules accept for port 20000.
std::string head(std::string_view request_line, std::vector<std::string> headers = {"Host: 127.0.0.1:20000"}) {
    std::string out = std::string(request_line) + "\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    return out + "\r\n";
}

TEST(RequestHead, FindsTheBlankLine) {
    // Without the blank line the head is incomplete and the length is 0. With it, the length
    // counts through "\r\n\r\n", 16 + 2 = 18 here, leaving the trailing "GET" for a following
    // request.
    EXPECT_EQ(request_head_length("GET / HTTP/1.1\r\nHost: x\r\n"), 0u);
    EXPECT_EQ(request_head_length("GET / HTTP/1.1\r\n\r\nGET"), 18u);
}

TEST(RequestHead, ReadsRequestLineAndHeaders) {
    auto r = read_request_head(head("GET /a/b.js?x=1 HTTP/1.1", {"Host: 127.0.0.1:20000", "X-Thing:   spaced value \t"}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(r->target, "/a/b.js?x=1");
    EXPECT_EQ(r->minor_version, 1);
    ASSERT_EQ(r->headers.size(), 2u);
    // Header names match in any case, and the value loses the spaces and tab around it. keep_alive
    // is true for HTTP/1.1 with no Connection header.
    ASSERT_NE(r->header("x-thing"), nullptr);
    EXPECT_EQ(*r->header("X-THING"), "spaced value");
    EXPECT_TRUE(r->keep_alive());
}

TEST(RequestHead, RefusalsCarryTheirStatus) {
    std::vector<std::string> many;
    for (int i = 0; i < 101; ++i) many.push_back("X-" + std::to_string(i) + ": v");
    const struct {
        const char* what;
        std::string text;
        int status;
    } cases[] = {
        {"no blank line", "GET / HTTP/1.1\r\nHost: a\r\n", 400},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", 400},
        {"two blanks in the request line", head("GET  / HTTP/1.1"), 400},
        {"no version", head("GET /"), 400},
        {"lower-case version", head("GET / http/1.1"), 400},
        {"HTTP/2.0", head("GET / HTTP/2.0"), 505},
        {"HTTP/1.2", head("GET / HTTP/1.2"), 505},
        {"space in the target", head("GET /a b HTTP/1.1"), 400},
        {"control byte in the target", head("GET /a\x01 HTTP/1.1"), 400},
        {"non-ASCII target", head("GET /\xC3\xA1 HTTP/1.1"), 400},
        {"method with a slash", head("GE/T / HTTP/1.1"), 400},
        {"folded header", head("GET / HTTP/1.1", {"Host: a", " continued"}), 400},
        {"header without colon", head("GET / HTTP/1.1", {"Host a"}), 400},
        {"space before the colon", head("GET / HTTP/1.1", {"Host : a"}), 400},
        {"control byte in a value", head("GET / HTTP/1.1", {"Host: a\x7f"}), 400},
        {"carriage return inside a line", head("GET / HTTP/1.1", {"Host: a\rb"}), 400},
        {"101 headers", head("GET / HTTP/1.1", many), 431},
        {"head over 8 KiB", head("GET / HTTP/1.1", {"X: " + std::string(8200, 'a')}), 431},
    };
    // The error is the status itself. Malformed syntax gets 400, a well-formed but unsupported
    // version gets 505, and too many or too long headers get 431.
    for (const auto& c : cases) {
        auto r = read_request_head(c.text);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.status) << c.what;
    }
}

TEST(RequestHead, HeadOfExactlyEightKibIsRead) {
    std::string h = head("GET / HTTP/1.1", {"X: "});
    // Pads the X value with 'a's just before the final "\r\n\r\n", so the head grows to exactly
    // kMaxRequestHead. Together with the 8200-byte case above, this shows the bound is inclusive.
    h.insert(h.size() - 4, kMaxRequestHead - h.size(), 'a');
    ASSERT_EQ(h.size(), kMaxRequestHead);
    EXPECT_TRUE(read_request_head(h));
}

TEST(RequestHead, KeepAliveFollowsVersionAndConnection) {
    // HTTP/1.0 closes unless Connection carries Keep-Alive, in any case. HTTP/1.1 stays open
    // unless one comma-separated Connection token is close. The second case has no Host, which
    // reading accepts; routing refuses a missing Host with 403.
    const struct {
        const char* line;
        std::vector<std::string> headers;
        bool keep_alive;
    } cases[] = {
        {"GET / HTTP/1.0", {"Host: 127.0.0.1:20000"}, false},
        {"GET / HTTP/1.0", {"Connection: Keep-Alive"}, true},
        {"GET / HTTP/1.1", {"Connection: foo, close"}, false},
    };
    for (const auto& c : cases) {
        const auto r = read_request_head(head(c.line, c.headers));
        ASSERT_TRUE(r) << c.line << ": refused with " << r.error();
        EXPECT_EQ(r->keep_alive(), c.keep_alive) << c.line;
    }
}

// Header lists with one more line, or without those that start with `prefix`.
std::vector<std::string> with(std::vector<std::string> base, std::string extra) {
    base.push_back(std::move(extra));
    return base;
}

std::vector<std::string> without(std::vector<std::string> base, std::string_view prefix) {
    // Removes every line starting with prefix, case-sensitively. For example, "Upgrade" removes
    // the Upgrade header but not a Connection line that lists Upgrade.
    std::erase_if(base, [&](const std::string& h) { return h.starts_with(prefix); });
    return base;
}

// One routing expectation. status is 0 for routes that are not refusals.
struct RouteCase {
    const char* what;
    std::string line;
    std::vector<std::string> headers;
    RouteKind kind;
    int status;
    std::string target;  // of a route that is not a refusal
};

void expect_routes(std::span<const RouteCase> cases) {
    // Every case runs against the same rules: the bridge on port 20000 plus one extra origin on
    // port 1420, which the development-origin case accepts as an upgrade's Origin.
    RouteRules rules;
    rules.port = 20000;
    rules.extra_origins = {"http://127.0.0.1:1420"};
    for (const auto& c : cases) {
        const auto read = read_request_head(head(c.line, c.headers));
        // Every case must first pass read_request_head, so the refusals checked here come from
        // routing and not from parsing.
        ASSERT_TRUE(read) << c.what << ": refused with " << read.error();
        const Route r = route_request(*read, rules);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.kind != RouteKind::Refuse) {
            EXPECT_EQ(r.target, c.target) << c.what;
        }
    }
}

TEST(Routing, EveryRequestIsChecked) {
    const std::string host = "Host: 127.0.0.1:20000";
    // A known-good upgrade, which the cases below break one part at a time. It needs an Upgrade
    // header, upgrade among the Connection tokens, and exactly one Origin that is the page's own
    // or an extra one. Localhost, null, foreign or doubled Origins get 403. A missing Upgrade
    // header or upgrade token gets 400, and HEAD cannot upgrade.
    const std::vector<std::string> upgrade = {host, "Upgrade: websocket", "Connection: keep-alive, Upgrade",
                                              "Origin: http://127.0.0.1:20000"};
    const RouteCase cases[] = {
        {"page root", "GET / HTTP/1.1", {host}, RouteKind::File, 0, "/"},
        {"query dropped for files", "GET /assets/a.js?v=3 HTTP/1.1", {host}, RouteKind::File, 0, "/assets/a.js"},
        {"HEAD", "HEAD /index.html HTTP/1.1", {host}, RouteKind::File, 0, "/index.html"},
        {"no Host", "GET / HTTP/1.1", {}, RouteKind::Refuse, 403, ""},
        {"localhost", "GET / HTTP/1.1", {"Host: localhost:20000"}, RouteKind::Refuse, 403, ""},
        {"other port", "GET / HTTP/1.1", {"Host: 127.0.0.1:20001"}, RouteKind::Refuse, 403, ""},
        {"no port", "GET / HTTP/1.1", {"Host: 127.0.0.1"}, RouteKind::Refuse, 403, ""},
        {"two Hosts", "GET / HTTP/1.1", {host, host}, RouteKind::Refuse, 403, ""},
        {"Host with a trailing dot", "GET / HTTP/1.1", {"Host: 127.0.0.1.:20000"}, RouteKind::Refuse, 403, ""},
        {"POST", "POST / HTTP/1.1", {host}, RouteKind::Refuse, 405, ""},
        {"OPTIONS", "OPTIONS / HTTP/1.1", {host}, RouteKind::Refuse, 405, ""},
        {"lower-case get", "get / HTTP/1.1", {host}, RouteKind::Refuse, 405, ""},
        {"a body", "GET / HTTP/1.1", {host, "Content-Length: 5"}, RouteKind::Refuse, 400, ""},
        {"an empty body is none", "GET / HTTP/1.1", {host, "Content-Length: 0"}, RouteKind::File, 0, "/"},
        {"chunked body", "GET / HTTP/1.1", {host, "Transfer-Encoding: chunked"}, RouteKind::Refuse, 400, ""},
        {"absolute form", "GET http://127.0.0.1:20000/ HTTP/1.1", {host}, RouteKind::Refuse, 400, ""},
        {"asterisk form", "GET * HTTP/1.1", {host}, RouteKind::Refuse, 400, ""},
        {"icon", "GET /icone/skills/1.webp?v=2 HTTP/1.1", {host}, RouteKind::Icon, 0, "/skills/1.webp?v=2"},
        {"icon root", "GET /icone HTTP/1.1", {host}, RouteKind::Icon, 0, ""},
        {"icon for another site's page", "GET /icone/skills/1.webp HTTP/1.1", {host, "Sec-Fetch-Site: cross-site"},
         RouteKind::Refuse, 403, ""},
        {"page file for another site's page", "GET / HTTP/1.1", {host, "sec-fetch-site: Cross-Site"}, RouteKind::Refuse,
         403, ""},
        {"icon for the page itself", "GET /icone/skills/1.webp HTTP/1.1", {host, "Sec-Fetch-Site: same-origin"},
         RouteKind::Icon, 0, "/skills/1.webp"},
        {"typed address", "GET / HTTP/1.1", {host, "Sec-Fetch-Site: none"}, RouteKind::File, 0, "/"},
        {"icon root with a query", "GET /icone?x HTTP/1.1", {host}, RouteKind::Icon, 0, "?x"},
        {"not the icon path", "GET /iconex/1.webp HTTP/1.1", {host}, RouteKind::File, 0, "/iconex/1.webp"},
        {"upgrade", "GET /ws HTTP/1.1", upgrade, RouteKind::WebSocket, 0, "/ws"},
        {"development origin", "GET /ws HTTP/1.1",
         with(without(upgrade, "Origin"), "Origin: http://127.0.0.1:1420"), RouteKind::WebSocket, 0, "/ws"},
        {"no Origin", "GET /ws HTTP/1.1", without(upgrade, "Origin"), RouteKind::Refuse, 403, ""},
        {"other Origin", "GET /ws HTTP/1.1", with(without(upgrade, "Origin"), "Origin: http://evil.example"),
         RouteKind::Refuse, 403, ""},
        {"localhost Origin", "GET /ws HTTP/1.1", with(without(upgrade, "Origin"), "Origin: http://localhost:20000"),
         RouteKind::Refuse, 403, ""},
        {"null Origin", "GET /ws HTTP/1.1", with(without(upgrade, "Origin"), "Origin: null"), RouteKind::Refuse, 403, ""},
        {"two Origins", "GET /ws HTTP/1.1", with(upgrade, "Origin: http://127.0.0.1:20000"), RouteKind::Refuse, 403, ""},
        {"upgrade on a wrong Host", "GET /ws HTTP/1.1", with(without(upgrade, "Host"), "Host: 127.0.0.1:1"),
         RouteKind::Refuse, 403, ""},
        {"no Upgrade header", "GET /ws HTTP/1.1", without(upgrade, "Upgrade"), RouteKind::Refuse, 400, ""},
        {"Connection without upgrade", "GET /ws HTTP/1.1",
         with(without(upgrade, "Connection"), "Connection: keep-alive"), RouteKind::Refuse, 400, ""},
        {"HEAD upgrade", "HEAD /ws HTTP/1.1", upgrade, RouteKind::Refuse, 400, ""},
    };
    expect_routes(cases);
}

// A reopening request gets Reopen only when it is the page's own top-level navigation. That means
// Sec-Fetch-Site same-origin, mode navigate and destination document, in any case, optionally with
// a user mark, whatever the query. Requests that are allowed but fail this test get NoReopen, not
// a refusal. Only a cross-site mark, a wrong Host or a wrong method is refused.
TEST(Routing, OnlyThePagesOwnNavigationGetsANewLaunchCode) {
    const std::string host = "Host: 127.0.0.1:20000";
    const std::string get = "GET /reabrir HTTP/1.1";
    const std::vector<std::string> navigate = {host, "Sec-Fetch-Site: same-origin", "Sec-Fetch-Mode: navigate",
                                               "Sec-Fetch-Dest: document", "Referer: http://127.0.0.1:20000/"};
    // `base` with the line of that header replaced by `line`.
    const auto set = [](std::vector<std::string> base, std::string_view name, std::string line) {
        return with(without(std::move(base), name), std::move(line));
    };
    // Leaves only Host and the Referer, as a web view without fetch metadata sends. In that form
    // the Referer alone decides.
    const auto no_metadata = without(without(without(navigate, "Sec-Fetch-Site"), "Sec-Fetch-Mode"), "Sec-Fetch-Dest");
    const RouteCase cases[] = {
        {"the page reloaded navigates itself there", get, navigate, RouteKind::Reopen, 0, ""},
        {"with a user's activation", get, set(navigate, "Sec-Fetch-User", "Sec-Fetch-User: ?1"),
         RouteKind::Reopen, 0, ""},
        {"a query changes nothing", "GET /reabrir?x=1 HTTP/1.1", navigate, RouteKind::Reopen, 0, ""},
        {"metadata in capitals", get,
         {host, "sec-fetch-site: Same-Origin", "SEC-FETCH-MODE: Navigate", "Sec-Fetch-Dest: DOCUMENT"}, RouteKind::Reopen,
         0, ""},
        {"a web view without metadata: the page's own Referer", get, no_metadata, RouteKind::Reopen, 0, ""},
        {"its own Origin besides", get, set(navigate, "Origin", "Origin: http://127.0.0.1:20000"),
         RouteKind::Reopen, 0, ""},
        {"another site's page", get, set(navigate, "Sec-Fetch-Site", "Sec-Fetch-Site: cross-site"),
         RouteKind::Refuse, 403, ""},
        {"a page of the same site (another port)", get,
         set(navigate, "Sec-Fetch-Site", "Sec-Fetch-Site: same-site"), RouteKind::NoReopen, 0, ""},
        {"typed into the address bar", get, set(navigate, "Sec-Fetch-Site", "Sec-Fetch-Site: none"),
         RouteKind::NoReopen, 0, ""},
        {"a fetch", get,
         set(set(navigate, "Sec-Fetch-Mode", "Sec-Fetch-Mode: cors"), "Sec-Fetch-Dest", "Sec-Fetch-Dest: empty"),
         RouteKind::NoReopen, 0, ""},
        {"an image or no-cors fetch", get,
         set(set(navigate, "Sec-Fetch-Mode", "Sec-Fetch-Mode: no-cors"), "Sec-Fetch-Dest", "Sec-Fetch-Dest: image"),
         RouteKind::NoReopen, 0, ""},
        {"a frame's navigation", get, set(navigate, "Sec-Fetch-Dest", "Sec-Fetch-Dest: iframe"),
         RouteKind::NoReopen, 0, ""},
        {"metadata without its destination", get, without(navigate, "Sec-Fetch-Dest"),
         RouteKind::NoReopen, 0, ""},
        {"the site given twice", get, with(navigate, "Sec-Fetch-Site: same-origin"), RouteKind::NoReopen,
         0, ""},
        {"a second site of another page", get, with(navigate, "Sec-Fetch-Site: cross-site"),
         RouteKind::Refuse, 403, ""},
        {"two Referers", get, with(no_metadata, "Referer: http://127.0.0.1:20000/"), RouteKind::NoReopen,
         0, ""},
        {"a lone user mark stands for metadata", get, set(no_metadata, "Sec-Fetch-User", "Sec-Fetch-User: ?1"),
         RouteKind::NoReopen, 0, ""},
        {"no metadata and no Referer", get, without(no_metadata, "Referer"), RouteKind::NoReopen, 0, ""},
        {"no metadata, another site's Referer", get,
         set(no_metadata, "Referer", "Referer: http://evil.example/"), RouteKind::NoReopen, 0, ""},
        {"no metadata, a Referer of another port", get,
         set(no_metadata, "Referer", "Referer: http://127.0.0.1:200001/"), RouteKind::NoReopen, 0, ""},
        {"no metadata, a Referer that only starts alike", get,
         set(no_metadata, "Referer", "Referer: http://127.0.0.1:20000.evil.example/"), RouteKind::NoReopen, 0, ""},
        {"no metadata, the origin alone", get, set(no_metadata, "Referer", "Referer: http://127.0.0.1:20000"),
         RouteKind::NoReopen, 0, ""},
        {"another Origin", get, set(navigate, "Origin", "Origin: http://evil.example"), RouteKind::NoReopen,
         0, ""},
        {"a null Origin", get, set(navigate, "Origin", "Origin: null"), RouteKind::NoReopen, 0, ""},
        {"HEAD", "HEAD /reabrir HTTP/1.1", navigate, RouteKind::NoReopen, 0, ""},
        {"a wrong Host", get, set(navigate, "Host", "Host: localhost:20000"), RouteKind::Refuse, 403, ""},
        {"another port's Host", get, set(navigate, "Host", "Host: 127.0.0.1:20001"), RouteKind::Refuse,
         403, ""},
        {"POST", "POST /reabrir HTTP/1.1", navigate, RouteKind::Refuse, 405, ""},
        {"not the path", "GET /reabrir/x HTTP/1.1", navigate, RouteKind::File, 0, "/reabrir/x"},
    };
    expect_routes(cases);
}

TEST(Responses, TheReopeningAnswerSendsThePageToItsAddress) {
    const std::string code(64, 'c');
    // The code travels in the Location fragment after "#code=", and an empty code sends the page
    // to "#recusado" instead. Both answers are 303 with a same-origin opener policy.
    const HttpResponse granted = reopen_redirect(20000, code);
    EXPECT_EQ(granted.status, 303);
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(granted.headers, (std::vector<Header>{Header("Location", "http://127.0.0.1:20000/#code=" + code),
                                                   Header("Cross-Origin-Opener-Policy", "same-origin")}));
    // serialize_response appends fixed headers after the response's own: Cache-Control no-store, a
    // same-origin resource policy, frame-ancestors 'none', and last Content-Length.
    EXPECT_EQ(serialize_response(reopen_redirect(20000, {}), false),
              "HTTP/1.1 303 See Other\r\nLocation: http://127.0.0.1:20000/#recusado\r\n"
              "Cross-Origin-Opener-Policy: same-origin\r\nCache-Control: no-store\r\n"
              "Cross-Origin-Resource-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"
              "Content-Length: 0\r\n\r\n");
}

TEST(Responses, EmptyResponsesCarryOnlyTheirLengthAndPolicies) {
    EXPECT_EQ(serialize_response(empty_response(404), false),
              "HTTP/1.1 404 Not Found\r\nCache-Control: no-store\r\nCross-Origin-Resource-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors 'none'\r\nContent-Length: 0\r\n\r\n");
    HttpResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", "text/plain"}};
    r.body = "hello";
    EXPECT_EQ(serialize_response(r, false), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nCache-Control: no-store\r\nCross-Origin-Resource-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors 'none'\r\nContent-Length: 5\r\n\r\nhello");
    // With the second argument true, as for HEAD, the body is left out but Content-Length still
    // counts its 5 bytes.
    EXPECT_EQ(serialize_response(r, true), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nCache-Control: no-store\r\nCross-Origin-Resource-Policy: same-origin\r\nContent-Security-Policy: frame-ancestors 'none'\r\nContent-Length: 5\r\n\r\n");
}

}  // namespace
}  // namespace tessarwind::bridge
