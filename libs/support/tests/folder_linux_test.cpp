/*
 * Checks on Linux that a Folder, once opened, does all its work in the directory it opened: later
 * path swaps don't redirect it, links at entry names are refused or removed rather than followed,
 * owned files are checked for owner and mode, and reads are bounded. The fixture gives each test a
 * fresh tree holding "data", the folder under test, and "elsewhere", which holds link targets and
 * must never change. Checks that go by path confirm where each operation really landed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/atomic_file.hpp"
#include "support/folder.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

// Each test gets its own directory tree, made in SetUp and removed in TearDown.
class FolderLinux : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and sibling tests from sharing a
        // tree; remove_all first clears anything left by an earlier run that crashed.
        dir_ = fs::temp_directory_path() /
               ("kx-folder-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "elsewhere");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads the whole file as bytes; a missing file reads as an empty string because the stream
    // simply fails.
    static std::string text_of(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Creates or truncates the file, then writes the text as is.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    fs::path dir_;
};

}  // namespace

// The folder was opened and checked; afterwards its path is moved aside and a
// link to somewhere else takes its place. Everything made, replaced, renamed,
// read and listed through the open folder stays in the folder that was
// checked.
TEST_F(FolderLinux, WorkStaysInTheOpenedFolderAfterItsPathIsSwappedForALink) {
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok()) << folder.error().display();
    // The swap happens only after open, so each later operation reaches "moved" only if it acts on
    // the opened directory rather than resolving the "data" path again.
    fs::rename(dir_ / "data", dir_ / "moved");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "data");

    auto made = folder->create_new("sessao-1.v2rec", FileAccess::OwnerOnly);
    ASSERT_TRUE(made.ok()) << made.error().display();
    // The arguments are the final name, the temporary name and the content.
    ASSERT_TRUE(folder->replace_file("123.cache", "123.cache.tmp", "tabela").ok());
    ASSERT_TRUE(folder->rename_replacing("123.cache", "124.cache").ok());
    auto read = folder->read_file("124.cache", 100);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, "tabela");

    auto names = folder->list();
    ASSERT_TRUE(names.ok());
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"124.cache", "sessao-1.v2rec"}));

    // These checks go by path: the files must be in the renamed original, and the link's target
    // must still be empty.
    EXPECT_TRUE(fs::exists(dir_ / "moved" / "sessao-1.v2rec"));
    EXPECT_EQ(text_of(dir_ / "moved" / "124.cache"), "tabela");
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

// A link left at the temporary name is removed as a link: its target keeps
// its bytes, and the new file is a plain file of the owner's.
TEST_F(FolderLinux, ALinkAtTheTemporaryNameIsRemovedAndItsTargetUntouched) {
    write(dir_ / "elsewhere" / "victim", "keep me");
    // The link is planted before the folder is opened, as if left over from an earlier run.
    fs::create_symlink(dir_ / "elsewhere" / "victim", dir_ / "data" / "a.json.tmp");
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder->replace_file("a.json", "a.json.tmp", "{}").ok());
    EXPECT_EQ(text_of(dir_ / "elsewhere" / "victim"), "keep me");
    // symlink_status checks the link itself, so this fails if the link still stands even when its
    // target exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "data" / "a.json.tmp")));
    EXPECT_EQ(text_of(dir_ / "data" / "a.json"), "{}");
    struct stat st{};
    ASSERT_EQ(::lstat((dir_ / "data" / "a.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Only the permission bits are compared: read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What open_regular refuses, each without waiting on it.
TEST_F(FolderLinux, OpensOnlyARegularFileStandingAtItsOwnName) {
    write(dir_ / "elsewhere" / "target", "secret");
    fs::create_symlink(dir_ / "elsewhere" / "target", dir_ / "data" / "link");
    // Opening a FIFO for reading would block until a writer came, so this entry shows the refusal
    // happens without opening it that way.
    ASSERT_EQ(::mkfifo((dir_ / "data" / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "data" / "sub");
    write(dir_ / "data" / "plain", "ok");
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());

    auto link = folder->open_regular("link");
    ASSERT_FALSE(link.ok());
    // ELOOP is the errno POSIX open gives for a final link under O_NOFOLLOW.
    EXPECT_EQ(link.error().code, ELOOP) << link.error().display();
    auto fifo = folder->open_regular("fifo");
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error().display(), not_regular_file().display());
    // Only the refusal is checked here, not which error a directory gives.
    EXPECT_FALSE(folder->open_regular("sub").ok());
    auto missing = folder->open_regular("missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(is_not_found(missing.error())) << missing.error().display();
    EXPECT_TRUE(folder->open_regular("plain").ok());
    // Refused to be made where a link stands, and the link's target untouched.
    EXPECT_FALSE(folder->create_new("link", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(text_of(dir_ / "elsewhere" / "target"), "secret");
}

// A program's own file must be the user's and writable by nobody else.
TEST_F(FolderLinux, OwnFilesAreTheUsersAndWritableByThemAlone) {
    struct Case {
        const char* name;
        mode_t mode;
        bool foreign_owner;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"private", 0600, false, nullptr},
        {"readable", 0644, false, nullptr},
        {"group-writable", 0620, false, "pode ser alterado por outros usuários; recusado"},
        {"world-writable", 0606, false, "pode ser alterado por outros usuários; recusado"},
        {"planted", 0600, true, "pertence a outro usuário (uid 65534); recusado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Handing a file to another user needs root, so without it the foreign-owner case is
        // skipped and the rest still run.
        if (c.foreign_owner && ::geteuid() != 0) continue;  // giving a file away needs root
        const fs::path p = dir_ / "data" / c.name;
        write(p, "{}");
        // chmod after the write sets the exact mode, free of the umask applied when the file was
        // made.
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
        if (c.foreign_owner) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        }
        auto folder = Folder::open(dir_ / "data");
        ASSERT_TRUE(folder.ok());
        auto file = folder->open_regular(c.name);
        ASSERT_TRUE(file.ok());
        // The path is used for the message: the expected refusal quotes it.
        auto own = check_own_file(*file, p);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(own.ok()) << own.error().display();
        } else {
            ASSERT_FALSE(own.ok());
            EXPECT_EQ(own.error().display(), "o arquivo '" + p.string() + "' " + c.refusal);
        }
    }
}

TEST_F(FolderLinux, ReadingStopsAtTheBoundBeforeAllocating) {
    write(dir_ / "data" / "big", std::string(5000, 'x'));
    auto folder = Folder::open(dir_ / "data");
    ASSERT_TRUE(folder.ok());
    // A bound of 4096 is below the 5000-byte file and fails; a bound equal to the size succeeds,
    // so a file exactly at the bound is accepted.
    auto r = folder->read_file("big", 4096);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "arquivo maior que 4096 bytes");
    auto whole = folder->read_file("big", 5000);
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    EXPECT_EQ(whole->size(), 5000u);
}
