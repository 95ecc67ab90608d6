#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/atomic_file.hpp"
#include "support/folder.hpp"
#include "support/path_text.hpp"
#include "support/wide_text.hpp"
#include "support_os/file_place_win32.hpp"
#include "support_os/folder_entries_win32.hpp"

namespace support {

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

IoError last_error() { return IoError::from_system(static_cast<int>(GetLastError())); }

// A handle closed when it goes out of scope, unless released.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE h) : h_(h) {}
    ~OwnedHandle() {
        if (h_) CloseHandle(h_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }

private:
    HANDLE h_;
};

// "D:P(A;;FA;;;SY)(A;;FA;;;<user>)": full access for the system account and
// the user of this process's token, nothing inherited, nobody else.
bool owner_only_descriptor(PSECURITY_DESCRIPTOR* out) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buf(size, '\0');
    bool ok = size > 0 && GetTokenInformation(token, TokenUser, buf.data(), size, &size);
    CloseHandle(token);
    if (!ok) return false;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) return false;
    std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;";
    sddl += sid;
    sddl += L")";
    LocalFree(sid);
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, out, nullptr) != 0;
}

// Opens or creates the entry `name` of the open folder `folder`, relative to
// the folder's handle (open_entry_at): a link or junction standing at the
// name is opened as itself, never followed.
Result<HANDLE, IoError> open_at(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share,
                                ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr) {
    auto h = open_entry_at(folder, name, access, share, disposition, options, descriptor);
    if (!h) return err(std::move(h).error());
    return static_cast<HANDLE>(*h);
}

IoError link_refused(const std::filesystem::path& shown, bool folder) {
    return IoError::other((folder ? "a pasta '" : "o arquivo '") + path_text(shown) +
                          (folder ? "' é um link ou junção; recusada" : "' é um link ou junção; recusado"));
}

// The open folder must still be the plain folder it was: one that its user
// emptied and made a mount point (or any other reparse point) since it was
// opened is refused before anything is written in it.
Result<void, IoError> still_plain(const Folder& folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(as_handle(folder.native_handle()), &info)) return err(last_error());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return err(link_refused(folder.path(), true));
    return {};
}

// The entry opened as `name` must be that very entry of the folder, not what
// a link there leads to: Windows opens a link itself (FILE_OPEN_REPARSE_POINT),
// but wine opens a Unix link's target all the same, and a final path
// elsewhere tells it.
Result<void, IoError> is_entry_itself(const Folder& folder, HANDLE entry, std::string_view name) {
    const std::wstring folder_final = final_path_of(as_handle(folder.native_handle()));
    if (folder_final.empty()) return err(last_error());
    const std::wstring entry_final = final_path_of(entry);
    if (entry_final.empty()) return err(last_error());
    if (!lies_directly_in(entry_final, folder_final, widen(name))) {
        return err(IoError::other("o arquivo '" + path_text(folder.path_of(name)) + "' foi aberto como '" +
                                  narrow(entry_final) + "', fora da pasta '" + path_text(folder.path()) +
                                  "'; recusado"));
    }
    return {};
}

// FileDispositionInformationEx and its flags (Windows 10 1607 on; the
// read-only flag 1809 on).
constexpr auto kDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kDispositionIgnoreReadOnly = 0x10;

// Whether a removal with POSIX semantics failed only for want of it: a
// system without FileDispositionInformationEx or without one of its flags, a
// file system that does not offer it, or wine (which does not implement it).
bool posix_removal_unsupported(NTSTATUS status) {
    switch (static_cast<std::uint32_t>(status)) {
        case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
        case 0xC0000003:  // STATUS_INVALID_INFO_CLASS
        case 0xC000000D:  // STATUS_INVALID_PARAMETER
        case 0xC0000010:  // STATUS_INVALID_DEVICE_REQUEST
        case 0xC00000BB:  // STATUS_NOT_SUPPORTED
            return true;
        default:
            return false;
    }
}

// Removes the entry open as `entry` (with DELETE access), whatever its path
// leads to by then. Where the system has it, with POSIX semantics: the name
// goes as soon as `entry` is closed (the callers close it right away), also
// while other handles to the entry stay open (a reader's, a virus
// scanner's), so that a new file can take that name at once; a read-only
// entry goes too. Elsewhere the entry is marked as before and goes when its
// last handle closes.
Result<void, IoError> mark_removed(HANDLE entry) {
    ULONG flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(entry, &io, &flags, sizeof flags, kDispositionInformationEx);
    if (status >= 0) return {};
    if (!posix_removal_unsupported(status)) return err(status_error(status));
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!SetFileInformationByHandle(entry, FileDispositionInfo, &gone, sizeof gone)) return err(last_error());
    return {};
}

// Renames the entry open as `entry` (with DELETE access) to `name` in the
// open folder `folder`: the new name is taken relative to the folder's
// handle. NtSetInformationFile itself: SetFileInformationByHandle turns a
// bare name into a path of the working folder on wine.
Result<void, IoError> rename_in(HANDLE entry, HANDLE folder, std::string_view name, bool replace) {
    auto wide = wide_entry_name(name);
    if (!wide) return err(std::move(wide).error());
    const std::size_t bytes = wide->size() * sizeof(wchar_t);
    std::vector<std::uint64_t> buf((offsetof(FILE_RENAME_INFORMATION, FileName) + bytes + sizeof(wchar_t)) / 8 + 1, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buf.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(info->FileName, wide->data(), bytes);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(entry, &io, info, static_cast<ULONG>(buf.size() * 8),
                                                 FileRenameInformation);
    if (status < 0) return err(status_error(status));
    return {};
}

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Result<Folder, IoError> Folder::open(const std::filesystem::path& path) {
    const std::filesystem::path p = path.empty() ? std::filesystem::path(".") : path;
    // By its path as it is now: a junction on the way, or in the folder's
    // place, is followed (a data folder behind one keeps working).
    HANDLE h = CreateFileW(p.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(last_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return err(IoError::from_system(ERROR_DIRECTORY));
    }
    return Folder(reinterpret_cast<std::intptr_t>(h), path);
}

void Folder::close() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = -1;
}

Result<File, IoError> Folder::open_regular(std::string_view name) const {
    auto h = open_at(as_handle(handle_), name, GENERIC_READ, kShareAll, FILE_OPEN, FILE_SEQUENTIAL_ONLY);
    if (!h) return err(std::move(h).error());
    OwnedHandle file(*h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return err(not_regular_file());
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return err(link_refused(path_of(name), false));
    if (auto itself = is_entry_itself(*this, file.get(), name); !itself) return err(std::move(itself).error());
    return File(reinterpret_cast<std::intptr_t>(file.release()));
}

Result<File, IoError> Folder::create_new(std::string_view name, FileAccess access) const {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (access == FileAccess::OwnerOnly && !owner_only_descriptor(&descriptor)) return err(last_error());
    // No DELETE access: a reader that does not share deletion can open the
    // file while it is written. Deletion is shared instead, for the removal
    // below.
    auto h = open_at(as_handle(handle_), name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE,
                     FILE_NON_DIRECTORY_FILE, descriptor);
    if (descriptor) LocalFree(descriptor);
    if (!h) return err(std::move(h).error());
    OwnedHandle file(*h);
    if (auto plain = still_plain(*this); !plain) {
        // The new file is taken away again through the folder, and only if
        // the name still leads to it.
        IoError e = std::move(plain).error();
        auto again = open_at(as_handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                             FILE_NON_DIRECTORY_FILE);
        if (again) {
            OwnedHandle entry(*again);
            if (same_file(entry.get(), file.get())) {
                if (auto gone = mark_removed(entry.get()); !gone)
                    e.message += "; o arquivo novo ficou: " + gone.error().display();
            }
        }
        return err(std::move(e));
    }
    return File(reinterpret_cast<std::intptr_t>(file.release()));
}

Result<void, IoError> Folder::replace_file(std::string_view name, std::string_view tmp_name,
                                           std::string_view bytes) const {
    if (!is_bare_file_name(name)) return err(invalid_file_name(name));
    if (!is_bare_file_name(tmp_name)) return err(invalid_file_name(tmp_name));
    // The temporary file is always a new one of ours: whatever is left under
    // its name (a link itself, not its target) goes first, and the create
    // refuses anything that appears there meanwhile.
    if (auto gone = remove(tmp_name); !gone) return gone;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!owner_only_descriptor(&descriptor)) return err(last_error());
    auto h = open_at(as_handle(handle_), tmp_name, GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                     descriptor);
    LocalFree(descriptor);
    if (!h) return err(std::move(h).error());
    OwnedHandle file(*h);
    // On any failure the temporary file is removed through its own handle.
    auto fail = [&](IoError e) -> Result<void, IoError> {
        if (auto gone = mark_removed(file.get()); !gone)
            e.message += "; o arquivo temporário '" + path_text(path_of(tmp_name)) + "' ficou: " + gone.error().display();
        return err(std::move(e));
    };
    if (auto plain = still_plain(*this); !plain) return fail(std::move(plain).error());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return fail(last_error());
        if (written == 0) return fail(IoError::other("a escrita não aceitou nenhum byte"));
        done += written;
    }
    if (!FlushFileBuffers(file.get())) return fail(last_error());
    // Renamed through its own handle, over `name` in this folder.
    if (auto moved = rename_in(file.get(), as_handle(handle_), name, true); !moved)
        return fail(std::move(moved).error());
    return {};
}

Result<void, IoError> Folder::rename_replacing(std::string_view from, std::string_view to) const {
    if (!is_bare_file_name(to)) return err(invalid_file_name(to));
    auto h = open_at(as_handle(handle_), from, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
    if (!h) return err(std::move(h).error());
    OwnedHandle entry(*h);
    if (auto itself = is_entry_itself(*this, entry.get(), from); !itself) return itself;
    return rename_in(entry.get(), as_handle(handle_), to, true);
}

Result<void, IoError> Folder::remove(std::string_view name) const {
    auto h = open_at(as_handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
    if (!h) {
        if (is_not_found(h.error())) return {};
        return err(std::move(h).error());
    }
    OwnedHandle entry(*h);
    if (auto itself = is_entry_itself(*this, entry.get(), name); !itself) return itself;
    return mark_removed(entry.get());
}

Result<std::vector<std::string>, IoError> Folder::list() const {
    auto entries = list_entries(as_handle(handle_));
    if (!entries) return err(std::move(entries).error());
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (const FolderEntry& e : *entries) names.push_back(narrow(e.name));
    return names;
}

Result<void, IoError> check_own_file(const File&, const std::filesystem::path&) { return {}; }

}  // namespace support
