/*
 * Downloads, checks and holds an update package. download_package streams the body into a fresh
 * owner-only ".part" file in a private folder, hashing each piece as it is written, under a size
 * limit and a deadline scaled to the size, then verifies the signature and the signed version.
 * hold_package comes next: it renames that file to its final name, reopens it read-locked and
 * hashes it again from disk, so the open file it returns holds the bytes that passed. A failure
 * after the partial file exists removes it.
 */
#include "update/package.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"

namespace update {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    // Errors are ignored: this runs only on files that are being abandoned after another failure.
    fs::remove(p, ec);
}

}  // namespace

std::string package_file_name(PackageKind kind) { return "tessarwind-atualizacao." + std::string(kind_name(kind)); }

std::string partial_file_name(PackageKind kind) { return package_file_name(kind) + ".part"; }

std::chrono::milliseconds DownloadDeadline::for_bytes(std::uint64_t n) const {
    constexpr std::uint64_t kMebibyte = 1024 * 1024;
    // A negative rate counts as zero, leaving only `floor`.
    const auto per = static_cast<std::uint64_t>(std::max<std::int64_t>(per_mebibyte.count(), 0));
    // n / MiB * per, rounded up, without overflowing for any size.
    const std::uint64_t whole = n / kMebibyte, part = n % kMebibyte;
    const std::uint64_t limit = std::uint64_t(std::chrono::milliseconds::max().count());
    // Gives the largest duration when whole * per would pass the limit.
    if (per != 0 && whole > limit / per) return std::chrono::milliseconds::max();
    // Example: 2000 ms per MiB and 1572864 bytes give whole 1 and part 524288, so 2000 + 1000 =
    // 3000 ms before the floor applies.
    std::uint64_t ms = whole * per + (part * per + kMebibyte - 1) / kMebibyte;
    if (ms > limit) ms = limit;
    return std::max(floor, std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

support::Result<fs::path, std::string> download_package(Transport& transport, const Update& update,
                                                        const PublicKey& key, const fs::path& folder,
                                                        std::uint64_t max_bytes, const DownloadDeadline& deadline,
                                                        const ProgressFn& progress) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    // The package is written into the folder as it was made and checked,
    // never into one of another user or one reached through a link.
    auto place = support::open_private_folder(folder);
    if (!place) return support::err("pasta " + path_text(folder) + ": " + place.error().display());
    const std::string partial_name = partial_file_name(update.kind);
    const fs::path partial = folder / partial_name;
    // A piece of an earlier attempt.
    if (auto gone = place->remove(partial_name); !gone)
        return support::err(path_text(partial) + ": " + gone.error().display());
    // Created anew after the stale piece was removed, readable and writable only by its owner.
    auto file = place->create_new(partial_name, support::FileAccess::OwnerOnly);
    if (!file) return support::err(path_text(partial) + ": " + file.error().display());

    // The handlers record why they stopped in `failure`, which is reported ahead of the
    // transport's outcome below.
    std::string failure;
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    PackageHasher hasher;
    auto too_large = [&](std::uint64_t n) {
        failure = "pacote de " + std::to_string(n) + " bytes acima do limite de " + std::to_string(max_bytes) + " bytes";
        return false;
    };
    // Until the head says the size, the largest package's time.
    std::uint64_t timed_bytes = max_bytes;
    // Recomputed in on_head once Content-Length is known; without it the deadline stays the one
    // for max_bytes.
    std::chrono::milliseconds allowed = deadline.for_bytes(timed_bytes);
    auto in_time = [&] {
        if (Clock::now() - started < allowed) return true;
        // Rounded up to whole seconds for the message: 2500 ms shows as 3 s.
        const auto seconds = (allowed.count() + 999) / 1000;
        failure = "pacote não baixado no prazo de " + std::to_string(seconds) + " s (para " +
                  std::to_string(timed_bytes) + " bytes): " + std::to_string(received) + " bytes recebidos";
        return false;
    };
    http_client::StreamHandlers handlers;
    handlers.on_head = [&](const http_client::ResponseHead& head) {
        // Any status outside 2xx stops the transfer before a byte is written.
        if (head.status < 200 || head.status > 299) {
            failure = "Download request failed with status: " + std::to_string(head.status);
            return false;
        }
        total = head.content_length;
        if (total && *total > max_bytes) return too_large(*total);
        if (total) {
            timed_bytes = *total;
            allowed = deadline.for_bytes(timed_bytes);
        }
        return in_time();
    };
    handlers.on_chunk = [&](std::string_view piece) {
        if (!in_time()) return false;
        // Written as a subtraction because received never exceeds max_bytes, so the check cannot
        // overflow as received plus the piece's size could.
        if (piece.size() > max_bytes - received) return too_large(received + piece.size());
        auto wrote = file->write_all(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        if (!wrote) {
            failure = path_text(partial) + ": " + wrote.error().display();
            return false;
        }
        // Hashed only after the write succeeded, so the digest covers exactly the bytes in the
        // file.
        hasher.update(piece.data(), piece.size());
        received += piece.size();
        if (progress) progress(received, total);
        return true;
    };
    const http_client::StreamOutcome outcome = transport.get_package(update.url, handlers);

    // Closes and deletes the partial on each failure past this point; the close result is ignored
    // because a failure is already being reported.
    auto fail = [&](std::string why) {
        (void)file->close();
        (void)place->remove(partial_name);
        return support::err(std::move(why));
    };
    if (!failure.empty()) return fail(failure);
    if (outcome.kind == http_client::StreamOutcome::Kind::Failed) return fail(outcome.error);
    if (outcome.kind == http_client::StreamOutcome::Kind::Stopped) return fail("download interrompido");
    // A body whose size differs from the announced length is refused; without a length only
    // max_bytes bounds it.
    if (total && received != *total) {
        return fail("pacote incompleto: " + std::to_string(received) + " de " + std::to_string(*total) + " bytes");
    }
    // Closing before verification surfaces late write errors; the returned path still names the
    // ".part" file.
    if (auto closed = file->close(); !closed) return fail(path_text(partial) + ": " + closed.error().display());
    if (auto ok = verify_digest(key, update.signature, hasher.finish()); !ok) return fail(ok.error());
    if (auto ok = signed_version_matches(update); !ok) return fail(ok.error());
    return partial;
}

support::Result<void, std::string> signed_version_matches(const Update& update) {
    constexpr std::string_view kField = "version:";
    std::string_view rest = update.signature.trusted_comment;
    std::optional<std::string_view> named;
    int fields = 0;
    while (!rest.empty()) {
        // Words split at single spaces or tabs; runs of separators give empty words, which never
        // match. From "file:pkg.msi version:0.2.0" the named version is "0.2.0".
        const std::size_t end = rest.find_first_of(" \t");
        const std::string_view word = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!word.starts_with(kField)) continue;
        ++fields;
        named = word.substr(kField.size());
    }
    // Zero or several version fields are both refused, so the comment must name exactly one
    // release.
    if (fields == 0) {
        return support::err("pacote assinado sem versão (o comentário confiável não tem \"version:\"); recusado para "
                            "a versão oferecida " + update.version);
    }
    if (fields > 1) {
        return support::err("pacote assinado com " + std::to_string(fields) +
                            " versões no comentário confiável; recusado para a versão oferecida " + update.version);
    }
    // The text itself, build metadata included: versions of equal precedence
    // ("9.9.9" and "9.9.9+other") are still different releases.
    if (*named != update.version) {
        return support::err("pacote assinado para a versão " + std::string(*named) + " e não para a versão oferecida " +
                            update.version);
    }
    return {};
}

support::Result<void, std::string> verify_stream(support::ByteSource& source, const PublicKey& key,
                                                 const SignatureFile& signature) {
    PackageHasher hasher;
    const std::size_t kBuffer = 1 << 20;
    auto buf = std::make_unique<std::uint8_t[]>(kBuffer);
    for (;;) {
        auto n = source.read(buf.get(), kBuffer);
        // A read error ends the check with the source's message; no partial digest is verified.
        if (!n) return support::err(n.error().display());
        if (*n == 0) break;
        hasher.update(buf.get(), *n);
    }
    return verify_digest(key, signature, hasher.finish());
}

support::Result<HeldPackage, std::string> hold_package(const fs::path& partial, const Update& update,
                                                       const PublicKey& key) {
    const fs::path final_path = partial.parent_path() / package_file_name(update.kind);
    // Replaces any earlier package of the same kind; if the rename fails the partial is deleted.
    if (auto moved = support::rename_replacing(partial, final_path); !moved) {
        remove_quietly(partial);
        return support::err(path_text(final_path) + ": " + moved.error().display());
    }
    // The read lock keeps the file from changing while it is hashed again and for as long as the
    // returned File stays open.
    auto file = support::File::open_read_locked(final_path);
    if (!file) {
        remove_quietly(final_path);
        return support::err(path_text(final_path) + ": " + file.error().display());
    }
    // The download was checked as it streamed; this second pass checks the bytes now on disk under
    // the lock, which are what the installer will read.
    auto ok = verify_stream(*file, key, update.signature);
    if (ok) ok = signed_version_matches(update);
    if (!ok) {
        (void)file->close();
        remove_quietly(final_path);
        return support::err(std::move(ok.error()));
    }
    // The open file moves to the caller, which passes it to Installer::start as the held package.
    return HeldPackage{final_path, std::move(*file)};
}

}  // namespace update
