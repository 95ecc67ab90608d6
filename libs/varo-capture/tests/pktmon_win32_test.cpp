// The Packet Monitor's commands as real processes, against a stand-in for
// PktMon.exe (fake-pktmon.exe beside this test), and the filter of the trace's
// event records.
#include <windows.h>
#include <evntcons.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pktmon_win32.hpp"
#include "varo_capture/trace_consumer.hpp"

namespace capture {
namespace {

std::wstring fake_pktmon() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return (std::filesystem::path(path).parent_path() / L"fake-pktmon.exe").wstring();
}

// An environment variable of this process (and so of its children) for the
// lifetime of the guard.
struct EnvVar {
    const wchar_t* name;
    EnvVar(const wchar_t* n, const wchar_t* value) : name(n) { SetEnvironmentVariableW(name, value); }
    ~EnvVar() { SetEnvironmentVariableW(name, nullptr); }
};

std::string lines(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += a + "\n";
    return s;
}

TEST(PktmonWin32, ACommandGetsItsArgumentsAsGivenAndItsOutputIsRead) {
    WinPktmon sys(fake_pktmon());
    // Arguments that need quoting reach the program whole, as the C runtime
    // splits its command line.
    const std::vector<std::string> args = {"filter", "add",          "korvanix-7777", "a b",
                                           "",       "say \"hi\"",   "C:\\Program Files\\", "a\\\"b",
                                           "tab\tx", "C:\\dir\\file", "ação"};
    auto r = sys.run(args);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out, lines(args));
    EXPECT_EQ(r->err, "err\n");
}

TEST(PktmonWin32, ExitCodesAndAMissingProgram) {
    const struct {
        const wchar_t* code;
        std::int32_t exit;
        const char* strict;  // run_pktmon_strict's error, or empty for success
    } cases[] = {
        {L"0", 0, ""},
        {L"5", 5, "pktmon falhou com código 5: execute como administrador"},
        {L"87", 87, "pktmon falhou com código 87"},
    };
    for (const auto& c : cases) {
        EnvVar exit_code(L"KX_FAKE_PKTMON_EXIT", c.code);
        WinPktmon sys(fake_pktmon());
        auto r = sys.run({"stop"});
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(r->exit_code, c.exit);
        auto strict = run_pktmon_strict(sys, {"stop"});
        EXPECT_EQ(strict.ok() ? std::string() : strict.error().display(), c.strict);
    }
    WinPktmon missing(L"C:\\korvanix-nada\\PktMon.exe");
    auto r = missing.run({"stop"});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(std::holds_alternative<CaptureError::Open>(r.error().v)) << r.error().display();
    EXPECT_EQ(r.error().display().rfind("abrir 'C:\\korvanix-nada\\PktMon.exe': ", 0), 0u) << r.error().display();
    EXPECT_FALSE(missing.launch({"start"}).ok());
    EXPECT_FALSE(missing.holds_launched());
}

// The long-lived capture command holds its three standard handles and no
// other: a pipe whose write end this process could have handed down ends as
// soon as this process closes that end, while the command still runs.
TEST(PktmonWin32, TheCaptureCommandInheritsOnlyItsStandardHandles) {
    EnvVar hold(L"KX_FAKE_PKTMON_HOLD", L"1");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));  // both ends inheritable

    WinPktmon sys(fake_pktmon());
    auto launched = sys.launch({"start", "--capture"});
    ASSERT_TRUE(launched.ok()) << launched.error().display();
    EXPECT_TRUE(sys.holds_launched());
    EXPECT_FALSE(sys.launched_exit_code().has_value());  // still running

    CloseHandle(w);
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(r, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(sys.launched_exit_code().has_value());
    CloseHandle(r);

    sys.end_launched();
    EXPECT_FALSE(sys.holds_launched());
    EXPECT_FALSE(sys.launched_exit_code().has_value());
}

// A capture command that ended is seen as ended whatever its exit code,
// also 259, the value GetExitCodeProcess gives for a process still running.
TEST(PktmonWin32, AnEndedCaptureCommandGivesItsExitCode) {
    for (const wchar_t* code : {L"0", L"3", L"259"}) {
        EnvVar exit_code(L"KX_FAKE_PKTMON_EXIT", code);
        WinPktmon sys(fake_pktmon());
        auto launched = sys.launch({"start", "--capture"});
        ASSERT_TRUE(launched.ok()) << launched.error().display();
        std::optional<std::int32_t> seen;
        for (int i = 0; i < 600 && !seen; ++i) {  // up to a minute for wine to start and end it
            seen = sys.launched_exit_code();
            if (!seen) Sleep(100);
        }
        EXPECT_EQ(seen, std::optional<std::int32_t>(_wtoi(code))) << "exit code " << _wtoi(code);
        sys.end_launched();
        EXPECT_FALSE(sys.holds_launched());
    }
}

TEST(PktmonWin32, OnlyPacketEventsOfThePacketMonitorPassTheFilter) {
    const GUID pktmon{kPktmonProviderData1, kPktmonProviderData2, kPktmonProviderData3,
                      {kPktmonProviderData4[0], kPktmonProviderData4[1], kPktmonProviderData4[2], kPktmonProviderData4[3],
                       kPktmonProviderData4[4], kPktmonProviderData4[5], kPktmonProviderData4[6], kPktmonProviderData4[7]}};
    GUID other = pktmon;
    other.Data4[7] ^= 1;
    std::uint8_t data[40] = {};
    const struct {
        const char* what;
        GUID provider;
        USHORT id;
        void* user_data;
        bool passes;
    } cases[] = {
        {"a packet event", pktmon, 160, data, true},
        {"another provider", other, 160, data, false},
        {"another event of the Packet Monitor", pktmon, 161, data, false},
        {"no user data", pktmon, 160, nullptr, false},
    };
    for (const auto& c : cases) {
        EVENT_RECORD r;
        std::memset(&r, 0, sizeof r);
        r.EventHeader.ProviderId = c.provider;
        r.EventHeader.EventDescriptor.Id = c.id;
        r.UserData = c.user_data;
        r.UserDataLength = c.user_data ? sizeof data : 0;
        EXPECT_EQ(is_packet_event(r), c.passes) << c.what;
    }
}

}  // namespace
}  // namespace capture
