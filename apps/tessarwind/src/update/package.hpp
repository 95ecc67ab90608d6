// The update package on disk: downloaded into the program's own folder under
// a name of its own (never one from the address or a header), hashed on the
// way in, checked against its signature, and checked once more through a
// handle that keeps it unchanged until the installer has it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/file.hpp"
#include "support/result.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/transport.hpp"

namespace update {

// The largest package taken.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t(512) * 1024 * 1024;

// "tessarwind-atualizacao.{kind}" and the same followed by ".part".
std::string package_file_name(PackageKind kind);
std::string partial_file_name(PackageKind kind);

// How long a package may take, from the request to its last byte: in
// proportion to its declared size (to the largest taken when it declares
// none), never less than `floor`. A server that trickles its bytes can hold a
// download no longer than that (give or take the transport's own bound on a
// silent wait, between two pieces).
struct DownloadDeadline {
    std::chrono::milliseconds floor{std::chrono::minutes(2)};
    std::chrono::milliseconds per_mebibyte{std::chrono::seconds(6)};  // 10 minutes for 100 MiB

    std::chrono::milliseconds for_bytes(std::uint64_t n) const;
};

// Bytes received so far, and the expected total when the response says.
using ProgressFn = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Downloads the package into `folder` (made for the user alone) as its partial
// file, one progress call per piece received, within `deadline`; checks its
// length and its signature. Gives the partial file's path; on any failure
// that file is removed. Errors: "Download request failed with status: {}",
// "pacote de {} bytes acima do limite de {} bytes", "pacote incompleto: {} de
// {} bytes", "pacote não baixado no prazo de {} s (para {} bytes): {}
// bytes recebidos", the transfer's, the file's and the signature check's
// texts, and signed_version_matches's.
support::Result<std::filesystem::path, std::string> download_package(Transport& transport, const Update& update,
                                                                     const PublicKey& key,
                                                                     const std::filesystem::path& folder,
                                                                     std::uint64_t max_bytes,
                                                                     const DownloadDeadline& deadline,
                                                                     const ProgressFn& progress);

// A package under its final name, open so that it stays as checked.
struct HeldPackage {
    std::filesystem::path path;
    support::File file;
};

// Gives the checked partial file its final name in the same folder, opens it
// locked and checks it again through that handle. On failure the file is
// removed.
support::Result<HeldPackage, std::string> hold_package(const std::filesystem::path& partial, const Update& update,
                                                       const PublicKey& key);

// Releases are signed with "version:X.Y.Z" in the trusted comment: the
// (verified) comment must name exactly one version, the offered one as the
// same text, so that an older signed package, or another build of the same
// version, cannot pass for the offer (minisign's default comment names none). Errors: "pacote assinado sem versão (o comentário
// confiável não tem \"version:\"); recusado para a versão oferecida {}",
// "pacote assinado com {n} versões no comentário confiável; recusado para a
// versão oferecida {}", "pacote assinado para a versão {} e não para a versão
// oferecida {}".
support::Result<void, std::string> signed_version_matches(const Update& update);

// Checks a byte stream against the signature.
support::Result<void, std::string> verify_stream(support::ByteSource& source, const PublicKey& key,
                                                 const SignatureFile& signature);

}  // namespace update
