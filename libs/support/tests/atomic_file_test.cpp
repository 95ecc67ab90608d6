/*
 * Tests saving a file by writing a temporary file beside the target and renaming it over the
 * target, and reading a file back under a size limit. Each test works in its own fresh folder
 * under the system temp folder and removes it at the end. The checks cover four cases: a later
 * save replaces an earlier one, no temporary file is left after a save that succeeds or fails, a
 * failed rename leaves the target as it was, and read_file reports an over-limit or missing file
 * as an error carrying the OS error code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/atomic_file.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {
fs::path fresh_dir(const char* name) {
    // The run's random seed in the name keeps runs with different seeds apart; remove_all then
    // clears whatever an earlier run with the same seed left.
    fs::path d = fs::temp_directory_path() / (std::string("kx-support-") + name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}
}  // namespace

TEST(AtomicFile, ReplacesAndLeavesNoTemporary) {
    const fs::path d = fresh_dir("replace");
    const fs::path target = d / "settings.json";
    // with_extension swaps the last extension, so the "json" of settings.json becomes "json.tmp"
    // and the stem stays.
    const fs::path tmp = with_extension(target, "json.tmp");
    EXPECT_EQ(tmp.filename().string(), "settings.json.tmp");

    ASSERT_TRUE(replace_file_atomic(target, tmp, "first").ok());
    ASSERT_TRUE(replace_file_atomic(target, tmp, "second").ok());
    auto r = read_file(target);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "second");
    // The temporary name is free for the next save only if the rename consumed it.
    EXPECT_FALSE(fs::exists(tmp));
    fs::remove_all(d);
}

// A temporary file left by a save that never finished (a crash, a power
// cut) does not stand in the way, and none of its bytes survive.
TEST(AtomicFile, AStaleTemporaryFileIsReplaced) {
    const fs::path d = fresh_dir("stale");
    const fs::path target = d / "settings.json";
    const fs::path tmp = with_extension(target, "json.tmp");
    { std::ofstream(tmp, std::ios::binary) << "left over from a save that never finished"; }
    ASSERT_TRUE(replace_file_atomic(target, tmp, "new").ok());
    auto r = read_file(target);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, "new");
    EXPECT_FALSE(fs::exists(tmp));
    fs::remove_all(d);
}

TEST(AtomicFile, FailedRenameKeepsTargetAndRemovesTemporary) {
    const fs::path d = fresh_dir("fail");
    const fs::path target = d / "progress";
    fs::create_directories(target / "occupied");  // a non-empty folder cannot be replaced by a file
    const fs::path tmp = d / "progress.tmp";
    // Renaming a file over a non-empty folder fails, so this is a save that reaches the rename and
    // cannot finish it.
    auto r = replace_file_atomic(target, tmp, "data");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(fs::is_directory(target / "occupied"));
    // Even when the save fails, its temporary file must not be left behind.
    EXPECT_FALSE(fs::exists(tmp));
    fs::remove_all(d);
}

TEST(AtomicFile, ReadFileBoundsAndMissing) {
    const fs::path d = fresh_dir("read");
    const fs::path f = d / "big";
    { std::ofstream(f, std::ios::binary) << std::string(100, 'x'); }
    // The limit is inclusive: a 100-byte file reads with a limit of 100 and is refused with 99.
    EXPECT_TRUE(read_file(f, 100).ok());
    EXPECT_FALSE(read_file(f, 99).ok());
    auto missing = read_file(d / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().code, 0);
    // A missing file's message carries the OS error, shown with the text "(os error".
    EXPECT_NE(missing.error().display().find("(os error"), std::string::npos);
    fs::remove_all(d);
}
