#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/folder.hpp"
#include "support_os/file_place_win32.hpp"
#include "support_os/held_folder.hpp"
#include "support_os/held_folder_win32.hpp"
#include "wine_links_win32.hpp"

namespace fs = std::filesystem;
using namespace support;
using support::testing::make_link;
using support::testing::remove_tree;

namespace {

fs::path fresh_folder(const char* name) {
    const fs::path d = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(GetCurrentProcessId()));
    remove_tree(d);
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
        {L"\\\\?\\C:\\kx\\Documents and Settings", L"\\\\?\\C:\\kx", L"DOCUME~1", false},            // a short name is another
        {L"\\\\?\\C:\\kx\\elsewhere", L"\\\\?\\C:\\kx", L"JOHNDO~1", false},                        // not any leaf for a '~'
        {L"\\\\?\\C:\\kx\\JOHNDO~1", L"\\\\?\\C:\\kx", L"johndo~1", true},                          // a long name with '~'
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

// What the holder writes goes through the held folder's own handle, and lands
// in that folder.
TEST(HeldFolderWin32, FilesAreMadeThroughTheHeldFolder) {
    const fs::path d = fresh_folder("kx-held-files");
    {
        auto held = hold_folder(d / L"tabelas" / L"global");
        ASSERT_TRUE(held.ok()) << held.error();
        const Folder& folder = held->folder();
        ASSERT_TRUE(folder);
        auto made = folder.create_new("sessao-1.v2rec", FileAccess::OwnerOnly);
        ASSERT_TRUE(made.ok()) << made.error().display();
        ASSERT_TRUE(made->close().ok());
        ASSERT_TRUE(folder.replace_file("123.cache", "123.cache.tmp", "tabela").ok());
        EXPECT_TRUE(fs::is_regular_file(d / L"tabelas" / L"global" / L"sessao-1.v2rec"));
        auto read = folder.read_file("123.cache", 100);
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_EQ(*read, "tabela");
        EXPECT_FALSE(fs::exists(d / L"tabelas" / L"global" / L"123.cache.tmp"));
        // Still held with its own handle: the folder cannot be renamed.
        EXPECT_FALSE(MoveFileExW((d / L"tabelas").c_str(), (d / L"outra").c_str(), 0));
    }
    fs::remove_all(d);
}

// A path given with a short (8.3) name, as the temporary folder's fallback
// can be ("JOHNDO~1"), is spelled long before its components are compared
// with their final paths: held, and the folder made below the long name.
TEST(HeldFolderWin32, AShortNameOnThePathIsSpelledLong) {
    const fs::path d = fresh_folder("kx-held-short");
    const fs::path long_one = d / L"Documents and Settings";
    fs::create_directories(long_one);
    std::wstring shorter(MAX_PATH, L'\0');
    const DWORD n = GetShortPathNameW(long_one.c_str(), shorter.data(), static_cast<DWORD>(shorter.size()));
    ASSERT_GT(n, 0u);
    shorter.resize(n);
    ASSERT_NE(shorter.find(L'~'), std::wstring::npos) << "no short name made: " << fs::path(shorter).string();
    {
        auto held = hold_folder(fs::path(shorter) / L"dados");
        ASSERT_TRUE(held.ok()) << held.error();
        EXPECT_EQ(held->path(), long_one / L"dados");
        EXPECT_TRUE(fs::is_directory(long_one / L"dados"));
    }
    fs::remove_all(d);
}

// A folder below a held one is made through the held folder's handle by its
// bare name, never by its path: after the held folder's path was moved aside
// and a link put in its place (as a held folder that its user empties and
// makes a mount point leads elsewhere), the new folder lands in the folder
// that was held, and nothing is made where the link leads. (The walk then
// refuses it: it no longer lies where the path was checked.)
TEST(HeldFolderWin32, AFolderIsMadeThroughItsHeldParentWhereverTheParentsPathLeads) {
    const fs::path d = fresh_folder("kx-held-through");
    fs::create_directories(d / L"korvanix");
    fs::create_directories(d / L"elsewhere");
    // Opened as the walk opens it, but sharing deletion, so that the test can
    // move it aside.
    const FolderOpenRequest r = held_folder_request(false);
    HANDLE parent = CreateFileW((d / L"korvanix").c_str(), r.access, r.share | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(parent, INVALID_HANDLE_VALUE) << GetLastError();
    const std::wstring parent_final = final_path_of(parent);
    ASSERT_FALSE(parent_final.empty());
    ASSERT_TRUE(MoveFileExW((d / L"korvanix").c_str(), (d / L"moved").c_str(), 0)) << GetLastError();
    ASSERT_TRUE(make_link(d / L"elsewhere", d / L"korvanix", true));

    const fs::path asked = d / L"korvanix" / L"tabelas";
    auto held = hold_component(parent, parent_final, asked, asked);
    if (held) CloseHandle(static_cast<HANDLE>(held->handle));
    CloseHandle(parent);
    EXPECT_FALSE(held.ok());
    EXPECT_TRUE(fs::is_directory(d / L"moved" / L"tabelas"));
    EXPECT_TRUE(fs::is_empty(d / L"elsewhere"));
    remove_tree(d);
}

// A folder name that no Windows path carries as it is, or that UTF-8 cannot
// carry, is not made under another name: refused before anything is made.
TEST(HeldFolderWin32, ANameThatPathsCannotCarryIsNotMade) {
    const fs::path d = fresh_folder("kx-held-names");
    for (const wchar_t* name : {L"CON", L"nul.txt", L"Com1", L"gravacoes.", L"gravacoes ", L"a\xD800" L"b"}) {
        const fs::path asked = d / name / L"dentro";
        auto held = hold_folder(asked);
        ASSERT_FALSE(held.ok()) << fs::path(name).string();
        EXPECT_EQ(held.error().rfind("não foi possível criar a pasta '", 0), 0u) << held.error();
        EXPECT_TRUE(fs::is_empty(d)) << held.error();
    }
    fs::remove_all(d);
}
