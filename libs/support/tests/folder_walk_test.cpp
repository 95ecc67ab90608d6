/*
 * Checks that folders_from_root lists a path's folders from its first component down to the path
 * itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/folder_walk.hpp"

namespace fs = std::filesystem;

TEST(FolderWalk, GivesEveryFolderFromTheRootDown) {
    struct Case {
        fs::path path;
        std::vector<fs::path> folders;
    };
#ifdef _WIN32
    const fs::path r = L"C:\\";
#else
    const fs::path r = "/";
#endif
    const Case cases[] = {
        {r / "a" / "b" / "c", {r, r / "a", r / "a" / "b", r / "a" / "b" / "c"}},
        {r / "a" / "b" / "", {r, r / "a", r / "a" / "b"}},  // a trailing separator
        {r, {r}},
        {fs::path("a") / "b", {fs::path("a"), fs::path("a") / "b"}},
        {fs::path(), {}},
    };
    // A trailing separator adds no empty last entry, a relative path starts at its first name
    // rather than at a root, and an empty path yields none.
    for (const Case& c : cases) EXPECT_EQ(support::folders_from_root(c.path), c.folders) << c.path;
}
