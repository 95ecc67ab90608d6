#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/atomic_file.hpp"
#include "support/file.hpp"
#include "support/path_text.hpp"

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

namespace {

void write_wide(const fs::path& p, const std::string& bytes) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
    CloseHandle(h);
}

}  // namespace

// A data file under a user folder whose name is not ASCII is read under that
// very name: never through the name's UTF-8 bytes taken as the ANSI code
// page, which names another file ("\u00e9" as "\u00c3\u00a9") or none.
TEST(FileWin32, ReadFileOpensTheWideNameItIsGiven) {
    const fs::path d = fs::temp_directory_path() / ("kx-file-wide-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(d);
    fs::create_directories(d);
    write_wide(d / L"\u00e9.json", "right");
    write_wide(d / L"\u00c3\u00a9.json", "wrong");
    write_wide(d / L"\u4e2d\u6587.json", "cjk");
    write_wide(d / L"\U0001F409.json", "astral");
    const struct {
        std::wstring name;
        const char* content;
    } cases[] = {
        {L"\u00e9.json", "right"},
        {L"\u4e2d\u6587.json", "cjk"},
        {L"\U0001F409.json", "astral"},
    };
    for (const auto& c : cases) {
        auto r = read_file(d / c.name);
        ASSERT_TRUE(r.ok()) << c.content << ": " << r.error().display();
        EXPECT_EQ(r.value(), c.content);
    }
    auto missing = read_file(d / L"\u00e7.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(is_not_found(missing.error())) << missing.error().display();
    // Not a disk file: refused, never waited on.
    auto device = read_file(L"NUL");
    ASSERT_FALSE(device.ok());
    EXPECT_EQ(device.error().display(), "não é um arquivo comum");
    fs::remove_all(d);
}

// A path may hold a lone UTF-16 surrogate (Windows allows it in names): its
// text for messages has U+FFFD there, and nothing throws.
TEST(PathTextWin32, ALoneSurrogateNeverThrows) {
    const struct {
        std::wstring wide;
        std::string text;
    } cases[] = {
        {std::wstring(L"C:\\a") + wchar_t(0xD800) + L"b.json", "C:\\a\xEF\xBF\xBD" "b.json"},
        {std::wstring(L"x") + wchar_t(0xDC00), "x\xEF\xBF\xBD"},
        {L"\u00e7\U0001F409", "\xC3\xA7\xF0\x9F\x90\x89"},
    };
    for (const auto& c : cases) {
        std::string got;
        EXPECT_NO_THROW(got = path_text(fs::path(c.wide)));
        EXPECT_EQ(got, c.text);
    }
    fs::path back;
    EXPECT_NO_THROW(back = path_from_text("a\xFF" "b"));
    EXPECT_EQ(back.native(), L"a\uFFFDb");
    EXPECT_EQ(path_from_text("\xC3\xA7\xF0\x9F\x90\x89").native(), L"\u00e7\U0001F409");
}
