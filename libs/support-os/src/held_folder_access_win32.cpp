#include <windows.h>
#include <aclapi.h>

#include <optional>
#include <system_error>
#include <utility>

#include "support_os/held_folder_access.hpp"

namespace support {

namespace fs = std::filesystem;

namespace {

// An owned handle (a token or a file), closed when it goes.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (h_) CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    HANDLE* put() { return &h_; }

private:
    HANDLE h_ = nullptr;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The object's own security, never what a reparse point in its place leads to.
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

ElevationKind kind_of(TOKEN_ELEVATION_TYPE type) {
    switch (type) {
        case TokenElevationTypeFull: return ElevationKind::Full;
        case TokenElevationTypeLimited: return ElevationKind::Limited;
        default: return ElevationKind::Default;
    }
}

// The token whose rights are checked (see checked_account), as a token
// AccessCheck takes; 0, or the system's error.
DWORD checking_token(CheckedAccount& account, OwnedHandle& out) {
    OwnedHandle process;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, process.put())) return GetLastError();
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (!GetTokenInformation(process.get(), TokenElevationType, &type, sizeof type, &size)) return GetLastError();
    account = checked_account(kind_of(type));
    if (account == CheckedAccount::Unelevated) {
        TOKEN_LINKED_TOKEN linked{};
        if (!GetTokenInformation(process.get(), TokenLinkedToken, &linked, sizeof linked, &size)) return GetLastError();
        OwnedHandle given(linked.LinkedToken);
        // It comes as an identification token, or, while the process has
        // SeTcbPrivilege enabled, as a primary token, which AccessCheck
        // refuses (ERROR_NO_IMPERSONATION_TOKEN): that one is duplicated.
        TOKEN_TYPE type = TokenPrimary;
        if (!GetTokenInformation(given.get(), TokenType, &type, sizeof type, &size)) return GetLastError();
        if (type == TokenImpersonation) {
            std::swap(*out.put(), *given.put());
            return 0;
        }
        if (!DuplicateToken(given.get(), SecurityIdentification, out.put())) return GetLastError();
        return 0;
    }
    if (!DuplicateToken(process.get(), SecurityIdentification, out.put())) return GetLastError();
    return 0;
}

// Whether `token` is granted `access` by the security of `object` (open for
// READ_CONTROL): owner, group, access list and integrity label, with the
// file mapping. 0, or the system's error.
DWORD check_access(HANDLE object, HANDLE token, DWORD access, bool& granted) {
    granted = false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD got_sd = GetSecurityInfo(object, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                             DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                         nullptr, nullptr, nullptr, nullptr, &sd);
    if (got_sd != ERROR_SUCCESS) return got_sd;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // Room for the privileges AccessCheck may report (none for these rights).
    alignas(PRIVILEGE_SET) unsigned char privileges[sizeof(PRIVILEGE_SET) + 8 * sizeof(LUID_AND_ATTRIBUTES)] = {};
    DWORD privileges_size = sizeof privileges;
    DWORD given = 0;
    BOOL status = FALSE;
    const BOOL made = AccessCheck(sd, token, access, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges),
                                  &privileges_size, &given, &status);
    const DWORD error = made ? 0 : GetLastError();
    LocalFree(sd);
    if (error != 0) return error;
    granted = status != FALSE && (given & access) == access;
    return 0;
}

// The deepest folder of `full` that exists, when `full` itself does not;
// nothing when it exists, when what stands there is not a folder, or when
// the walk meets another error than "not found" (hold_folder reports those).
std::optional<fs::path> deepest_existing_above(const fs::path& full) {
    fs::path at = full;
    bool missing = false;
    for (;;) {
        const DWORD attributes = GetFileAttributesW(at.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!missing || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
            return at;
        }
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return std::nullopt;
        missing = true;
        if (!at.has_relative_path()) return std::nullopt;  // the root itself is missing
        at = at.parent_path();
    }
}

}  // namespace

Result<HeldFolder, std::string> hold_folder_for_user(const fs::path& folder) {
    std::error_code ec;
    fs::path full = fs::absolute(folder, ec).lexically_normal();
    if (ec) full = folder;  // hold_folder refuses it with its own message

    FolderAccessCheck check;
    check.asked = full;
    OwnedHandle token;
    check.error = static_cast<int>(checking_token(check.account, token));
    if (check.error != 0) {
        check.folder = full;
        return err(folder_access_verdict(check).error());
    }

    // Nothing is made where the user could make nothing.
    if (auto above = deepest_existing_above(full)) {
        check.folder = *above;
        check.need = FolderNeed::AddFolders;
        OwnedHandle h(CreateFileW(above->c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr));
        check.error = h.get() ? static_cast<int>(check_access(h.get(), token.get(), FILE_ADD_SUBDIRECTORY, check.granted))
                              : static_cast<int>(GetLastError());
        if (auto verdict = folder_access_verdict(check); !verdict) return err(std::move(verdict).error());
    }

    auto held = hold_folder(folder);
    if (!held) return held;
    // The held folder itself, its security read through its own handle.
    check.folder = held->path();
    check.need = FolderNeed::AddFiles;
    const HANDLE deepest = reinterpret_cast<HANDLE>(held->folder().native_handle());
    OwnedHandle h(ReOpenFile(deepest, READ_CONTROL, kShareAll, kOpenFlags));
    check.error = h.get() ? static_cast<int>(check_access(h.get(), token.get(), FILE_ADD_FILE, check.granted))
                          : static_cast<int>(GetLastError());
    if (auto verdict = folder_access_verdict(check); !verdict) return err(std::move(verdict).error());
    return held;
}

}  // namespace support
