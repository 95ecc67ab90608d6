// The update manifest served at the update server's "/app/latest.json":
//
//   {"version": "0.2.0", "notes": "…" | null, "date": "2026-03-01T12:00:00Z" | null,
//    "packages": {"windows-x86_64": {"url": "https://…", "kind": "msi" | "exe", "signature": "…"},
//                 "linux-x86_64": {"url": "https://…", "kind": "tar.gz", "signature": "…"}}}
//
// "signature" is the base64 of the package's minisign signature file. Keys
// the reader does not know are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace update {

// The largest manifest read.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;

struct ManifestPackage {
    std::string url;
    std::string kind;
    std::string signature;
};

struct Manifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::vector<std::pair<std::string, ManifestPackage>> packages;  // by platform, in text order
};

// Strict JSON; errors begin "manifesto: ".
support::Result<Manifest, std::string> read_manifest(std::string_view json);

enum class PackageKind { Msi, Exe, TarGz };

// "msi", "exe", "tar.gz".
std::string_view kind_name(PackageKind kind);

// An update that this program can download: the manifest's entry for its
// platform, checked.
struct Update {
    std::string version;
    std::string current;
    std::optional<std::string> notes;
    std::optional<std::int64_t> date;  // Unix seconds
    std::string url;
    PackageKind kind = PackageKind::Msi;
    SignatureFile signature;
};

// The manifest's offer for `platform` ("windows-x86_64", "linux-x86_64")
// compared with the running version: an update when the manifest's version
// is strictly higher and the platform has a package with an https address;
// none otherwise. The version, the date, and the offered package's kind and
// signature must be well formed (errors begin "manifesto: ", "assinatura: ").
support::Result<std::optional<Update>, std::string> select_update(const Manifest& manifest, const SemVer& current,
                                                                  std::string_view current_text,
                                                                  std::string_view platform);

}  // namespace update
