#include <windows.h>

#include <utility>

#include "support/held_folder.hpp"
#include "support/io_error.hpp"
#include "support/wide_text.hpp"

namespace support {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return narrow(p.native()); }

// Opens a folder itself, never what a reparse point in its place leads to.
// The root of the drive may be shared for deletion (it cannot be renamed);
// every folder below it may not, so that it stays where it is while held.
HANDLE open_component(const fs::path& p, bool root) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (root ? FILE_SHARE_DELETE : 0);
    return CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::wstring final_path(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(n + 1);
    }
}

bool same_text(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The opened file's final path must be the parent's final path followed by
// the component's name; a short (8.3) name is taken for the long one it
// stands for.
bool lies_at(const std::wstring& final, const std::wstring& parent_final, const std::wstring& name) {
    std::wstring prefix = parent_final;
    if (!prefix.empty() && prefix.back() != L'\\') prefix += L'\\';
    if (final.size() <= prefix.size() || !same_text(std::wstring_view(final).substr(0, prefix.size()), prefix))
        return false;
    const std::wstring_view leaf = std::wstring_view(final).substr(prefix.size());
    if (leaf.find(L'\\') != std::wstring_view::npos) return false;
    return same_text(leaf, name) || name.find(L'~') != std::wstring::npos;
}

}  // namespace

HeldFolder::~HeldFolder() {
    for (void* h : handles_) CloseHandle(static_cast<HANDLE>(h));
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), handles_(std::exchange(other.handles_, {})) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        for (void* h : handles_) CloseHandle(static_cast<HANDLE>(h));
        path_ = std::move(other.path_);
        handles_ = std::exchange(other.handles_, {});
    }
    return *this;
}

Result<HeldFolder, std::string> hold_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::path full = fs::absolute(folder, ec).lexically_normal();
    if (ec || !full.has_root_directory()) {
        return err("não foi possível criar a pasta '" + shown(folder) + "': " +
                   IoError::from_system(ERROR_BAD_PATHNAME).display());
    }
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
        const std::wstring final = final_path(h);
        if (final.empty()) return failed(GetLastError());
        if (name && !lies_at(final, at_final, *name)) return refuse_other(final);
        at_final = final;
        return {};
    };

    if (auto r = take(nullptr); !r) return err(std::move(r).error());
    for (const fs::path& part : full.relative_path()) {
        if (part.empty()) continue;  // a trailing separator
        at /= part;
        const std::wstring name = part.native();
        if (auto r = take(&name); !r) return err(std::move(r).error());
    }
    return held;
}

}  // namespace support
