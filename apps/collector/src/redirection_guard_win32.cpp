#include <windows.h>

#include "redirection_guard.hpp"

namespace collector {

namespace {

// Whether the process token is elevated; unknown counts as elevated.
bool runs_elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return !read || elevation.TokenIsElevated != 0;
}

}  // namespace

bool is_junction(const std::filesystem::path& p) {
    // The entry itself, never what it leads to: crossing nothing, the guard
    // lets it be opened.
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_ATTRIBUTE_TAG_INFO info{};
    const BOOL read = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(h);
    return read && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && info.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

RedirectionGuardStart start_redirection_guard() {
    RedirectionGuardStart start;
    start.elevated = runs_elevated();
    if (!start.elevated) return start;
    // ProcessRedirectionTrustPolicy (16) and its structure, as mingw-w64's
    // winnt.h and Microsoft's documentation give them.
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
    policy.EnforceRedirectionTrust = 1;
    if (!SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy, &policy, sizeof policy))
        start.error = static_cast<int>(GetLastError());
    return start;
}

static_assert(ProcessRedirectionTrustPolicy == 16, "PROCESS_MITIGATION_POLICY value of the RedirectionGuard policy");

}  // namespace collector
