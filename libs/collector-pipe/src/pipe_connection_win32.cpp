#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "collector_pipe/win32_pipe.hpp"
#include "support/utf8.hpp"

namespace collector_pipe {

namespace win32 {

std::vector<wchar_t> to_wide_nul(std::string_view text) {
    const std::u16string u = support::utf8_to_utf16(text);
    std::vector<wchar_t> out(u.begin(), u.end());
    out.push_back(L'\0');
    return out;
}

support::Result<std::string, PipeError> user_sid_string() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return support::err(PipeError::os("OpenProcessToken", GetLastError()));
    alignas(TOKEN_USER) unsigned char buf[512];
    DWORD len = 0;
    const BOOL ok = GetTokenInformation(token, TokenUser, buf, sizeof buf, &len);
    const DWORD info_err = GetLastError();
    CloseHandle(token);
    if (!ok) return support::err(PipeError::os("GetTokenInformation", info_err));
    LPWSTR wide = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &wide))
        return support::err(PipeError::os("ConvertSidToStringSidW", GetLastError()));
    std::string out = support::utf16_to_utf8(reinterpret_cast<const char16_t*>(wide));
    LocalFree(wide);
    return out;
}

}  // namespace win32

namespace {

support::IoError last_io_error() { return support::IoError::from_system(static_cast<int>(GetLastError())); }

// Whether the pipe behind `h` is owned as one of our own objects would be
// (this user, or the default owner of this process's new objects),
// LocalSystem or the Administrators group (the owner an elevated collector's
// objects get).
support::Result<void, support::IoError> check_pipe_owner(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                     nullptr, &sd);
    if (rc != ERROR_SUCCESS) return support::err(support::IoError::from_system(static_cast<int>(rc)));
    bool trusted = owner && (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    HANDLE token = nullptr;
    if (!trusted && owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) unsigned char buf[512];
        DWORD len = 0;
        if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len))
            trusted = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid) != FALSE;
        if (!trusted && GetTokenInformation(token, TokenOwner, buf, sizeof buf, &len))
            trusted = EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(buf)->Owner) != FALSE;
        CloseHandle(token);
    }
    std::string who = "?";
    LPWSTR text = nullptr;
    if (!trusted && owner && ConvertSidToStringSidW(owner, &text)) {
        who = support::utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
        LocalFree(text);
    }
    LocalFree(sd);
    if (!trusted) return support::err(support::IoError::other("o canal é servido por outro usuário (" + who + ")"));
    return {};
}

}  // namespace

PipeConnection::~PipeConnection() {
    HANDLE h = reinterpret_cast<HANDLE>(native_);
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

support::Result<std::size_t, support::IoError> PipeConnection::read_some(std::span<std::uint8_t> buf) {
    if (cancelled_.load()) return std::size_t(0);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buf.size(), 1u << 30));
    if (ReadFile(reinterpret_cast<HANDLE>(native_), buf.data(), want, &got, nullptr)) return std::size_t(got);
    const DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || (e == ERROR_OPERATION_ABORTED && cancelled_.load()))
        return std::size_t(0);
    return support::err(support::IoError::from_system(static_cast<int>(e)));
}

support::Result<std::size_t, support::IoError> PipeConnection::write_some(std::span<const std::uint8_t> buf) {
    if (cancelled_.load()) return support::err(support::IoError::from_system(ERROR_OPERATION_ABORTED));
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buf.size(), 1u << 30));
    if (WriteFile(reinterpret_cast<HANDLE>(native_), buf.data(), want, &put, nullptr)) return std::size_t(put);
    return support::err(last_io_error());
}

// A byte-mode pipe that does not wait writes what fits its buffer and returns.
// The handle waits again before any other call can use it: its owner writes
// only while no write of its own is under way.
support::Result<std::size_t, support::IoError> PipeConnection::write_now(std::span<const std::uint8_t> buf) {
    if (cancelled_.load()) return support::err(support::IoError::from_system(ERROR_OPERATION_ABORTED));
    HANDLE h = reinterpret_cast<HANDLE>(native_);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!SetNamedPipeHandleState(h, &mode, nullptr, nullptr)) return support::err(last_io_error());
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buf.size(), 1u << 30));
    const BOOL ok = WriteFile(h, buf.data(), want, &put, nullptr);
    const DWORD e = ok ? ERROR_SUCCESS : GetLastError();
    mode = PIPE_READMODE_BYTE | PIPE_WAIT;
    if (!SetNamedPipeHandleState(h, &mode, nullptr, nullptr)) {
        // A handle left not waiting would make the writer's own writes spin:
        // the connection ends instead (its later writes fail).
        const DWORD e2 = GetLastError();
        cancel();
        if (put == 0) return support::err(support::IoError::from_system(static_cast<int>(e2)));
    }
    if (!ok && put == 0) return support::err(support::IoError::from_system(static_cast<int>(e)));
    return std::size_t(put);
}

bool PipeConnection::is_interrupted(const support::IoError&) const { return false; }

// A read or write that starts between the flag and the cancellation is not
// reached by it: whoever cancels repeats the call until the owner has let go.
void PipeConnection::cancel() {
    cancelled_.store(true);
    CancelIoEx(reinterpret_cast<HANDLE>(native_), nullptr);
}

support::Result<std::unique_ptr<PipeConnection>, PipeError> open_pipe(std::string_view name, PipeAccess access) {
    const std::string display_name(name);
    const auto wide = win32::to_wide_nul(name);
    const DWORD rights = (access == PipeAccess::Read    ? GENERIC_READ
                          : access == PipeAccess::Write ? GENERIC_WRITE
                                                        : GENERIC_READ | GENERIC_WRITE) |
                         READ_CONTROL;
    // Identification only: the server can learn who we are but cannot act as us.
    HANDLE h = INVALID_HANDLE_VALUE;
    // Between two clients the server needs a moment to put up the next
    // instance: a busy pipe is waited for, a few seconds at most.
    for (int attempt = 0;; ++attempt) {
        h = CreateFileW(wide.data(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        const DWORD e = GetLastError();
        if (e != ERROR_PIPE_BUSY || attempt == 10)
            return support::err(PipeError::connect(display_name, support::IoError::from_system(static_cast<int>(e))));
        if (!WaitNamedPipeW(wide.data(), 500) && GetLastError() != ERROR_SEM_TIMEOUT) Sleep(10);
    }
    auto conn = std::make_unique<PipeConnection>(reinterpret_cast<std::intptr_t>(h));
    auto owner = check_pipe_owner(h);
    if (!owner) return support::err(PipeError::connect(display_name, std::move(owner.error())));
    return conn;
}

bool is_pipe_absent(const PipeError& e) {
    return e.kind == PipeError::Kind::Connect &&
           (e.source.code == ERROR_FILE_NOT_FOUND || e.source.code == ERROR_PATH_NOT_FOUND);
}

bool is_pipe_refused(const PipeError& e) {
    return e.kind == PipeError::Kind::Connect && e.source.code == ERROR_ACCESS_DENIED;
}

bool pipe_is_served(std::string_view name) {
    const auto wide = win32::to_wide_nul(name);
    if (WaitNamedPipeW(wide.data(), NMPWAIT_NOWAIT)) return true;
    return GetLastError() == ERROR_SEM_TIMEOUT;
}

support::Result<std::string, PipeError> pipe_endpoint_path(std::string_view name) { return std::string(name); }

}  // namespace collector_pipe
