/*
 * Serves the page's static files from a web root. serve_page_file checks the request path's
 * characters and extension, picks the media type with page_file_type, and reads the file whole
 * through read_small_file, limited to kMaxPageFile. It then attaches the policy from
 * content_security_policy, built with the port the WebSocket uses. Any refusal along the way,
 * including a missing, unreadable or oversized file, becomes the same empty 404.
 */
#include "bridge/bridge_files.hpp"

#include <algorithm>
#include <system_error>

#include "support/file.hpp"

namespace tessarwind::bridge {

namespace fs = std::filesystem;

std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t cap) {
    std::error_code ec;
    // Directories, sockets and missing paths are refused before anything is opened; an error from
    // the status query also counts as a refusal.
    if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > cap) return std::nullopt;
    auto file = support::File::open_regular(path);  // swapped for a FIFO since the check: refused
    if (!file) return std::nullopt;
    // The file may grow between the size check and the read: never hold more
    // than the cap.
    std::string out;
    // The size seen above is only a reservation hint; the loop below, not this figure, enforces
    // the cap.
    out.reserve(static_cast<std::size_t>(size));
    std::uint8_t buf[16384];
    for (;;) {
        auto n = file->read(buf, sizeof buf);
        // A failed read drops everything gathered so far; a zero-byte read is end of file and
        // returns what was read.
        if (!n) return std::nullopt;
        if (*n == 0) return out;
        // Example: with cap 100 and 90 bytes held, a read of 16 more makes 106, and the whole read
        // fails instead of returning a truncated file.
        if (out.size() + *n > cap) return std::nullopt;
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
}

std::string content_security_policy(std::uint16_t port) {
    return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
           "connect-src 'self' ws://127.0.0.1:" +
           std::to_string(port) + "; frame-ancestors 'none'";
}

std::string_view page_file_type(std::string_view file_name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The extension runs from the last dot and matches case-sensitively: "app.min.js" gives ".js",
    // while "a.JS" and a name without a dot give an empty type.
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const auto ext = file_name.substr(dot);
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return {};
}

HttpResponse serve_page_file(const fs::path& web_root, std::string_view path, std::uint16_t port) {
    if (path == "/") path = "/index.html";
    if (path.size() < 2 || path.front() != '/') return empty_response(404);
    path.remove_prefix(1);
    // Once the leading slash is gone, the path cannot start with '/' (that would have been "//"),
    // so the join with web_root below appends to the root instead of replacing it.
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '/' || c == '-';
    });
    if (!plain || path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos ||
        path.back() == '/')
        return empty_response(404);
    // For a name without '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // file name.
    const auto type = page_file_type(path.substr(path.rfind('/') + 1));
    if (type.empty()) return empty_response(404);

    auto body = read_small_file(web_root / fs::path(std::string(path)), kMaxPageFile);
    if (!body) return empty_response(404);
    HttpResponse r;
    r.status = 200;
    r.headers = {
        {"Content-Type", std::string(type)},
        {"Content-Security-Policy", content_security_policy(port)},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"X-Content-Type-Options", "nosniff"},
    };
    r.body = std::move(*body);
    return r;
}

}  // namespace tessarwind::bridge
