// Where the opcode table of a game build comes from: the table server (signed
// download), the verified cache, the tables shipped beside the programs, or a
// table of another build.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/folder.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"
#include "varo_protocol/table.hpp"
#include "varo_protocol/table_error.hpp"
#include "varo_protocol/table_fetcher.hpp"
#include "varo_protocol/table_file.hpp"

namespace protocol {

struct Ed25519PublicKey {
    std::array<unsigned char, 32> bytes{};
};

struct TableSourceError {
    struct PublicKey {
        std::string reason;
    };
    struct Signature {
        std::string name;
    };
    struct Table {
        std::string name;
        TableError error;
    };
    struct WrongTable {
        std::string name;
        TableRegion declared_region;
        std::uint64_t declared_build;
        TableRegion expected_region;
        std::uint64_t expected_build;
    };
    struct Rollback {
        std::string name;
        std::uint64_t version;
        std::uint64_t cached_version;
    };
    struct Republished {
        std::string name;
        std::uint64_t version;
    };
    struct Cache {
        std::string path;
        support::IoError error;
    };
    struct NoTable {
        TableRegion region;
    };

    using Variant = std::variant<PublicKey, Signature, Table, WrongTable, Rollback, Republished, Cache, NoTable>;
    Variant v;

    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    TableSourceError(V&& variant) : v(std::forward<V>(variant)) {}

    template <class V>
    const V* as() const { return std::get_if<V>(&v); }

    std::string display() const;
};

struct TableOrigin {
    struct Downloaded {};
    struct Cache {
        std::string reason;
    };
    struct Installation {
        std::string reason;
    };
    struct OtherBuild {
        std::string reason;
        std::uint64_t requested;
        std::uint64_t used;
    };
    struct DownloadedUncached {
        std::string reason;
    };

    using Variant = std::variant<Downloaded, Cache, Installation, OtherBuild, DownloadedUncached>;
    Variant v;

    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    TableOrigin(V&& variant) : v(std::forward<V>(variant)) {}

    template <class V>
    const V* as() const { return std::get_if<V>(&v); }
};

struct ResolvedTable {
    OpcodeTable table;
    TableOrigin origin;
};

struct TableSource {
    std::filesystem::path cache_folder;                  // "tabelas" in the collector's data folder
    // The cache folder of one region ("<cache folder>/<region>") that the
    // caller holds open: that region's cache files are read and written
    // through it, relative to the open folder, never by their paths. Any
    // other region's, or every region's without one, by its path (the folder
    // made when missing).
    struct OpenCache {
        TableRegion region;
        const support::Folder* folder = nullptr;
    };
    std::optional<OpenCache> open_cache;
    std::optional<std::filesystem::path> shipped_folder; // tables shipped beside the programs
    std::unique_ptr<TableFetcher> fetcher;
    Ed25519PublicKey public_key;
};

// "global/12345.json": built from the region's own text and the build number only.
std::string table_name(TableRegion region, std::uint64_t build);

// <cache folder>/<region>/<build>.cache
std::filesystem::path cache_file_path(const TableSource& source, TableRegion region, std::uint64_t build);

// Hexadecimal text (white space around it ignored) of a valid Ed25519 point.
support::Result<Ed25519PublicKey, TableSourceError> parse_public_key(std::string_view text);

// Verifies the detached signature over the JSON bytes exactly as received,
// then reads and validates the table.
support::Result<OpcodeTable, TableSourceError> parse_table(const Ed25519PublicKey& key, std::string_view name,
                                                           std::string_view json, std::string_view signature_text);

struct CachedTable {
    OpcodeTable table;
    std::string json;
};

// The verified cached table of a region and build, or nothing when the cache
// file is missing, unreadable, unverified or for another table.
std::optional<CachedTable> load_cached_table(const TableSource& source, TableRegion region, std::uint64_t build);

// The shipped table of a region and build (shipped tables are not signed).
std::optional<OpcodeTable> load_installed_table(const TableSource& source, TableRegion region, std::uint64_t build);

// Build numbers of the entries "<build><suffix>" of the open folder, listed
// through it (never by its path), in folder order; empty when it cannot be
// listed.
std::vector<std::uint64_t> list_builds(const support::Folder& folder, std::string_view suffix);
// The same for the folder that `folder` leads to now (the shipped tables, a
// cache folder nobody holds open).
std::vector<std::uint64_t> list_builds(const std::filesystem::path& folder, std::string_view suffix);

// Writes a verified table to the cache, replacing the file atomically.
support::Result<void, TableSourceError> write_cache(const TableSource& source, TableRegion region,
                                                    std::uint64_t build, std::string_view signature_text,
                                                    std::string_view json);

// The table to use when no download is: the cache, the shipped table, then
// another build (the highest at or below the requested build, else the
// highest above it).
support::Result<ResolvedTable, TableSourceError> fallback_table(const TableSource& source,
                                                                std::optional<CachedTable> cached,
                                                                TableRegion region, std::uint64_t build,
                                                                std::string reason);

// The table for a region and build. Fails only with TableSourceError::NoTable;
// every other problem becomes the reason of a fallback origin.
support::Result<ResolvedTable, TableSourceError> resolve_table(const TableSource& source, TableRegion region,
                                                               std::uint64_t build);

}  // namespace protocol
