#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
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

using UnixName = char*(CDECL*)(LPCWSTR);
using DosName = WCHAR*(CDECL*)(LPCSTR);

UnixName wine_unix_name() {
    return reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name"));
}

// Under wine: starts the Unix program `program` with `args` (paths given as
// Windows paths, passed on as Unix ones). Wine starts it like any program but
// gives no process to wait on: callers await what it does.
bool start_unix(const char* program, std::initializer_list<std::string> options,
                std::initializer_list<fs::path> paths) {
    const UnixName unix_name = wine_unix_name();
    auto dos_name = reinterpret_cast<DosName>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name"));
    if (!unix_name || !dos_name) return false;
    std::string line = program;
    for (const std::string& o : options) line += " " + o;
    for (const fs::path& p : paths) {
        char* u = unix_name(p.c_str());
        if (!u) return false;
        line += std::string(" \"") + u + "\"";
        HeapFree(GetProcessHeap(), 0, u);
    }
    WCHAR* exe = dos_name(program);
    if (!exe) return false;
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool started = CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    HeapFree(GetProcessHeap(), 0, exe);
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return started;
}

// Waits until `done` holds; bounded only against a program that never runs.
template <class Done>
bool await(Done done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

// A symbolic link at `link` to `target`. Wine makes none (its
// CreateSymbolicLinkW does nothing), so there it is a Unix one, made by the
// system's ln. True once opening the link reaches the target.
bool make_link(const fs::path& target, const fs::path& link, bool folder) {
    if (under_wine()) {
        if (!start_unix("/bin/ln", {"-s"}, {target, link})) return false;
    } else {
        const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    }
    const std::wstring wanted = final_path(target);
    return !wanted.empty() && await([&] { return final_path(link) == wanted; });
}

// Removes a test's folder. Wine cannot remove a Unix link (it removes what
// the link leads to): there the system's rm does.
void remove_tree(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec))) return;
    if (under_wine() && start_unix("/bin/rm", {"-rf"}, {dir})) {
        await([&] { return !fs::exists(fs::symlink_status(dir, ec)); });
        return;
    }
    fs::remove_all(dir, ec);
}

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
