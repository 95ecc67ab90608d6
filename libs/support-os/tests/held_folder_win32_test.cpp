#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support_os/file_place_win32.hpp"
#include "support_os/held_folder.hpp"
#include "support_os/held_folder_win32.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

fs::path fresh_folder(const char* name) {
    const fs::path d = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

}  // namespace

// Windows weighs sharing only against opens that ask for data or DELETE
// access: an open for attributes alone holds nothing, whatever it shares.
TEST(HeldFolderWin32, FoldersAreOpenedForDataAndShareNoDeletionBelowTheRoot) {
    for (const bool root : {false, true}) {
        const FolderOpenRequest r = held_folder_request(root);
        EXPECT_NE(r.access & (FILE_LIST_DIRECTORY | FILE_TRAVERSE), 0u) << root;
        EXPECT_EQ(r.access & SYNCHRONIZE, static_cast<DWORD>(SYNCHRONIZE)) << root;
        EXPECT_EQ(r.access & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER), 0u) << root;
        EXPECT_EQ(r.share & (FILE_SHARE_READ | FILE_SHARE_WRITE), static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
        EXPECT_EQ((r.share & FILE_SHARE_DELETE) != 0, root);
    }
}

TEST(HeldFolderWin32, HeldFoldersCannotBeRenamedUntilReleased) {
    const fs::path d = fresh_folder("kx-held");
    const fs::path deep = d / L"dados" / L"gravações";
    {
        auto held = hold_folder(deep);
        ASSERT_TRUE(held.ok()) << held.error();
        EXPECT_TRUE(fs::is_directory(deep));
        EXPECT_FALSE(MoveFileExW(deep.c_str(), (d / L"dados" / L"outra").c_str(), 0));
        EXPECT_FALSE(MoveFileExW((d / L"dados").c_str(), (d / L"outros").c_str(), 0));
        // Files below are made and replaced as before.
        HANDLE f = CreateFileW((deep / L"a.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(f);
        EXPECT_TRUE(MoveFileExW((deep / L"a.bin").c_str(), (deep / L"b.bin").c_str(), MOVEFILE_REPLACE_EXISTING));
    }
    EXPECT_TRUE(MoveFileExW(deep.c_str(), (d / L"dados" / L"outra").c_str(), 0)) << GetLastError();
    fs::remove_all(d);
}

TEST(HeldFolderWin32, LiesDirectlyInComparesTheWholeFolderAndOneName) {
    struct Case {
        const wchar_t* entry;
        const wchar_t* folder;
        const wchar_t* name;
        bool lies;
    };
    const Case cases[] = {
        {L"\\\\?\\C:\\Users\\ana\\kx\\a.json", L"\\\\?\\C:\\Users\\ana\\kx", L"a.json", true},
        {L"\\\\?\\C:\\Users\\ana\\kx\\A.JSON", L"\\\\?\\c:\\users\\ANA\\kx", L"a.json", true},   // letter case
        {L"\\\\?\\C:\\kx\\a.json", L"\\\\?\\C:\\kx\\", L"a.json", true},                           // folder with a separator
        {L"\\\\?\\C:\\Users\\ana\\kx\\Gravações\\x", L"\\\\?\\C:\\Users\\ana\\kx\\gravações", L"x", true},
        {L"\\\\?\\C:\\PROGRA~1\\kx\\a", L"\\\\?\\C:\\PROGRA~1\\kx", L"a", true},
        {L"\\\\?\\C:\\kx\\Documents and Settings", L"\\\\?\\C:\\kx", L"DOCUME~1", true},            // a short name
        {L"\\\\?\\C:\\Windows\\Temp\\a.json", L"\\\\?\\C:\\Users\\ana\\kx", L"a.json", false},     // a junction took it away
        {L"\\\\?\\C:\\Users\\ana\\kx2\\a.json", L"\\\\?\\C:\\Users\\ana\\kx", L"a.json", false},    // a longer sibling
        {L"\\\\?\\C:\\Users\\ana\\kx\\sub\\a.json", L"\\\\?\\C:\\Users\\ana\\kx", L"a.json", false}, // one level deeper
        {L"\\\\?\\C:\\Users\\ana\\kx\\b.json", L"\\\\?\\C:\\Users\\ana\\kx", L"a.json", false},     // another name
        {L"\\\\?\\C:\\Users\\ana\\kx", L"\\\\?\\C:\\Users\\ana\\kx", L"kx", false},                 // the folder itself
        {L"\\\\?\\D:\\Users\\ana\\kx\\a.json", L"\\\\?\\C:\\Users\\ana\\kx", L"a.json", false},     // another drive
        {L"", L"\\\\?\\C:\\kx", L"a", false},
        {L"\\\\?\\C:\\kx\\a", L"", L"a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(lies_directly_in(c.entry, c.folder, c.name), c.lies) << c.entry << " in " << c.folder;
}

TEST(HeldFolderWin32, AFileOpenedElsewhereThanItsPathSaysIsRefused) {
    const fs::path d = fresh_folder("kx-lies");
    fs::create_directories(d / L"a");
    fs::create_directories(d / L"b");
    const fs::path real = d / L"b" / L"x.tmp";
    HANDLE h = CreateFileW(real.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(check_lies_in_parent(h, real).ok());
    // The same handle, as if a path naming folder "a" had been taken to "b".
    auto refused = check_lies_in_parent(h, d / L"a" / L"x.tmp");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("fora da pasta"), std::string::npos) << refused.error().message;
    EXPECT_FALSE(check_lies_in_parent(h, d / L"b" / L"y.tmp").ok());
    CloseHandle(h);
    fs::remove_all(d);
}
