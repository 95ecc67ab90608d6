// The elevation check against the system's own owners and access lists: a
// program the user owns is refused, and so is a folder whose access list lets
// everyone add files; one only the administrators and the system may change
// is accepted.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/elevation_guard.hpp"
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

// The test's folder, for the reader below.
std::filesystem::path& test_folder() {
    static std::filesystem::path folder;
    return folder;
}

// The system's reader with the owner taken as the administrators: the access
// list alone decides (wine keeps the creating user as every file's owner).
// The folders above the test's folder (the user's, here) count as sound.
support::Result<ObjectSecurity, std::string> read_access_list(const std::filesystem::path& p) {
    const auto rel = p.lexically_relative(test_folder());
    if (rel.empty() || *rel.begin() == "..")
        return ObjectSecurity{"S-1-5-32-544", "", std::vector<AccessEntry>{{true, false, 0x1f01ff, "S-1-5-18", {}}}};
    auto s = read_object_security(p);
    if (s) s->owner_sid = "S-1-5-32-544";
    return s;
}

TEST(ElevationGuardWin32, TheOwnerAndTheAccessListsDecide) {
    testing::TempFolder dir{"elevation-guard"};
    const std::filesystem::path exe = dir.path() / "korvanix-collector.exe";
    testing::write_text(exe, "");
    test_folder() = dir.path().lexically_normal();
    // Files the user made are the user's: a per-user installation is refused.
    auto own = check_elevation_target(exe, read_object_security);
    ASSERT_FALSE(own.ok());
    EXPECT_NE(own.error().find(" pode alterar " + support::path_text(exe) + ")"), std::string::npos) << own.error();

    // Everyone may add a file to the folder (a DLL beside the collector).
    ASSERT_EQ(set_security(dir.path(), L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200ab;;;WD)", false),
              static_cast<DWORD>(ERROR_SUCCESS));
    auto folder = read_access_list(dir.path());
    ASSERT_TRUE(folder.ok()) << folder.error();
    bool everyone = false;
    for (const AccessEntry& e : folder->dacl.value_or(std::vector<AccessEntry>{}))
        everyone |= e.allows && e.sid == "S-1-1-0" && e.mask == 0x1200ab;
    if (!everyone) GTEST_SKIP() << "this file system keeps no access lists (wine without extended attributes)";
    EXPECT_TRUE(untrusted_writer(*folder).has_value());

    // Only the administrators and the system may change them.
    const wchar_t* sound = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFX;;;BU)";
    ASSERT_EQ(set_security(exe, sound, false), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(set_security(dir.path(), sound, false), static_cast<DWORD>(ERROR_SUCCESS));
    auto ok = check_elevation_target(exe, read_access_list);
    EXPECT_TRUE(ok.ok()) << ok.error();
    set_security(exe, L"D:(A;;FA;;;WD)", false);  // removable again
    set_security(dir.path(), L"D:(A;OICI;FA;;;WD)", false);
}

}  // namespace
}  // namespace tessarwind
