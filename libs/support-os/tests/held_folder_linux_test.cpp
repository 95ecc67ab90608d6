#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support_os/held_folder.hpp"

namespace fs = std::filesystem;
using namespace support;

// The held folder is the folder as it was made and checked: what is written
// through it stays there after its path is moved aside and replaced by a link
// (Linux holds no folder against renaming).
TEST(HeldFolderLinux, WritesGoThroughTheFolderAsItWasChecked) {
    const fs::path d = fs::temp_directory_path() / ("kx-held-linux-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d / "elsewhere");
    auto held = hold_folder(d / "tabelas" / "global");
    ASSERT_TRUE(held.ok()) << held.error();
    ASSERT_TRUE(held->folder());
    fs::rename(d / "tabelas" / "global", d / "tabelas" / "moved");
    fs::create_directory_symlink(d / "elsewhere", d / "tabelas" / "global");

    ASSERT_TRUE(held->folder().replace_file("123.cache", "123.cache.tmp", "tabela").ok());
    auto read = held->folder().read_file("123.cache", 100);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, "tabela");
    std::ifstream in(d / "tabelas" / "moved" / "123.cache");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "tabela");
    EXPECT_TRUE(fs::is_empty(d / "elsewhere"));
    fs::remove_all(d);
}
