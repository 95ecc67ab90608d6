#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>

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
    ::umask(old);
    ASSERT_TRUE(f.ok() && g.ok());
    struct stat st{};
    ASSERT_EQ(::stat((d / "private").c_str(), &st), 0);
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
    { std::FILE* f = std::fopen((d / "file").c_str(), "w"); std::fclose(f); }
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
