#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>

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
