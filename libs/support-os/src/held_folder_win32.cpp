#include <windows.h>

#include <utility>

#include "support/folder_walk.hpp"
#include "support/io_error.hpp"
#include "support/wide_text.hpp"
#include "support_os/file_place_win32.hpp"
#include "support_os/held_folder.hpp"
#include "support_os/held_folder_win32.hpp"

namespace support {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return narrow(p.native()); }

// Opens a folder itself, never what a reparse point in its place leads to.
HANDLE open_component(const fs::path& p, bool root) {
    const FolderOpenRequest r = held_folder_request(root);
    return CreateFileW(p.c_str(), r.access, r.share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// `full` with the short (8.3) names of its existing part spelled long, as
// final paths spell them; the part that does not exist yet stays as given.
fs::path with_long_names(const fs::path& full) {
    fs::path existing = full;
    fs::path rest;
    for (;;) {
        std::wstring buf(MAX_PATH, L'\0');
        DWORD n = GetLongPathNameW(existing.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n >= buf.size()) {
            buf.resize(n);
            n = GetLongPathNameW(existing.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        }
        if (n > 0 && n < buf.size()) {
            buf.resize(n);
            const fs::path long_part(buf);
            return rest.empty() ? long_part : long_part / rest;
        }
        if (existing == existing.root_path() || !existing.has_relative_path()) return full;
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
}

}  // namespace

FolderOpenRequest held_folder_request(bool drive_root) {
    FolderOpenRequest r;
    r.access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
    r.share = FILE_SHARE_READ | FILE_SHARE_WRITE | (drive_root ? FILE_SHARE_DELETE : 0);
    return r;
}

HeldFolder::~HeldFolder() {
    for (void* h : handles_) CloseHandle(static_cast<HANDLE>(h));
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), handles_(std::exchange(other.handles_, {})), folder_(std::move(other.folder_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        for (void* h : handles_) CloseHandle(static_cast<HANDLE>(h));
        path_ = std::move(other.path_);
        handles_ = std::exchange(other.handles_, {});
        folder_ = std::move(other.folder_);
    }
    return *this;
}

Result<HeldFolder, std::string> hold_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::path given = fs::absolute(folder, ec).lexically_normal();
    if (ec || !given.has_root_directory()) {
        return err("não foi possível criar a pasta '" + shown(folder) + "': " +
                   IoError::from_system(ERROR_BAD_PATHNAME).display());
    }
    // Every name compared with a final path below is a long one.
    const fs::path full = with_long_names(given);
    HeldFolder held;
    held.path_ = full;
    fs::path at = full.root_path();
    std::wstring at_final;
    auto refuse_link = [&] { return err("a pasta '" + shown(at) + "' é um link ou junção; recusada"); };
    auto refuse_other = [&](const std::wstring& final) {
        return err("a pasta '" + shown(at) + "' não é a esperada (aberta como '" + narrow(final) + "'); recusada");
    };
    auto failed = [&](DWORD code) {
        return err("não foi possível criar a pasta '" + shown(folder) + "': " +
                   IoError::from_system(static_cast<int>(code)).display());
    };

    // Every step: open, check, hold; only then the next name below it.
    auto take = [&](const std::wstring* name) -> Result<void, std::string> {
        // A folder's own attributes first (wine opens a Unix link's target
        // even when told not to follow it); then those of what was opened.
        // The drive's root is what the drive letter names (to wine, a link).
        const DWORD attributes = name ? GetFileAttributesW(at.c_str()) : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return refuse_link();
        HANDLE h = open_component(at, name == nullptr);
        if (h == INVALID_HANDLE_VALUE && name) {
            const DWORD e = GetLastError();
            if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return failed(e);
            if (!CreateDirectoryW(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return failed(GetLastError());
            h = open_component(at, false);
        }
        if (h == INVALID_HANDLE_VALUE) return failed(GetLastError());
        held.handles_.push_back(h);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h, &info)) return failed(GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return refuse_link();
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return failed(ERROR_DIRECTORY);
        const std::wstring final = final_path_of(h);
        if (final.empty()) return failed(GetLastError());
        if (name && !lies_directly_in(final, at_final, *name)) return refuse_other(final);
        at_final = final;
        return {};
    };

    const std::vector<fs::path> chain = folders_from_root(full);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        at = chain[i];
        const std::wstring name = at.filename().native();
        if (auto r = take(i == 0 ? nullptr : &name); !r) return err(std::move(r).error());
    }

    // The deepest folder once more, from its handle, now that all are held;
    // everything below it is reached through that handle.
    HANDLE deepest = static_cast<HANDLE>(held.handles_.back());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(deepest, &info)) return failed(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return refuse_link();
    const std::wstring final = final_path_of(deepest);
    if (final.empty()) return failed(GetLastError());
    if (final != at_final) return refuse_other(final);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), deepest, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return failed(GetLastError());
    held.folder_ = Folder::adopt(reinterpret_cast<std::intptr_t>(copy), full);
    return held;
}

}  // namespace support
