// What a path leads to, or the system's own error of looking there.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/path_entry.hpp"

namespace fs = std::filesystem;
using namespace support;

TEST(PathEntry, KindOrTheSystemsError) {
#ifdef _WIN32
    constexpr int no_file = 2;    // ERROR_FILE_NOT_FOUND
    constexpr int no_folder = 3;  // ERROR_PATH_NOT_FOUND
#else
    constexpr int no_file = ENOENT;
    constexpr int no_folder = ENOENT;
#endif
    const fs::path d = fs::temp_directory_path() /
                       ("kx-path-entry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(d);
    fs::create_directories(d / "pasta");
    std::ofstream(d / "arquivo") << "x";
    // The kind at a path that must have one; none (and the test's failure
    // with the system's reason) when looking there failed.
    const auto kind_at = [](const fs::path& p) -> std::optional<EntryKind> {
        auto r = entry_kind_at(p);
        if (!r) {
            ADD_FAILURE() << p << ": " << r.error().display();
            return std::nullopt;
        }
        return *r;
    };

    EXPECT_EQ(kind_at(d / "pasta"), EntryKind::folder);
    EXPECT_EQ(kind_at(d / "pasta" / ""), EntryKind::folder);
    EXPECT_EQ(kind_at(d / "arquivo"), EntryKind::other);
#ifndef _WIN32
    // Links are followed, to the end.
    fs::create_directory_symlink(d / "pasta", d / "ligada");
    fs::create_directory_symlink(d / "perdida", d / "solta");
    EXPECT_EQ(kind_at(d / "ligada"), EntryKind::folder);
    auto dangling = entry_kind_at(d / "solta");
    ASSERT_FALSE(dangling.ok());
    EXPECT_EQ(dangling.error().code, ENOENT);
#endif

    struct Case {
        const char* what;
        fs::path path;
        int error;  // 0: any of the system's own
    };
    const Case cases[] = {
        {"missing", d / "nada", no_file},
        {"a folder on the way missing", d / "nada" / "Varo2", no_folder},
        {"through a file", d / "arquivo" / "Varo2", 0},
    };
    for (const Case& c : cases) {
        const auto r = entry_kind_at(c.path);
        ASSERT_FALSE(r.ok()) << c.what;
        if (c.error) EXPECT_EQ(r.error().code, c.error) << c.what;
        else EXPECT_NE(r.error().code, 0) << c.what;
        EXPECT_FALSE(r.error().message.empty()) << c.what;
    }
    fs::remove_all(d);
}
