#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/atomic_file.hpp"
#include "support/folder.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr; }

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::wstring final_path(const fs::path& p) {
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring buf(1024, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
    CloseHandle(h);
    buf.resize(n < buf.size() ? n : 0);
    return buf;
}

// A symbolic link at `link` to `target`. Wine makes none (its
// CreateSymbolicLinkW does nothing), so there it is a Unix one, made by the
// system's ln, which wine starts like any program. True when opening the
// link then reaches the target.
bool make_link(const fs::path& target, const fs::path& link, bool folder) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    using DosName = WCHAR*(CDECL*)(LPCSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    auto unix_name = reinterpret_cast<UnixName>(GetProcAddress(kernel, "wine_get_unix_file_name"));
    auto dos_name = reinterpret_cast<DosName>(GetProcAddress(kernel, "wine_get_dos_file_name"));
    if (!unix_name || !dos_name) {
        const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    } else {
        char* t = unix_name(target.c_str());
        char* l = unix_name(link.c_str());
        WCHAR* ln = dos_name("/bin/ln");
        const std::string line = std::string("ln -s \"") + (t ? t : "") + "\" \"" + (l ? l : "") + "\"";
        std::wstring command(line.begin(), line.end());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const bool started = t && l && ln &&
                             CreateProcessW(ln, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        if (started) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        HeapFree(GetProcessHeap(), 0, t);
        HeapFree(GetProcessHeap(), 0, l);
        HeapFree(GetProcessHeap(), 0, ln);
        if (!started) return false;
    }
    const std::wstring reached = final_path(link);
    return !reached.empty() && reached == final_path(target);
}

class FolderWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kx-folder-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "elsewhere");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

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
    EXPECT_EQ(folder->open_regular("sub").error().display(), not_regular_file().display());
    EXPECT_TRUE(is_not_found(folder->open_regular("missing").error()));
    EXPECT_EQ(folder->read_file("plain", 100).value(), "ok");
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
    EXPECT_TRUE(is_not_found(folder->rename_replacing("b", "c").error()));
    // A missing folder does not open.
    EXPECT_FALSE(Folder::open(dir_ / "elsewhere" / "none").ok());
}
