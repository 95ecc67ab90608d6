// The overlay's command pipe on Windows: another process of the same user can
// neither take its name first nor be taken for its client. Some cases run this
// program again for one test (a fresh process, as a second program would be).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "core/child_process.hpp"
#include "platform/child_pipe_win32.hpp"
#include "platform/system_services.hpp"

namespace tessarwind {
namespace {

constexpr wchar_t kSquatVar[] = L"KX_TW_CHILD_PIPE_SQUAT";
constexpr wchar_t kClientVar[] = L"KX_TW_CHILD_PIPE_CLIENT";

std::wstring env(const wchar_t* name) {
    wchar_t buf[512];
    const DWORD n = GetEnvironmentVariableW(name, buf, 512);
    return n > 0 && n < 512 ? std::wstring(buf, n) : std::wstring();
}

// This program again, for test `test` only, with `var` set to `value`.
PROCESS_INFORMATION run_self(const wchar_t* test, const wchar_t* var, const std::wstring& value) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + test;
    SetEnvironmentVariableW(var, value.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL made = CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(var, nullptr);
    EXPECT_TRUE(made) << GetLastError();
    if (made) CloseHandle(pi.hThread);
    return pi;
}

DWORD wait_exit(HANDLE process, DWORD ms) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
        return 99;
    }
    GetExitCodeProcess(process, &code);
    return code;
}

#ifdef KX_FAKE_OVERLAY
// Run by the next test in a fresh process: every name that a spawner's own
// process id, its first start and the next three seconds would give is taken
// by another server, as a process that knows our id could do; the start must
// still succeed.
TEST(ChildCommandPipeHelper, StartWithNamesTakenAhead) {
    if (env(kSquatVar).empty()) GTEST_SKIP() << "run by ChildCommandPipe.NamesTakenAheadDoNotStopTheStart";
    const std::wstring base = L"\\\\.\\pipe\\tessarwind-child-" + std::to_wstring(GetCurrentProcessId()) + L"-0-";
    const ULONGLONG now = GetTickCount64();
    int taken = 0;
    for (ULONGLONG t = now; t < now + 3000; ++t) {
        HANDLE h = CreateNamedPipeW((base + std::to_wstring(t)).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0,
                                    nullptr);
        if (h != INVALID_HANDLE_VALUE) ++taken;  // left open until the process ends
    }
    ASSERT_GT(taken, 2900);
    auto child = system_child_spawner()->spawn(KX_FAKE_OVERLAY, {"--controlado"});
    ASSERT_TRUE(child) << child.error();
    (*child)->terminate();
}

TEST(ChildCommandPipe, NamesTakenAheadDoNotStopTheStart) {
    const PROCESS_INFORMATION pi = run_self(L"ChildCommandPipeHelper.StartWithNamesTakenAhead", kSquatVar, L"1");
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_EQ(wait_exit(pi.hProcess, 120000), 0u);
    CloseHandle(pi.hProcess);
}
#endif

// Run by the next test: opens the pipe named in the environment and holds it
// until the server goes away.
TEST(ChildCommandPipeHelper, OpenPipe) {
    const std::wstring name = env(kClientVar);
    if (name.empty()) GTEST_SKIP() << "run by ChildCommandPipe.OnlyThisProcessIsTheClient";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    char byte;
    DWORD got = 0;
    while (ReadFile(h, &byte, 1, &got, nullptr) && got > 0) {
    }
    CloseHandle(h);
}

TEST(ChildCommandPipe, OnlyThisProcessIsTheClient) {
    enum class Client { None, ThisProcess, OtherProcess };
    const struct {
        const char* what;
        Client client;
        bool accepted;
    } cases[] = {
        {"no client yet", Client::None, false},
        {"opened by this process", Client::ThisProcess, true},
        {"opened by another process of the same user", Client::OtherProcess, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = win32::child_pipe_name();
        ASSERT_FALSE(name.empty());
        HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 0, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
        HANDLE mine = INVALID_HANDLE_VALUE;
        PROCESS_INFORMATION other{};
        if (c.client == Client::ThisProcess) {
            mine = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(mine, INVALID_HANDLE_VALUE) << GetLastError();
        } else if (c.client == Client::OtherProcess) {
            other = run_self(L"ChildCommandPipeHelper.OpenPipe", kClientVar, name);
            ASSERT_NE(other.hProcess, nullptr);
            OVERLAPPED ov{};
            ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            bool connected = ConnectNamedPipe(server, &ov) != FALSE || GetLastError() == ERROR_PIPE_CONNECTED;
            if (!connected && GetLastError() == ERROR_IO_PENDING && WaitForSingleObject(ov.hEvent, 60000) == WAIT_OBJECT_0) {
                DWORD unused = 0;
                connected = GetOverlappedResult(server, &ov, &unused, FALSE) != FALSE;
            }
            CloseHandle(ov.hEvent);
            EXPECT_TRUE(connected);
        }
        EXPECT_EQ(win32::pipe_client_is_this_process(server), c.accepted);
        if (mine != INVALID_HANDLE_VALUE) CloseHandle(mine);
        CloseHandle(server);
        if (other.hProcess) {
            EXPECT_EQ(wait_exit(other.hProcess, 30000), 0u);
            CloseHandle(other.hProcess);
        }
    }
}

}  // namespace
}  // namespace tessarwind
