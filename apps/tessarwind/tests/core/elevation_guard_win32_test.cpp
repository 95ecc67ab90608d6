// The elevation check against the system's own access lists: a folder whose
// access list lets everyone add files is refused; one that only the
// administrators and the system may change is accepted.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "main/elevation_guard.hpp"
#include "support/path_text.hpp"
#include "temp_folder.hpp"

namespace tessarwind {
namespace {

// Sets a protected access list (and the owner, when given) in SDDL form; the
// system's error code.
DWORD set_security(const std::filesystem::path& p, const wchar_t* sddl, bool owner) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return GetLastError();
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner_sid = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    GetSecurityDescriptorOwner(sd, &owner_sid, &defaulted);
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    if (owner) what |= OWNER_SECURITY_INFORMATION;
    std::wstring path = p.wstring();
    const DWORD rc = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, what, owner ? owner_sid : nullptr, nullptr,
                                           dacl, nullptr);
    LocalFree(sd);
    return rc;
}

TEST(ElevationGuardWin32, TheFoldersAccessListDecides) {
    testing::TempFolder dir{"elevation-guard"};
    const std::filesystem::path exe = dir.path() / "korvanix-collector.exe";
    testing::write_text(exe, "");
    // Administrators own both; only they and the system may change them.
    const wchar_t* sound = L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFX;;;BU)";
    if (set_security(exe, sound, true) != ERROR_SUCCESS || set_security(dir.path(), sound, true) != ERROR_SUCCESS)
        GTEST_SKIP() << "this system does not let the owner be set to the administrators";
    auto ok = check_elevation_target(exe, read_object_security);
    EXPECT_TRUE(ok.ok()) << ok.error();

    // Everyone may add a file to the folder (a DLL beside the collector).
    ASSERT_EQ(set_security(dir.path(), L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200ab;;;WD)", false),
              static_cast<DWORD>(ERROR_SUCCESS));
    auto refused = check_elevation_target(exe, read_object_security);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("pode alterar " + support::path_text(dir.path()) + ")"), std::string::npos)
        << refused.error();
    EXPECT_NE(refused.error().find("instale o tessarwind para todos os usuários (por máquina)"), std::string::npos);
    set_security(dir.path(), L"D:(A;OICI;FA;;;WD)", false);  // removable again
}

}  // namespace
}  // namespace tessarwind
