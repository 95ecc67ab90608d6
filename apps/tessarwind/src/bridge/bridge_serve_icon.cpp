/*
 * Maps an icon request path to a file under the program's folder and answers with its bytes as
 * WebP, or with an empty 404. serve_icon drops the query, then icon_file picks the skill or
 * map-tile form by prefix and checks each piece. between cuts out the text between a prefix and a
 * suffix. A map path's world must be a key of the spawn catalog, and the file path is built from
 * the catalog's own key rather than from the request's text.
 */
#include "bridge/bridge_serve_icon.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "bridge/bridge_files.hpp"
#include "varo_model/catalog_spawns.hpp"

namespace tessarwind::bridge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSkillsPrefix = "/skills/";
constexpr std::string_view kMapsPrefix = "/mapas/";
constexpr std::string_view kSuffix = ".webp";

// True when `s` has min_len to max_len characters and all are ASCII digits; an empty `s` fails
// whenever min_len is at least 1.
bool ascii_digits(std::string_view s, std::size_t min_len, std::size_t max_len) {
    return s.size() >= min_len && s.size() <= max_len &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text between `prefix` and `suffix`, when `path` is at least as long as
// both together and carries both.
std::optional<std::string_view> between(std::string_view path, std::string_view prefix, std::string_view suffix) {
    // Without this check, a path where prefix and suffix overlap would make the substr length
    // below wrap around.
    if (path.size() < prefix.size() + suffix.size()) return std::nullopt;
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

std::optional<fs::path> icon_file(const fs::path& base, std::string_view path) {
    if (path.starts_with(kSkillsPrefix)) {
        auto id = between(path, kSkillsPrefix, kSuffix);
        if (!id || !ascii_digits(*id, 1, 9)) return std::nullopt;
        return base / "icones" / "skills" / (std::string(*id) + std::string(kSuffix));
    }
    if (path.starts_with(kMapsPrefix)) {
        if (path.size() < 12) return std::nullopt;
        auto middle = between(path, kMapsPrefix, kSuffix);
        if (!middle) return std::nullopt;
        std::array<std::string_view, 4> pieces;
        std::size_t count = 0;
        // Splits at each slash into at most four pieces; a fifth piece returns nothing, so
        // "w/1/2/3/4" is refused while "w/1/2/3" gives four.
        for (std::string_view rest = *middle;;) {
            const auto slash = rest.find('/');
            if (count == pieces.size()) return std::nullopt;
            pieces[count++] = rest.substr(0, slash);
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (count != 4) return std::nullopt;
        for (std::size_t i = 1; i < 4; ++i)
            if (!ascii_digits(pieces[i], 1, 3)) return std::nullopt;
        // Only a world the catalog knows is accepted, and the path then uses the catalog's key.
        const model::MapWorld* world = model::world_by_key(model::spawn_catalog(), pieces[0]);
        if (!world) return std::nullopt;
        return map_tile_path(base, world->key, pieces[1], pieces[2], pieces[3]);
    }
    return std::nullopt;
}

}  // namespace

fs::path map_tile_path(const fs::path& base, std::string_view world, std::string_view z, std::string_view x,
                       std::string_view y) {
    return base / "mapas" / fs::path(std::string(world)) / fs::path(std::string(z)) / fs::path(std::string(x)) /
           (std::string(y) + std::string(kSuffix));
}

HttpResponse serve_icon(const std::optional<fs::path>& base, std::string_view uri) {
    // find gives npos when there is no '?', and substr then keeps the whole uri.
    std::string_view path = uri.substr(0, uri.find('?'));
    if (path.empty()) path = "/";
    if (!base) return empty_response(404);
    const auto file = icon_file(*base, path);
    if (!file) return empty_response(404);
    auto body = read_small_file(*file, kMaxIconFile);
    if (!body) return empty_response(404);
    HttpResponse r;
    r.status = 200;
    r.headers = {{"Content-Type", "image/webp"}};
    r.body = std::move(*body);
    return r;
}

}  // namespace tessarwind::bridge
