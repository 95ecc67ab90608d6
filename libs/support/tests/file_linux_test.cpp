#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"
#include "support/file.hpp"

namespace fs = std::filesystem;
using namespace support;

TEST(FileLinux, OwnerOnlyIgnoresAPermissiveUmask) {
    const fs::path d = fs::temp_directory_path() / ("kx-file-mode-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    const mode_t old = ::umask(0);
    auto f = File::create_new(d / "private", FileAccess::OwnerOnly);
    auto g = File::create_new(d / "public", FileAccess::Default);
    auto saved = replace_file_atomic(d / "saved.json", d / "saved.json.tmp", "{}");
    ::umask(old);
    ASSERT_TRUE(f.ok() && g.ok());
    ASSERT_TRUE(saved.ok()) << saved.error().display();
    struct stat st{};
    ASSERT_EQ(::stat((d / "private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((d / "saved.json").c_str(), &st), 0);  // every save: settings, positions, pet progress
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((d / "public").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    fs::remove_all(d);
}

TEST(FileLinux, PrivateFoldersAreMadeForTheOwnerAlone) {
    const fs::path d = fs::temp_directory_path() / ("kx-private-folders-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    ::chmod(d.c_str(), 0755);  // an existing folder keeps its mode
    const mode_t old = ::umask(0);
    auto made = create_private_folders(d / "a" / "b");
    ::umask(old);
    ASSERT_TRUE(made.ok());
    struct stat st{};
    for (const fs::path& p : {d / "a", d / "a" / "b"}) {
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(create_private_folders(d / "a" / "b").ok());  // already there

    // A file where a folder should be.
    {
        std::FILE* f = std::fopen((d / "file").c_str(), "w");
        ASSERT_NE(f, nullptr) << d / "file";
        std::fclose(f);
    }
    auto blocked = create_private_folders(d / "file" / "sub");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().code, ENOTDIR);
    EXPECT_FALSE(create_private_folders(d / "file").ok());
    fs::remove_all(d);
}

TEST(FileLinux, LockedOpenRefusesALink) {
    const fs::path d = fs::temp_directory_path() / ("kx-file-locked-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    {
        auto f = File::create_new(d / "pkg", FileAccess::OwnerOnly);
        ASSERT_TRUE(f.ok());
    }
    fs::create_symlink(d / "pkg", d / "pkg-link");
    EXPECT_FALSE(File::open_read_locked(d / "pkg-link").ok());
    EXPECT_TRUE(File::open_read_locked(d / "pkg").ok());
    fs::remove_all(d);
}

namespace {

// Runs `read` on a thread and waits at most 60 s for it (a read held by a
// FIFO never ends by itself, so the limit only ends that wait). A reader still held
// by the FIFO at `fifo` after that is let go (a writer opens and closes it),
// so the thread always ends before the test does.
bool ends_without_a_writer(const std::function<void()>& read, const fs::path& fifo) {
    std::promise<void> done;
    auto ended = done.get_future();
    std::thread t([&] {
        read();
        done.set_value();
    });
    const bool in_time = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!in_time) {
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
    }
    t.join();
    return in_time;
}

}  // namespace

// The programs' own data files are read through read_file: whatever someone
// put under such a name, the read neither waits nor takes it for the file.
TEST(FileLinux, ReadFileTakesRegularFilesAloneAndNeverWaits) {
    const fs::path d = fs::temp_directory_path() / ("kx-file-regular-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d / "folder");
    {
        std::FILE* f = std::fopen((d / "plain").c_str(), "w");
        ASSERT_NE(f, nullptr) << d / "plain";
        std::fputs("{}", f);
        std::fclose(f);
    }
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    fs::create_symlink(d / "plain", d / "link-to-plain");
    fs::create_symlink(d / "fifo", d / "link-to-fifo");
    const struct {
        fs::path path;
        const char* content;  // null: refused as not a regular file
    } cases[] = {
        {d / "plain", "{}"},
        {d / "link-to-plain", "{}"},  // as dotfile managers make them
        {d / "fifo", nullptr},
        {d / "link-to-fifo", nullptr},
        {d / "folder", nullptr},
        {"/dev/null", nullptr},
    };
    for (const auto& c : cases) {
        std::optional<Result<std::string, IoError>> got;
        const fs::path fifo = c.path.filename() == "link-to-fifo" ? d / "fifo" : c.path;
        ASSERT_TRUE(ends_without_a_writer([&] { got.emplace(read_file(c.path, 1024)); }, fifo)) << c.path;
        if (c.content) {
            ASSERT_TRUE(*got) << c.path << ": " << got->error().display();
            EXPECT_EQ(got->value(), c.content);
        } else {
            ASSERT_FALSE(*got) << c.path;
            EXPECT_EQ(got->error().display(), "não é um arquivo comum") << c.path;
            EXPECT_FALSE(is_not_found(got->error())) << c.path;
        }
    }
    EXPECT_EQ(fs::status(d / "fifo").type(), fs::file_type::fifo);  // left where it was
    fs::remove_all(d);
}

// A link at the temporary file's name, left by anyone, never makes a save
// write where it points; the save goes through with a file of its own.
TEST(FileLinux, ASaveNeverWritesThroughALinkAtItsTemporaryName) {
    const fs::path d = fs::temp_directory_path() / ("kx-save-link-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    const fs::path target = d / "settings.json";
    const fs::path tmp = with_extension(target, "json.tmp");
    const fs::path elsewhere = d / "elsewhere";
    {
        std::FILE* f = std::fopen(elsewhere.c_str(), "w");
        ASSERT_NE(f, nullptr) << elsewhere;
        std::fputs("untouched", f);
        std::fclose(f);
    }
    const struct {
        const char* what;
        fs::path points_to;
    } cases[] = {
        {"a link to an existing file", elsewhere},
        {"a dangling link", d / "would-be-created"},
    };
    for (const auto& c : cases) {
        fs::remove(tmp);
        fs::create_symlink(c.points_to, tmp);
        ASSERT_TRUE(replace_file_atomic(target, tmp, "saved").ok()) << c.what;
        auto saved = read_file(target);
        ASSERT_TRUE(saved.ok()) << c.what << ": " << saved.error().display();
        EXPECT_EQ(*saved, "saved") << c.what;
        EXPECT_FALSE(fs::is_symlink(target)) << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << c.what;
    }
    auto target_of_link = read_file(elsewhere);
    ASSERT_TRUE(target_of_link.ok()) << target_of_link.error().display();
    EXPECT_EQ(*target_of_link, "untouched");
    EXPECT_FALSE(fs::exists(d / "would-be-created"));
    fs::remove_all(d);
}
