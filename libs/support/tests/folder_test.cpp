/*
 * Checks the name rules and listing that a Folder keeps on every platform. Any name that is not a
 * single plain entry name is refused by is_bare_file_name and by every Folder operation, whether
 * given as the final or the temporary name, and nothing on disk changes. Listing returns each
 * entry's name except "." and "..", on repeated calls and for an empty folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/app_folders.hpp"
#include "support/folder.hpp"
#include "support/path_text.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Every operation on a name takes a bare name alone: nothing reaches outside
// the folder, and nothing in it is touched.
TEST(Folder, RefusesEveryNameThatIsNotABareName) {
    // process_id() keeps runs that happen at the same time in separate trees.
    const fs::path dir = fs::temp_directory_path() / ("kx-folder-names-" + std::to_string(process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "elsewhere");
    // Sentinel files whose contents are checked afterwards, to show that no refused name read or
    // wrote outside or inside the folder.
    std::ofstream(dir / "elsewhere" / "x", std::ios::binary) << "x";
    std::ofstream(dir / "data" / "a", std::ios::binary) << "a";
    std::vector<std::string> names = {"", ".", "..", "../elsewhere/x", "sub/x", "/etc/passwd",
                                      // control characters
                                      std::string("a\0b", 3), "a\nb", "\x01", "a\x1f", "a\x7f", "\t"};
#ifdef _WIN32
    names.insert(names.end(), {"..\\elsewhere\\x", "sub\\x", "\\x", "C:x", "a:fluxo",
                               // Windows paths drop a name's last dots and spaces
                               "a.", "a..", "a ", "a. ", "a.json.",
                               // DOS devices, in any case, also with an extension
                               "CON", "con", "PRN", "aux", "Nul", "NUL.txt", "nul.tar.gz", "NUL .txt", "COM1",
                               "com9", "COM0", "LPT1", "lpt9.log", "COM\xC2\xB9", "lpt\xC2\xB3.txt"});
#endif
    {
        auto folder = Folder::open(dir / "data");
        ASSERT_TRUE(folder.ok());
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(is_bare_file_name(name));
            auto opened = folder->open_regular(name);
            ASSERT_FALSE(opened.ok());
            // The refusal must be the exact invalid_file_name error, not some later error from the
            // file system.
            EXPECT_EQ(opened.error().display(), invalid_file_name(name).display());
            EXPECT_FALSE(folder->create_new(name, FileAccess::OwnerOnly).ok());
            EXPECT_FALSE(folder->remove(name).ok());
            // Each name is tried both as the final name and as the temporary name.
            EXPECT_FALSE(folder->replace_file(name, "t", "").ok());
            EXPECT_FALSE(folder->replace_file("a", name, "").ok());
            EXPECT_FALSE(folder->rename_replacing("a", name).ok());
        }
    }
    // The inner block has already destroyed the Folder, so nothing it held open remains when the
    // tree is removed.
    EXPECT_EQ(text_of(dir / "elsewhere" / "x"), "x");
    EXPECT_EQ(text_of(dir / "data" / "a"), "a");
    fs::remove_all(dir);
    // Near misses are names like any other.
    for (const char* name : {"a", ".a", "a.b", "a b", "a .b", " a", "...a", "CONS", "CON1", "xCON", "NULL.txt",
                             "COM", "COM10", "LPT", "COMx", "com\xC2\xB9x", "COM\xC2\xB4", "12345.cache.tmp",
                             "gravações", "a~1"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_bare_file_name(name));
    }
}

// A listing gives every entry's name but "." and "..", and starts from the
// first entry each time.
TEST(Folder, ListsItsEntriesThroughTheOpenFolder) {
    const fs::path dir = fs::temp_directory_path() / ("kx-folder-list-" + std::to_string(process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data" / "sub");
    fs::create_directories(dir / "empty");
    // path_from_text turns the UTF-8 literal into a path, so the non-ASCII name lands on disk as
    // the same name on every platform.
    for (const char* name : {"12345.cache", "b", "gravações"}) std::ofstream(dir / "data" / path_from_text(name)) << "x";
    {
        auto folder = Folder::open(dir / "data");
        ASSERT_TRUE(folder.ok());
        // Two rounds show that a second list() call starts again from the first entry instead of
        // going on from the end.
        for (int round = 0; round < 2; ++round) {
            auto names = folder->list();
            ASSERT_TRUE(names.ok()) << names.error().display();
            // Sorted first, because the listing's order is not fixed; "sub" shows directories are
            // listed too.
            std::sort(names->begin(), names->end());
            EXPECT_EQ(*names, (std::vector<std::string>{"12345.cache", "b", "gravações", "sub"})) << round;
        }
        auto empty = Folder::open(dir / "empty");
        ASSERT_TRUE(empty.ok());
        auto none = empty->list();
        ASSERT_TRUE(none.ok()) << none.error().display();
        // An empty folder gives an empty list, not an error.
        EXPECT_EQ(*none, std::vector<std::string>{});
    }
    fs::remove_all(dir);
}
