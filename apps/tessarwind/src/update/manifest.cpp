/*
 * Parses the update manifest and picks from it the update offered to one platform. read_manifest
 * reads the top-level record through a field table whose order fixes the case numbers in its
 * callback, with "packages" read as a map of platform records kept in text order. select_update
 * validates the version and date, compares precedence with the running version, then maps the
 * platform's package kind and decoded signature into an Update.
 */
#include "update/manifest.hpp"

#include "json/json_reader.hpp"
#include "json/json_record.hpp"
#include "update/rfc3339.hpp"

namespace update {

namespace {

using support::JsonError;
using support::JsonReader;
using support::Result;

// Each entry's position is its case number in read_manifest's switch, so reordering the table
// alone would store fields in the wrong members.
constexpr support::JsonField kManifestFields[] = {
    {"version", support::FieldRule::Required},
    {"notes", support::FieldRule::Optional},
    {"date", support::FieldRule::Optional},
    {"packages", support::FieldRule::Required},
};

// Indices 0 and 1 match the cases in read_package; the default case takes the signature.
constexpr support::JsonField kPackageFields[] = {
    {"url", support::FieldRule::Required},
    {"kind", support::FieldRule::Required},
    {"signature", support::FieldRule::Required},
};

constexpr support::JsonRecordOptions kObjectsOnly{support::UnknownKeys::Skip, false};

Result<void, JsonError> read_package(JsonReader& in, ManifestPackage& p) {
    return support::read_record(in, "struct Package", kPackageFields, kObjectsOnly,
                                [&](std::size_t field, JsonReader& r) -> Result<void, JsonError> {
                                    switch (field) {
                                        case 0: return support::json_assign(p.url, r.read_string());
                                        case 1: return support::json_assign(p.kind, r.read_string());
                                        default: return support::json_assign(p.signature, r.read_string());
                                    }
                                });
}

Result<void, JsonError> read_packages(JsonReader& in, Manifest& m) {
    return support::read_map(in, [&](std::string key, JsonReader& r) -> Result<void, JsonError> {
        // A linear scan over the platforms read so far: a repeated key, such as a second
        // "windows-x86_64", fails at the reader's position instead of replacing the first.
        for (const auto& [platform, _] : m.packages) {
            if (platform == key) return support::err(r.error(support::json_duplicate_field(key)));
        }
        ManifestPackage p;
        if (auto ok = read_package(r, p); !ok) return ok;
        // Appended only after the whole record has read, so a failing package leaves no partial
        // entry.
        m.packages.emplace_back(std::move(key), std::move(p));
        return {};
    });
}

bool starts_with_https(std::string_view url) {
    constexpr std::string_view kHttps = "https://";
    if (url.size() <= kHttps.size()) return false;
    for (std::size_t i = 0; i < kHttps.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kHttps[i]) return false;
    }
    return true;
}

// The package kinds a platform installs.
std::optional<PackageKind> kind_for(std::string_view platform, std::string_view kind) {
    if (platform == "windows-x86_64") {
        if (kind == "msi") return PackageKind::Msi;
        if (kind == "exe") return PackageKind::Exe;
    } else if (platform == "linux-x86_64") {
        if (kind == "tar.gz") return PackageKind::TarGz;
    }
    // Any other pairing, such as "msi" for linux-x86_64 or an unknown platform, gives no kind.
    return std::nullopt;
}

}  // namespace

std::string_view kind_name(PackageKind kind) {
    switch (kind) {
        case PackageKind::Msi: return "msi";
        case PackageKind::Exe: return "exe";
        case PackageKind::TarGz: return "tar.gz";
    }
    return "";
}

Result<Manifest, std::string> read_manifest(std::string_view json) {
    // The size is checked before parsing, so an oversized input is refused without being read.
    if (json.size() > kMaxManifestBytes) {
        return support::err("manifesto: maior que " + std::to_string(kMaxManifestBytes) + " bytes");
    }
    Manifest m;
    JsonReader in(json);
    auto r = support::read_record(in, "struct Manifest", kManifestFields, kObjectsOnly,
                                  [&](std::size_t field, JsonReader& r) -> Result<void, JsonError> {
                                      switch (field) {
                                          case 0: return support::json_assign(m.version, r.read_string());
                                          case 1: return support::json_assign(m.notes, r.read_string());
                                          case 2: return support::json_assign(m.date, r.read_string());
                                          default: return read_packages(r, m);
                                      }
                                  });
    // Runs only when the record succeeded; its error then goes through the same formatting below.
    if (r) r = in.finish();
    if (!r) {
        const JsonError& e = r.error();
        // A path of "." is the document root and adds nothing to the message.
        std::string where = e.path == "." ? "" : " em " + e.path;
        return support::err("manifesto: " + e.display() + where);
    }
    return m;
}

Result<std::optional<Update>, std::string> select_update(const Manifest& manifest, const SemVer& current,
                                                         std::string_view current_text, std::string_view platform) {
    // The offered version and the date are both checked before the comparison, so a malformed one
    // is an error even when the running version is already newer.
    auto offered = parse_semver(manifest.version);
    if (!offered) return support::err("manifesto: " + offered.error());
    std::optional<std::int64_t> date;
    if (manifest.date) {
        auto d = parse_rfc3339(*manifest.date);
        if (!d) return support::err("manifesto: " + d.error());
        date = *d;
    }
    // Equal or lower precedence is no update: offered 0.2.0 against running 0.2.0 gives an empty
    // optional, not an error.
    if (compare_precedence(*offered, current) <= 0) return std::optional<Update>();
    const ManifestPackage* package = nullptr;
    for (const auto& [name, p] : manifest.packages) {
        if (name == platform) package = &p;
    }
    // An absent platform or a non-https address is silent, while a wrong kind or a bad signature
    // below is an error.
    if (!package || !starts_with_https(package->url)) return std::optional<Update>();
    const auto kind = kind_for(platform, package->kind);
    if (!kind) {
        return support::err("manifesto: pacote do tipo \"" + package->kind + "\" não serve para " + std::string(platform));
    }
    auto signature = read_signature_setting(package->signature);
    if (!signature) return support::err(std::move(signature.error()));
    Update u;
    u.version = manifest.version;
    u.current = std::string(current_text);
    u.notes = manifest.notes;
    u.date = date;
    u.url = package->url;
    u.kind = *kind;
    u.signature = std::move(*signature);
    return std::optional<Update>(std::move(u));
}

}  // namespace update
