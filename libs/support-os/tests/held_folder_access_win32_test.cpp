#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/path_text.hpp"
#include "support_os/held_folder_access.hpp"

namespace fs = std::filesystem;
using namespace support;

// Under wine the process runs elevated with a linked token, and AccessCheck
// weighs a folder's access list (kept by wine with the folder); wine's
// unelevated token keeps the administrators' group, so a folder for the
// administrators alone is the README's manual check, and these tests take a
// folder for the system alone.

namespace {

fs::path fresh_folder(const char* name) {
    const fs::path d = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// A folder whose access list lets the system alone in.
void make_system_only_folder(const fs::path& p) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                                     &sa.lpSecurityDescriptor, nullptr));
    const BOOL made = CreateDirectoryW(p.c_str(), &sa);
    const DWORD e = GetLastError();
    LocalFree(sa.lpSecurityDescriptor);
    ASSERT_TRUE(made) << e;
}

// Everyone back in, so that the test's folder can be removed.
void open_to_everyone(const fs::path& p) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    HANDLE h = CreateFileW(p.c_str(), WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
        CloseHandle(h);
    }
    LocalFree(sd);
}

// SeTcbPrivilege enabled in the process's token while it lives, when the
// token holds it; the state before is put back.
class TcbEnabled {
public:
    TcbEnabled() {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_)) return;
        TOKEN_PRIVILEGES p{};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueW(nullptr, L"SeTcbPrivilege", &p.Privileges[0].Luid)) return;
        DWORD size = 0;
        enabled_ = AdjustTokenPrivileges(token_, FALSE, &p, sizeof p, &before_, &size) &&
                   GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
    }
    TcbEnabled(const TcbEnabled&) = delete;
    TcbEnabled& operator=(const TcbEnabled&) = delete;
    ~TcbEnabled() {
        if (enabled_) AdjustTokenPrivileges(token_, FALSE, &before_, sizeof before_, nullptr, nullptr);
        if (token_) CloseHandle(token_);
    }
    bool enabled() const { return enabled_; }

private:
    HANDLE token_ = nullptr;
    TOKEN_PRIVILEGES before_{};
    bool enabled_ = false;
};

// The type of the process's linked token as it comes now; nothing without one.
std::optional<TOKEN_TYPE> linked_token_type() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const BOOL got = GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size);
    CloseHandle(token);
    if (!got) return std::nullopt;
    TOKEN_TYPE type = TokenImpersonation;
    const BOOL typed = GetTokenInformation(linked.LinkedToken, TokenType, &type, sizeof type, &size);
    CloseHandle(linked.LinkedToken);
    return typed ? std::optional<TOKEN_TYPE>(type) : std::nullopt;
}

// `held` is the refusal of a folder the user may not add files to.
template <class Held>
void expect_refused_for_files(const Held& held, const fs::path& folder) {
    ASSERT_FALSE(held.ok());
    EXPECT_NE(held.error().find("criar arquivos na pasta '" + path_text(folder) + "'; recusada"), std::string::npos)
        << held.error();
}

}  // namespace

TEST(HeldFolderAccessWin32, AFolderOfTheUsersOwnIsHeld) {
    const fs::path d = fresh_folder("kx-access");
    {
        auto held = hold_folder_for_user(d / L"korvanix" / L"gravações");
        ASSERT_TRUE(held.ok()) << held.error();
        EXPECT_TRUE(fs::is_directory(d / L"korvanix" / L"gravações"));
        auto made = held->folder().create_new("sessao-1.v2rec", FileAccess::OwnerOnly);
        ASSERT_TRUE(made.ok()) << made.error().display();
        ASSERT_TRUE(made->close().ok());
    }
    {
        auto again = hold_folder_for_user(d / L"korvanix" / L"gravações");  // now it exists
        ASSERT_TRUE(again.ok()) << again.error();
    }
    fs::remove_all(d);
}

// A held folder the user may not add files to is refused, named, and let go.
TEST(HeldFolderAccessWin32, AFolderTheUserMayNotWriteInIsRefused) {
    const fs::path d = fresh_folder("kx-access-system");
    const fs::path closed = d / L"sistema";
    make_system_only_folder(closed);
    {
        auto held = hold_folder_for_user(closed);
        expect_refused_for_files(held, closed);
        // Released: the folder can be renamed again.
        EXPECT_TRUE(MoveFileExW(closed.c_str(), (d / L"outra").c_str(), 0)) << GetLastError();
        EXPECT_TRUE(MoveFileExW((d / L"outra").c_str(), closed.c_str(), 0)) << GetLastError();
    }
    open_to_everyone(closed);
    fs::remove_all(d);
}

// Missing folders are not made below a folder where the user could not make
// them: the refusal names that folder and nothing appears in it.
TEST(HeldFolderAccessWin32, NothingIsMadeBelowAFolderTheUserMayNotAddFoldersTo) {
    const fs::path d = fresh_folder("kx-access-above");
    const fs::path closed = d / L"sistema";
    make_system_only_folder(closed);
    {
        auto held = hold_folder_for_user(closed / L"korvanix" / L"gravacoes");
        ASSERT_FALSE(held.ok());
        EXPECT_NE(held.error().find("criar pastas em '" + path_text(closed) + "' (para '" +
                                    path_text(closed / L"korvanix" / L"gravacoes") + "'); recusada"),
                  std::string::npos)
            << held.error();
        EXPECT_FALSE(fs::exists(closed / L"korvanix"));
    }
    open_to_everyone(closed);
    fs::remove_all(d);
}

// With SeTcbPrivilege enabled the linked token comes as a primary token,
// which AccessCheck refuses: the check still weighs the folders. Wine gives
// an identification token whatever the privileges (hand check 18 on Windows).
TEST(HeldFolderAccessWin32, TheLinkedTokenIsCheckedWhenItComesAsAPrimaryToken) {
    TcbEnabled tcb;
    if (!tcb.enabled()) GTEST_SKIP() << "this account does not hold SeTcbPrivilege";
    if (linked_token_type() != TokenPrimary) GTEST_SKIP() << "the linked token does not come as a primary token here";
    const fs::path d = fresh_folder("kx-access-tcb");
    {
        auto held = hold_folder_for_user(d / L"korvanix" / L"gravações");
        ASSERT_TRUE(held.ok()) << held.error();
    }
    const fs::path closed = d / L"sistema";
    make_system_only_folder(closed);
    {
        auto held = hold_folder_for_user(closed);
        expect_refused_for_files(held, closed);
    }
    open_to_everyone(closed);
    fs::remove_all(d);
}
