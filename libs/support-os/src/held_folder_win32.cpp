#include <windows.h>

#include <utility>

#include "support/folder_walk.hpp"
#include "support/io_error.hpp"
#include "support/wide_text.hpp"
#include "support_os/file_place_win32.hpp"
#include "support_os/folder_entries_win32.hpp"
#include "support_os/held_folder.hpp"
#include "support_os/held_folder_win32.hpp"

namespace support {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return narrow(p.native()); }

std::string refused_link(const fs::path& at) { return "a pasta '" + shown(at) + "' é um link ou junção; recusada"; }

std::string refused_other(const fs::path& at, const std::wstring& final) {
    return "a pasta '" + shown(at) + "' não é a esperada (aberta como '" + narrow(final) + "'); recusada";
}

std::string not_made(const fs::path& folder, const IoError& e) {
    return "não foi possível criar a pasta '" + shown(folder) + "': " + e.display();
}

IoError last_error() { return IoError::from_system(static_cast<int>(GetLastError())); }

// Whether the folder open as `folder` lists `name` as a reparse point (wine
// shows a Unix link so).
bool lists_as_link(HANDLE folder, const std::wstring& name) {
    auto entries = list_entries(folder);
    if (!entries) return false;
    for (const FolderEntry& e : *entries) {
        if ((e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            CompareStringOrdinal(e.name.data(), static_cast<int>(e.name.size()), name.data(),
                                 static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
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

Result<HeldComponent, std::string> hold_component(void* parent, std::wstring_view parent_final,
                                                  const fs::path& component, const fs::path& folder) {
    const std::wstring name = component.filename().native();
    // A name that UTF-8 cannot carry (an unpaired surrogate) would be made
    // under another name.
    const std::string text = narrow(name);
    if (widen(text) != name) return err(not_made(folder, IoError::from_system(ERROR_INVALID_NAME)));
    const FolderOpenRequest r = held_folder_request(false);
    auto opened = open_entry_at(parent, text, r.access, r.share, FILE_OPEN_IF, FILE_DIRECTORY_FILE);
    if (!opened) return err(not_made(folder, opened.error()));
    HeldComponent held{*opened, {}};
    auto fail = [&](std::string why) {
        CloseHandle(static_cast<HANDLE>(held.handle));
        return err(std::move(why));
    };
    const HANDLE h = static_cast<HANDLE>(held.handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return fail(not_made(folder, last_error()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(refused_link(component));
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(not_made(folder, IoError::from_system(ERROR_DIRECTORY)));
    held.final_path = final_path_of(h);
    if (held.final_path.empty()) return fail(not_made(folder, last_error()));
    if (!lies_directly_in(held.final_path, parent_final, name)) {
        // Wine opened what a Unix link there leads to: the parent lists the
        // name as a reparse point.
        if (lists_as_link(static_cast<HANDLE>(parent), name)) return fail(refused_link(component));
        return fail(refused_other(component, held.final_path));
    }
    return held;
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
    if (ec || !given.has_root_directory()) return err(not_made(folder, IoError::from_system(ERROR_BAD_PATHNAME)));
    // Every name compared with a final path below is a long one.
    const fs::path full = with_long_names(given);
    const std::vector<fs::path> chain = folders_from_root(full);
    HeldFolder held;
    held.path_ = full;

    // The drive's root by its path: what the drive letter names (to wine, a
    // link), opened itself.
    const FolderOpenRequest root = held_folder_request(true);
    HANDLE h = CreateFileW(chain.front().c_str(), root.access, root.share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(not_made(folder, last_error()));
    held.handles_.push_back(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return err(not_made(folder, last_error()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return err(refused_link(chain.front()));
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return err(not_made(folder, IoError::from_system(ERROR_DIRECTORY)));
    std::wstring at_final = final_path_of(h);
    if (at_final.empty()) return err(not_made(folder, last_error()));

    // Below it, every folder through the one above, held: opened or made,
    // checked and held before the next name below it.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        auto next = hold_component(held.handles_.back(), at_final, chain[i], folder);
        if (!next) return err(std::move(next).error());
        held.handles_.push_back(next->handle);
        at_final = std::move(next->final_path);
    }

    // The deepest folder once more, from its handle, now that all are held;
    // everything below it is reached through that handle.
    HANDLE deepest = static_cast<HANDLE>(held.handles_.back());
    if (!GetFileInformationByHandle(deepest, &info)) return err(not_made(folder, last_error()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return err(refused_link(chain.back()));
    const std::wstring final = final_path_of(deepest);
    if (final.empty()) return err(not_made(folder, last_error()));
    if (final != at_final) return err(refused_other(chain.back(), final));
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), deepest, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return err(not_made(folder, last_error()));
    held.folder_ = Folder::adopt(reinterpret_cast<std::intptr_t>(copy), full);
    return held;
}

}  // namespace support
