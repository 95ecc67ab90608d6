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
