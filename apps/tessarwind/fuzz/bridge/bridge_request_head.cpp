// The HTTP request-head reader and the routing rules over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/bridge_http.hpp"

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
    if (r.kind == RouteKind::WebSocket && (req->method != "GET" || !req->header("Origin"))) __builtin_trap();
    if (r.kind != RouteKind::Refuse && (!req->header("Host") || *req->header("Host") != "127.0.0.1:20000"))
        __builtin_trap();
    // A new launch code only for a GET that says where it comes from: fetch
    // metadata, or a Referer where there is none.
    if (r.kind == RouteKind::Reopen &&
        (req->method != "GET" || (!req->header("Sec-Fetch-Site") && !req->header("Referer")) ||
         req->header_count("Sec-Fetch-Site") > 1))
        __builtin_trap();
    (void)req->keep_alive();
    return 0;
}
