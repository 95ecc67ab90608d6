// Files of the page (the program folder's web/) and the icon scheme's files,
// read whole with a size cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_http.hpp"

namespace tessarwind::bridge {

// Largest page file served; a larger one is 404.
inline constexpr std::uint64_t kMaxPageFile = 32ull << 20;

// The whole content of a regular file of at most `cap` bytes; nothing when
// it is missing, not a regular file, larger, or cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t cap);

// The page's content security policy: the window configuration's policy with
// images from the page itself and data: addresses (skill icons and tiles come
// from the page's own /icone path) and connections to the bridge's WebSocket;
// no page, of any origin, may show it in a frame.
std::string content_security_policy(std::uint16_t port);

// The media type of a page file by its extension, or empty when the file
// kind is not served.
std::string_view page_file_type(std::string_view file_name);

// A file of the page: "/" is index.html; otherwise the path may hold only
// A-Z a-z 0-9 . _ / -, no "..", no empty segment, and a served extension.
// Everything else, missing files included, is an empty 404. A file carries
// the page's content security policy and Cross-Origin-Opener-Policy
// "same-origin": a page of another origin that opened the window loses its
// hold on it when the page loads (it could otherwise send the window back to
// the page's marked history entry, where the page asks for a new code).
HttpResponse serve_page_file(const std::filesystem::path& web_root, std::string_view path, std::uint16_t port);

}  // namespace tessarwind::bridge
