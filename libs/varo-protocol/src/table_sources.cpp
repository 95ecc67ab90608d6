#include "varo_protocol/table_sources.hpp"

#include <algorithm>

#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"
#include "support/numbers.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"
#include "table_sources_internal.hpp"

namespace protocol {

namespace fs = std::filesystem;

namespace {

struct Display {
    std::string operator()(const TableSourceError::PublicKey& e) const { return "chave pública inválida: " + e.reason; }
    std::string operator()(const TableSourceError::Signature& e) const { return "assinatura inválida para " + e.name; }
    std::string operator()(const TableSourceError::Table& e) const { return e.name + ": " + e.error.display(); }
    std::string operator()(const TableSourceError::WrongTable& e) const {
        return e.name + " declara região/build " + region_text(e.declared_region) + "/" +
               std::to_string(e.declared_build) + ", esperado " + region_text(e.expected_region) + "/" +
               std::to_string(e.expected_build);
    }
    std::string operator()(const TableSourceError::Rollback& e) const {
        return e.name + ": versão " + std::to_string(e.version) + " é anterior à " + std::to_string(e.cached_version) +
               " já em cache (rollback recusado)";
    }
    std::string operator()(const TableSourceError::Republished& e) const {
        return e.name + ": versão " + std::to_string(e.version) +
               " já em cache com outro conteúdo (republicar exige versão maior)";
    }
    std::string operator()(const TableSourceError::Cache& e) const {
        return "cache em " + e.path + ": " + e.error.display();
    }
    std::string operator()(const TableSourceError::NoTable& e) const {
        return std::string("nenhuma tabela válida para ") + region_text(e.region) + " (nem remota nem em cache)";
    }
};

bool is_table_for(const OpcodeTable& table, TableRegion region, std::uint64_t build) {
    return table.file().region == region && table.file().build == build;
}

fs::path region_folder(const fs::path& root, TableRegion region) { return root / region_text(region); }

std::string cache_file_name(std::uint64_t build) { return std::to_string(build) + ".cache"; }

// The region's cache folder that the caller holds open, if any.
const support::Folder* open_cache_folder(const TableSource& source, TableRegion region) {
    if (!source.open_cache || source.open_cache->region != region) return nullptr;
    return source.open_cache->folder;
}

}  // namespace

std::string TableSourceError::display() const { return std::visit(Display{}, v); }

std::string table_name(TableRegion region, std::uint64_t build) {
    return std::string(region_text(region)) + "/" + std::to_string(build) + ".json";
}

fs::path cache_file_path(const TableSource& source, TableRegion region, std::uint64_t build) {
    return region_folder(source.cache_folder, region) / cache_file_name(build);
}

std::optional<CachedTable> load_cached_table(const TableSource& source, TableRegion region, std::uint64_t build) {
    // A cache file holds one signature line and at most one table.
    constexpr std::size_t max_bytes = kMaxTableBytes + 1024;
    const support::Folder* folder = open_cache_folder(source, region);
    auto content = folder ? folder->read_file(cache_file_name(build), max_bytes)
                          : support::read_file(cache_file_path(source, region, build), max_bytes);
    if (!content.ok()) return std::nullopt;
    const std::string_view all = *content;
    const auto lf = all.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    const std::string_view signature = all.substr(0, lf);
    const std::string_view json = all.substr(lf + 1);
    auto table = parse_table(source.public_key, table_name(region, build), json, signature);
    if (!table.ok() || !is_table_for(*table, region, build)) return std::nullopt;
    return CachedTable{std::move(table).value(), std::string(json)};
}

std::optional<OpcodeTable> load_installed_table(const TableSource& source, TableRegion region, std::uint64_t build) {
    if (!source.shipped_folder) return std::nullopt;
    auto table = load_table_file(region_folder(*source.shipped_folder, region) / (std::to_string(build) + ".json"));
    if (!table.ok() || !is_table_for(*table, region, build)) return std::nullopt;
    return std::move(table).value();
}

std::vector<std::uint64_t> list_builds(const support::Folder& folder, std::string_view suffix) {
    std::vector<std::uint64_t> builds;
    auto names = folder.list();
    if (!names) return builds;
    for (const std::string& name : *names) {
        if (!support::is_valid_utf8(name) || name.size() < suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        auto build = support::parse_unsigned(std::string_view(name).substr(0, name.size() - suffix.size()));
        if (build.ok()) builds.push_back(*build);
    }
    return builds;
}

std::vector<std::uint64_t> list_builds(const fs::path& folder, std::string_view suffix) {
    auto opened = support::Folder::open(folder);
    if (!opened) return {};
    return list_builds(*opened, suffix);
}

support::Result<void, TableSourceError> write_cache(const TableSource& source, TableRegion region,
                                                    std::uint64_t build, std::string_view signature_text,
                                                    std::string_view json) {
    const fs::path path = cache_file_path(source, region, build);
    auto fail = [&](support::IoError e) {
        return support::err(TableSourceError(TableSourceError::Cache{support::path_text(path), std::move(e)}));
    };
    const support::Folder* folder = open_cache_folder(source, region);
    support::Folder opened;
    if (!folder) {
        auto made = support::open_private_folder(path.parent_path());
        if (!made) return fail(std::move(made).error());
        opened = std::move(made).value();
        folder = &opened;
    }
    // The signature line is stored without ASCII white space around it (a
    // vertical tab is not white space here).
    std::string content(trim_white_space(signature_text, " \t\n\f\r"));
    content.push_back('\n');
    content.append(json);
    const std::string name = cache_file_name(build);
    auto written = folder->replace_file(name, name + ".tmp", content);
    if (!written.ok()) return fail(std::move(written).error());
    return {};
}

support::Result<ResolvedTable, TableSourceError> fallback_table(const TableSource& source,
                                                                std::optional<CachedTable> cached,
                                                                TableRegion region, std::uint64_t build,
                                                                std::string reason) {
    if (cached) return ResolvedTable{std::move(cached->table), TableOrigin::Cache{std::move(reason)}};
    if (auto shipped = load_installed_table(source, region, build)) {
        return ResolvedTable{std::move(*shipped), TableOrigin::Installation{std::move(reason)}};
    }

    // The region's cache folder held open is listed through it: the build
    // numbers choose which of its files is read.
    const support::Folder* cache_folder = open_cache_folder(source, region);
    std::vector<std::uint64_t> builds = cache_folder ? list_builds(*cache_folder, ".cache")
                                                     : list_builds(region_folder(source.cache_folder, region), ".cache");
    if (source.shipped_folder) {
        const auto shipped = list_builds(region_folder(*source.shipped_folder, region), ".json");
        builds.insert(builds.end(), shipped.begin(), shipped.end());
    }
    std::sort(builds.begin(), builds.end());
    builds.erase(std::unique(builds.begin(), builds.end()), builds.end());

    // The highest build at or below the requested one first, then the builds
    // above it from the highest down.
    const auto split = std::upper_bound(builds.begin(), builds.end(), build);
    std::vector<std::uint64_t> order(std::make_reverse_iterator(split), builds.rend());
    order.insert(order.end(), builds.rbegin(), std::make_reverse_iterator(split));

    for (std::uint64_t b : order) {
        auto c = load_cached_table(source, region, b);
        auto s = load_installed_table(source, region, b);
        std::optional<OpcodeTable> pick;
        if (c && s) {
            pick = c->table.file().version >= s->file().version ? std::move(c->table) : std::move(*s);
        } else if (c) {
            pick = std::move(c->table);
        } else if (s) {
            pick = std::move(*s);
        }
        if (pick) return ResolvedTable{std::move(*pick), TableOrigin::OtherBuild{std::move(reason), build, b}};
    }
    return support::err(TableSourceError(TableSourceError::NoTable{region}));
}

support::Result<ResolvedTable, TableSourceError> resolve_table(const TableSource& source, TableRegion region,
                                                               std::uint64_t build) {
    const std::string name = table_name(region, build);
    std::optional<CachedTable> cached = load_cached_table(source, region, build);
    auto fallback = [&](std::string reason) {
        return fallback_table(source, std::move(cached), region, build, std::move(reason));
    };

    FetchResult json = source.fetcher->fetch(name);
    if (json.kind == FetchResult::Kind::Failed) return fallback(std::move(json.text));
    if (json.kind == FetchResult::Kind::NotPublished) return fallback(name + " não publicado");

    FetchResult sig = source.fetcher->fetch(name + ".sig");
    if (sig.kind == FetchResult::Kind::Failed) return fallback(std::move(sig.text));
    if (sig.kind == FetchResult::Kind::NotPublished) {
        return fallback(TableSourceError(TableSourceError::Signature{name}).display());
    }

    auto table = parse_table(source.public_key, name, json.text, sig.text);
    if (!table.ok()) return fallback(table.error().display());
    const TableFile& file = table->file();
    if (!is_table_for(*table, region, build)) {
        return fallback(TableSourceError(TableSourceError::WrongTable{name, file.region, file.build, region, build})
                            .display());
    }
    if (cached) {
        const std::uint64_t cached_version = cached->table.file().version;
        if (file.version < cached_version) {
            return fallback(
                TableSourceError(TableSourceError::Rollback{name, file.version, cached_version}).display());
        }
        if (file.version == cached_version && json.text != cached->json) {
            return fallback(TableSourceError(TableSourceError::Republished{name, file.version}).display());
        }
    }

    auto written = write_cache(source, region, build, sig.text, json.text);
    if (!written.ok()) {
        return ResolvedTable{std::move(table).value(), TableOrigin::DownloadedUncached{written.error().display()}};
    }
    return ResolvedTable{std::move(table).value(), TableOrigin::Downloaded{}};
}

}  // namespace protocol
