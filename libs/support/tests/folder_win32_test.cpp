#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/atomic_file.hpp"
#include "support/folder.hpp"
#include "wine_links_win32.hpp"

namespace fs = std::filesystem;
using namespace support;
using support::testing::make_link;
using support::testing::remove_tree;
using support::testing::under_wine;

namespace {

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class FolderWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kx-folder-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        remove_tree(dir_);
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "elsewhere");
    }
    void TearDown() override { remove_tree(dir_); }

    fs::path dir_;
};

}  // namespace

// The folder was opened; afterwards its path is moved aside and a link to
// somewhere else takes its place. A file made through the open folder lands
// in the folder that was opened, never where the path leads now.
TEST_F(FolderWin32, AFileMadeThroughTheFolderLandsInItAfterItsPathIsSwappedForALink) {
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok()) << folder.error().display();
    ASSERT_TRUE(MoveFileExW((dir_ / "data").c_str(), (dir_ / "moved").c_str(), 0)) << GetLastError();
    ASSERT_TRUE(make_link(dir_ / "elsewhere", dir_ / "data", true));

    auto made = folder->create_new("sessao-1.v2rec", FileAccess::OwnerOnly);
    ASSERT_TRUE(made.ok()) << made.error().display();
    const std::uint8_t bytes[] = {'V', '2'};
    ASSERT_TRUE(made->write_all(bytes, sizeof bytes).ok());
    ASSERT_TRUE(made->close().ok());

    EXPECT_EQ(text_of(dir_ / "moved" / "sessao-1.v2rec"), "V2");
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    // Made once: the name is taken now.
    EXPECT_FALSE(folder->create_new("sessao-1.v2rec", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(text_of(dir_ / "moved" / "sessao-1.v2rec"), "V2");
    // Listed through the open folder too, not where the path leads.
    write(dir_ / "elsewhere" / "12345.cache", "");
    auto names = folder->list();
    ASSERT_TRUE(names.ok()) << names.error().display();
    EXPECT_EQ(*names, std::vector<std::string>{"sessao-1.v2rec"});
}

// Renames and removals through the open folder act on the folder that was
// opened, also after its path was swapped for a link, and what the link
// leads to keeps its files. Wine cannot show it: an entry it opens through
// the folder carries the path the folder's path gives it (through the link
// by now), and wine renames and removes it by that path; the folder refuses
// such an entry (it seems to lie outside), and under wine the test checks no
// more than that nothing where the link leads was touched. On Windows it runs
// whole (README, "Checking the live capture on Windows").
TEST_F(FolderWin32, RenamesAndRemovesInTheOpenedFolderAfterItsPathIsSwapped) {
    write(dir_ / "data" / "a", "a");
    write(dir_ / "data" / "b", "b");
    write(dir_ / "elsewhere" / "a", "other a");
    write(dir_ / "elsewhere" / "b", "other b");
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(MoveFileExW((dir_ / "data").c_str(), (dir_ / "moved").c_str(), 0)) << GetLastError();
    ASSERT_TRUE(make_link(dir_ / "elsewhere", dir_ / "data", true));

    auto renamed = folder->rename_replacing("a", "c");
    auto removed = folder->remove("b");
    auto replaced = folder->replace_file("d", "d.tmp", "d");
    EXPECT_EQ(text_of(dir_ / "elsewhere" / "a"), "other a");
    EXPECT_EQ(text_of(dir_ / "elsewhere" / "b"), "other b");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "c"));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "d"));
    if (under_wine()) GTEST_SKIP() << "wine renames and removes by the path: checked by hand on Windows";
    ASSERT_TRUE(renamed.ok()) << renamed.error().display();
    ASSERT_TRUE(removed.ok()) << removed.error().display();
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    EXPECT_EQ(text_of(dir_ / "moved" / "c"), "a");
    EXPECT_EQ(text_of(dir_ / "moved" / "d"), "d");
    EXPECT_FALSE(fs::exists(dir_ / "moved" / "a"));
    EXPECT_FALSE(fs::exists(dir_ / "moved" / "b"));
    EXPECT_FALSE(fs::exists(dir_ / "moved" / "d.tmp"));
}

// A temporary file left over and still open elsewhere (a reader or a virus
// scanner that shares deletion) gives way to the next replace: removed with
// POSIX semantics, its name is free at once. Wine offers no such removal:
// there the plain one stands in, and the name stays taken until the other
// handle is closed.
TEST_F(FolderWin32, ALeftoverTemporaryFileOpenElsewhereGivesWayToTheReplace) {
    const fs::path tmp = dir_ / "data" / "a.json.tmp";
    write(tmp, "left over");
    HANDLE other = CreateFileW(tmp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());
    auto replaced = folder->replace_file("a.json", "a.json.tmp", "{}");
    if (under_wine()) {
        EXPECT_FALSE(replaced.ok());
        CloseHandle(other);
        EXPECT_FALSE(fs::exists(tmp));
        replaced = folder->replace_file("a.json", "a.json.tmp", "{}");
    } else {
        CloseHandle(other);
    }
    ASSERT_TRUE(replaced.ok()) << replaced.error().display();
    EXPECT_EQ(text_of(dir_ / "data" / "a.json"), "{}");
    EXPECT_FALSE(fs::exists(tmp));
}

// A link left at the temporary name never takes the replacement to its
// target: on Windows the link is opened as itself and removed; wine opens a
// Unix link's target even when told not to, and then the leftover is
// refused (it lies outside the folder) and nothing is written. The target
// keeps its bytes either way, by the open folder and by the path.
TEST_F(FolderWin32, ALinkAtTheTemporaryNameLeavesItsTargetUntouched) {
    write(dir_ / "elsewhere" / "victim", "keep me");
    const fs::path tmp = dir_ / "data" / "a.json.tmp";
    ASSERT_TRUE(make_link(dir_ / "elsewhere" / "victim", tmp, false));
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());
    const struct {
        const char* route;
        std::function<Result<void, IoError>()> replace;
    } routes[] = {
        {"folder", [&] { return folder->replace_file("a.json", "a.json.tmp", "{}"); }},
        {"path", [&] { return replace_file_atomic(dir_ / "data" / "a.json", tmp, "{}"); }},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.route);
        auto replaced = r.replace();
        EXPECT_EQ(text_of(dir_ / "elsewhere" / "victim"), "keep me");
        if (under_wine()) {
            ASSERT_FALSE(replaced.ok());
            EXPECT_NE(replaced.error().display().find("fora da pasta"), std::string::npos) << replaced.error().display();
            EXPECT_FALSE(fs::exists(dir_ / "data" / "a.json"));
        } else {
            ASSERT_TRUE(replaced.ok()) << replaced.error().display();
            EXPECT_EQ(text_of(dir_ / "data" / "a.json"), "{}");
            EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
        }
    }
}

// What open_regular refuses, and what it opens.
TEST_F(FolderWin32, OpensOnlyARegularFileStandingAtItsOwnName) {
    write(dir_ / "elsewhere" / "target", "secret");
    ASSERT_TRUE(make_link(dir_ / "elsewhere" / "target", dir_ / "data" / "link", false));
    fs::create_directory(dir_ / "data" / "sub");
    write(dir_ / "data" / "plain", "ok");
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());

    auto link = folder->read_file("link", 100);
    ASSERT_FALSE(link.ok());
    EXPECT_NE(link.error().display().find("recusado"), std::string::npos) << link.error().display();
    auto sub = folder->open_regular("sub");
    ASSERT_FALSE(sub.ok());
    EXPECT_EQ(sub.error().display(), not_regular_file().display());
    auto missing = folder->open_regular("missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(is_not_found(missing.error())) << missing.error().display();
    auto plain = folder->read_file("plain", 100);
    ASSERT_TRUE(plain.ok()) << plain.error().display();
    EXPECT_EQ(*plain, "ok");
    // Refused to be made where a link stands, and the link's target untouched.
    EXPECT_FALSE(folder->create_new("link", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(text_of(dir_ / "elsewhere" / "target"), "secret");
}

// A new file (a recording while it is written) holds no DELETE access: a
// reader that shares reading and writing but not deletion opens it.
TEST_F(FolderWin32, ANewFileCanBeReadWhileItIsWritten) {
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());
    auto made = folder->create_new("sessao-2.v2rec", FileAccess::OwnerOnly);
    ASSERT_TRUE(made.ok()) << made.error().display();
    const std::uint8_t bytes[] = {'V', '2', 'R'};
    ASSERT_TRUE(made->write_all(bytes, sizeof bytes).ok());
    HANDLE reader = CreateFileW((dir_ / "data" / "sessao-2.v2rec").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
}

TEST_F(FolderWin32, RenamesAndRemovesTheEntriesThemselves) {
    write(dir_ / "data" / "a", "new");
    write(dir_ / "data" / "b", "old");
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder->rename_replacing("a", "b").ok());
    EXPECT_FALSE(fs::exists(dir_ / "data" / "a"));
    EXPECT_EQ(text_of(dir_ / "data" / "b"), "new");
    ASSERT_TRUE(folder->remove("b").ok());
    EXPECT_FALSE(fs::exists(dir_ / "data" / "b"));
    EXPECT_TRUE(folder->remove("b").ok());  // not there: no error
    auto gone = folder->rename_replacing("b", "c");
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(is_not_found(gone.error())) << gone.error().display();
    // A missing folder does not open.
    EXPECT_FALSE(Folder::open(dir_ / "elsewhere" / "none").ok());
}
