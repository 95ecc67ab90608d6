/*
 * Locates the game folder from VARO2_DIR alone or by walking Steam folders, their
 * libraryfolders.vdf libraries and each library's app manifest, and fingerprints the install's pak
 * folder. find_game_install_in drops adjacent duplicate Steam folders and asks
 * read_library_folders about each one in order. It stops at the first install or the first read
 * error; misses from every library build up into NotFound's tried list. Every existence check goes
 * through missed. pak_fingerprint lists one folder level, keeps pak, utoc and ucas names, sorts
 * them by name then size, and hashes the lines with libsodium's SHA-256.
 */
#include "varo_gameenv/game_install.hpp"

#include <sodium.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "support/atomic_file.hpp"
#include "support/hex.hpp"
#include "support/numbers.hpp"
#include "support/path_entry.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"
#include "system_lookup.hpp"

namespace gameenv {
namespace fs = std::filesystem;
using support::err;
using support::Result;

namespace {

// Steam's key-value files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxSteamFile = 16u << 20;

// Nothing when `p` leads to an entry of kind `want`; otherwise `p` as a place
// the game was not reached, with the error of this look, the first open by
// that path (so, on Windows, the code of a junction on the way that the
// system would not cross).
std::optional<Unreached> missed(const fs::path& p, support::EntryKind want) {
    auto kind = support::entry_kind_at(p);
    if (!kind) return Unreached{p, kind.error().code};
    // An entry of the wrong kind reports 0 instead of a system error, which is how callers tell a
    // file in a folder's place from a missing path.
    if (kind.value() != want) return Unreached{p, 0};
    return std::nullopt;
}

// A file look asks for EntryKind::other, so it accepts whatever entry_kind_at reports as other.
constexpr support::EntryKind kFolder = support::EntryKind::folder;
constexpr support::EntryKind kFile = support::EntryKind::other;

GameEnvError io_error(const fs::path& path, support::IoError e) { return {GameEnvError::Io{path, std::move(e)}}; }

// The whole file as UTF-8 text.
Result<std::string, GameEnvError> read_text(const fs::path& path) {
    // read_file caps the size at kMaxSteamFile (16 MiB); its failure becomes an Io error naming
    // this path.
    auto r = support::read_file(path, kMaxSteamFile);
    if (!r) return err(io_error(path, std::move(r).error()));
    // Text that is not valid UTF-8 is also an Io error, so a mangled Steam file ends the whole
    // search instead of being skipped.
    if (!support::is_valid_utf8(r.value())) {
        return err(io_error(path, support::IoError::other("o arquivo não é texto UTF-8 válido")));
    }
    return std::move(r).value();
}

// Building the path from a u8string makes the bytes read as UTF-8 on every platform, not in the
// narrow locale encoding.
fs::path utf8_path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A path's components for comparison: both slashes separate, empty and "."
// components (except a leading one) do not count, a leading separator does.
std::vector<std::string> components(const fs::path& p) {
    // Example: "/a//b/" and "/a/./b" both give {"/", "a", "b"}, while "a/b" gives {"a", "b"};
    // letter case is kept, so "C:" and "c:" differ.
    const std::string s = support::path_text(p);
    std::vector<std::string> out;
    // A leading separator becomes its own "/" component, so absolute and relative paths never
    // compare equal.
    if (!s.empty() && (s[0] == '/' || s[0] == '\\')) out.emplace_back("/");
    std::size_t start = 0;
    // Running to i == s.size() closes the last part. Empty parts from doubled or trailing
    // separators are then dropped.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/' || s[i] == '\\') {
            std::string part = s.substr(start, i - start);
            // "." is kept only when nothing precedes it: "./x" gives {".", "x"}, but "/./x" gives
            // {"/", "x"}.
            if (!part.empty() && !(part == "." && !out.empty())) out.push_back(std::move(part));
            start = i + 1;
        }
    }
    return out;
}

// The part of a file name after its last dot; none for names without a dot,
// names whose only dot leads (".pak") and "..".
std::optional<std::string_view> extension(std::string_view name) {
    if (name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    // Examples: "Game.PAK" gives "PAK", "a.pak.bak" gives "bak", and ".pak" and "nodot" give
    // nothing.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_pak_extension(std::string_view ext) {
    // Extensions with invalid UTF-8 never match, which matters on Linux where raw names pass
    // through unchanged.
    if (!support::is_valid_utf8(ext)) return false;
    auto eq = [&](std::string_view want) {
        // Only ASCII A–Z is folded to lower case before comparing with the lower-case wanted text,
        // so "PAK" and "Ucas" match.
        return ext.size() == want.size() && std::equal(ext.begin(), ext.end(), want.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
               });
    };
    return eq("pak") || eq("utoc") || eq("ucas");
}

// An entry's name as raw text: UTF-8 bytes on Linux; on Windows the UTF-16
// name converted, with invalid UTF-16 replaced by U+FFFD.
std::string raw_name(const fs::path& filename) {
#ifdef _WIN32
    std::string out;
    const std::wstring w = filename.native();
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        // A high surrogate followed by a low one combines into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner, high or low, becomes U+FFFD.
            c = 0xFFFD;
        }
        support::utf8_append(out, c);
    }
    return out;
#else
    // On Linux the name's bytes are returned as they are, valid UTF-8 or not.
    return filename.native();
#endif
}

}  // namespace

GameLookup system_game_lookup() {
    GameLookup lookup;
    // A set but empty VARO2_DIR still counts as set and suppresses the Steam folders.
    lookup.varo2_dir = platform::varo2_dir();
    if (!lookup.varo2_dir) lookup.steam_folders = platform::steam_folders();
    return lookup;
}

Result<GameInstall, GameEnvError> find_game_install() { return find_game_install_in(system_game_lookup()); }

Result<GameInstall, GameEnvError> find_game_install_in(const GameLookup& lookup) {
    if (lookup.varo2_dir) {
        // With VARO2_DIR set, only its Varo2 folder is checked and Steam is never consulted; the
        // install then carries no build id.
        if (auto miss = missed(*lookup.varo2_dir / "Varo2", kFolder)) {
            return err(GameEnvError{GameEnvError::NotFound{{std::move(*miss)}}});
        }
        return GameInstall{*lookup.varo2_dir, std::nullopt};
    }
    GameEnvError::NotFound none;
    // Adjacent folders with equal components are searched once, so a registry value equal to the
    // fixed path after it does not double the tried list.
    for (const auto& steam : drop_repeated_neighbours(lookup.steam_folders)) {
        auto r = read_library_folders(steam, lookup.app_id, &none.tried);
        // Any read error stops the search at once, even when a later Steam folder holds the game.
        if (!r) return err(std::move(r).error());
        if (r.value()) return std::move(*r.value());
    }
    // When no folder holds the game, including an empty folder list, the result is NotFound with
    // every miss gathered in search order.
    return err(GameEnvError{std::move(none)});
}

std::vector<Unreached> unreached_paths(const GameEnvError& e) {
    if (const auto* n = std::get_if<GameEnvError::NotFound>(&e.v)) return n->tried;
    if (const auto* p = std::get_if<GameEnvError::PaksMissing>(&e.v)) return {Unreached{p->path, p->error}};
    // Once NotFound and PaksMissing are ruled out, the variant can only hold Io.
    const auto& io = std::get<GameEnvError::Io>(e.v);
    return {Unreached{io.path, io.error.code}};
}

// Only neighbours are compared: A, B, A keeps all three entries.
std::vector<fs::path> drop_repeated_neighbours(const std::vector<fs::path>& folders) {
    std::vector<fs::path> out;
    std::vector<std::string> last;
    for (const auto& f : folders) {
        auto c = components(f);
        // The !out.empty() guard keeps the first folder even when its components are empty, which
        // would otherwise equal the empty `last`.
        if (!out.empty() && c == last) continue;
        out.push_back(f);
        last = std::move(c);
    }
    return out;
}

Result<std::optional<GameInstall>, GameEnvError> read_library_folders(const fs::path& steam, std::uint32_t app_id,
                                                                      std::vector<Unreached>* tried) {
    // The Steam folder is always its own first library, whether or not libraryfolders.vdf exists.
    std::vector<fs::path> libraries{steam};
    const fs::path vdf = steam / "steamapps" / "libraryfolders.vdf";
    // A missing vdf, or a non-file in its place, is neither an error nor recorded in tried. Only a
    // vdf that cannot be read or is not UTF-8 fails.
    if (!missed(vdf, kFile)) {
        auto text = read_text(vdf);
        if (!text) return err(std::move(text).error());
        // Listed paths are added as written, so a listed path equal to `steam` makes that library
        // searched twice.
        for (auto& v : vdf_values(text.value(), "path")) {
            libraries.push_back(utf8_path(v));
        }
    }
    // For example, app id 2291740 gives appmanifest_2291740.acf.
    const std::string manifest_name = "appmanifest_" + std::to_string(app_id) + ".acf";
    std::vector<Unreached> not_reached;
    for (const auto& lib : libraries) {
        const fs::path manifest = lib / "steamapps" / manifest_name;
        // A missing manifest, or one that is not a file, is recorded as a miss and the next
        // library is tried.
        if (auto miss = missed(manifest, kFile)) {
            not_reached.push_back(std::move(*miss));
            continue;
        }
        // An unreadable or non-UTF-8 manifest aborts the whole search with an Io error naming it.
        auto text = read_text(manifest);
        if (!text) return err(std::move(text).error());
        const auto installdir = vdf_values(text.value(), "installdir");
        // A manifest without installdir is passed over with nothing added to the misses.
        if (installdir.empty()) continue;
        // Only the first installdir counts. The candidate is steamapps/common/<installdir>, and it
        // must contain a Varo2 folder.
        const fs::path candidate = lib / "steamapps" / "common" / utf8_path(installdir.front());
        if (auto miss = missed(candidate / "Varo2", kFolder)) {
            not_reached.push_back(std::move(*miss));
            continue;
        }
        std::optional<std::uint64_t> build;
        // Only the first buildid is used, and only when parse_unsigned accepts it. The tests show
        // "+123" giving 123, while "12a", "-1", "" or a value above UINT64_MAX give no build; none
        // of these fails the lookup.
        const auto ids = vdf_values(text.value(), "buildid");
        if (!ids.empty()) {
            if (auto n = support::parse_unsigned(ids.front()); n.ok()) build = n.value();
        }
        return std::optional<GameInstall>(GameInstall{candidate, build});
    }
    // Misses reach `tried` only when no library held the game; on success or on an error they are
    // discarded.
    if (tried) tried->insert(tried->end(), not_reached.begin(), not_reached.end());
    return std::optional<GameInstall>();
}

std::vector<std::string> vdf_values(std::string_view text, std::string_view key) {
    // The key is matched together with its quotes, so "path" does not match "pathology".
    const std::string needle = "\"" + std::string(key) + "\"";
    std::vector<std::string> out;
    std::size_t start = 0;
    // The `<=` test lets a last line without a newline be read; after a final "\n", one empty line
    // is examined and skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A CRLF ending loses its '\r' before trimming.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        // The quoted key must begin the trimmed line, so a line like x "path" "v" does not count.
        if (line.substr(0, needle.size()) != needle) continue;
        const std::string_view rest = trim(line.substr(needle.size()));
        // The rest must start and end with a quote. A lone quote, a brace or nothing after the key
        // is skipped, while two adjacent quotes give an empty value.
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
        const std::string_view inner = rest.substr(1, rest.size() - 2);
        std::string value;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            value += inner[i];
            // A doubled backslash collapses to one and a single backslash stays: the text
            // D:\\Games\\\\x becomes D:\Games\\x.
            if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '\\') ++i;
        }
        out.push_back(std::move(value));
    }
    return out;
}

Result<GameBuildInfo, GameEnvError> game_build(const GameInstall& install) {
    // The paks are expected at <dir>/Varo2/Content/Paks; a missing Content or Paks folder surfaces
    // as PaksMissing.
    auto fp = pak_fingerprint(install.dir / "Varo2" / "Content" / "Paks");
    if (!fp) return err(std::move(fp).error());
    return GameBuildInfo{install.build, std::move(fp).value()};
}

Result<std::string, GameEnvError> pak_fingerprint(const fs::path& paks) {
    // A missing path keeps its system error, and a file in its place gives 0; both are reported as
    // PaksMissing.
    if (auto miss = missed(paks, kFolder)) return err(GameEnvError{GameEnvError::PaksMissing{paks, miss->error}});
    std::vector<std::pair<std::string, std::uint64_t>> records;
    std::error_code ec;
    // Only the top level is listed, so files in subfolders never count.
    fs::directory_iterator it(paks, ec);
    // An error from opening or advancing the iterator ends the loop and becomes one Io error for
    // the folder.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        const std::string name = raw_name(entry.path().filename());
        const auto ext = extension(name);
        if (!ext || !is_pak_extension(*ext)) continue;
        // The size of the entry itself, as the listing reports it: folders,
        // links and other special entries count as 0.
        std::uint64_t size = 0;
        // symlink_status describes the entry itself, so a link to a large pak counts with size 0.
        const auto st = entry.symlink_status(ec);
        if (ec) break;
        if (fs::is_regular_file(st)) {
            size = entry.file_size(ec);
            if (ec) break;
        }
        // The name passes through support::utf8_repair before it is stored for sorting and
        // hashing.
        records.emplace_back(support::utf8_repair(name), size);
    }
    if (ec) return err(io_error(paks, support::IoError{ec.value(), ec.message()}));
    // Pairs sort by name bytes, then by size, so listing order never matters. Upper-case ASCII
    // sorts first: "Zeta.Ucas" comes before "b.ucas".
    std::sort(records.begin(), records.end());

    // sodium_init runs on every call, and only a negative result counts as failure.
    if (sodium_init() < 0) return err(io_error(paks, support::IoError::other("libsodium não iniciou")));
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (const auto& [name, size] : records) {
        // Each record hashes as one line, for example "Game.PAK\t10\n"; with no records nothing is
        // hashed.
        const std::string line = name + "\t" + std::to_string(size) + "\n";
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    // The 32 digest bytes become 64 hexadecimal digits.
    return support::hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace gameenv
