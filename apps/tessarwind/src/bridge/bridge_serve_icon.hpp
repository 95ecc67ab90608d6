// The icon scheme: skill icons and minimap tiles from the folders "icones" and
// "mapas" beside the program, served to the page under the path /icone.
//
//   /skills/{id}.webp            icones/skills/{id}.webp   id: 1 to 9 ASCII digits
//   /mapas/{w}/{z}/{x}/{y}.webp  mapas/{w}/{z}/{x}/{y}.webp
//                                w: a world key of the spawn catalog, taken as
//                                the catalog writes it; z, x, y: 1 to 3 ASCII digits
//
// The query is ignored; nothing is percent-decoded; the extension is lower
// case. Every refusal, a missing file and a file over 16 MiB are the same
// empty 404.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "bridge/bridge_http.hpp"

namespace tessarwind::bridge {

inline constexpr std::uint64_t kMaxIconFile = 16ull << 20;

// `uri`: the request target below the scheme's root, e.g. "/skills/1.webp?v=2".
// `base`: the program's folder, or nothing when it is unknown (everything is 404).
HttpResponse serve_icon(const std::optional<std::filesystem::path>& base, std::string_view uri);

// base/mapas/world/z/x/y.webp
std::filesystem::path map_tile_path(const std::filesystem::path& base, std::string_view world, std::string_view z,
                                    std::string_view x, std::string_view y);

}  // namespace tessarwind::bridge
