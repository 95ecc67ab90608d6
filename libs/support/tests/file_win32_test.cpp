#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file.hpp"

namespace fs = std::filesystem;
using namespace support;

TEST(FileWin32, LockedFileCannotBeChangedWhileOpen) {
    const fs::path d = fs::temp_directory_path() / ("kx-file-locked-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(d);
    fs::create_directories(d);
    const fs::path p = d / "pacote.exe";
    {
        auto f = File::create_new(p, FileAccess::OwnerOnly);
        ASSERT_TRUE(f.ok());
        const std::uint8_t b[] = {'M', 'Z'};
        ASSERT_TRUE(f->write_all(b, 2).ok());
    }
    {
        auto locked = File::open_read_locked(p);
        ASSERT_TRUE(locked.ok()) << locked.error().display();
        // Others may read it, but not write, rename or delete it.
        EXPECT_TRUE(File::open_read_locked(p).ok());
        HANDLE w = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(w, INVALID_HANDLE_VALUE);
        if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
        EXPECT_FALSE(DeleteFileW(p.c_str()));
        EXPECT_FALSE(MoveFileExW(p.c_str(), (d / "outro.exe").c_str(), MOVEFILE_REPLACE_EXISTING));
    }
    EXPECT_TRUE(DeleteFileW(p.c_str()));
    fs::remove_all(d);
}
