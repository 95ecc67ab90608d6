// tray-probe: plays the notification area and the user towards tessarwind's
// Windows shell, for the tests under wine.
//
//   tray-probe click [N]    N left clicks on the tray icon (default 1), as the
//                           notification area reports them to an icon of
//                           version 4: WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT
//   tray-probe windows      one line per unowned top-level browser window
//                           ("Chrome_WidgetWin_1"): "window PID visible|hidden"
//   tray-probe hide PID     hides the browser windows of process PID
//   tray-probe close PID    asks the browser windows of process PID to close
//   tray-probe run PROGRAM [ARGS...]
//                           runs PROGRAM with the variables named by each
//                           KX_SET_<NAME>=VALUE of the environment set to their
//                           values (wine sets APPDATA and LOCALAPPDATA of a
//                           program started from Linux to the prefix's own
//                           folders), our standard handles, and its exit code
//
// tessarwind's window is found by its class; the commands wait up to 10 s for
// it. Exit code 0, 1 when the window is not there.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The shell's hidden window and the message its tray icon reports with.
constexpr wchar_t kShellClass[] = L"TessarwindShell";
constexpr UINT kTrayMessage = WM_APP + 3;
constexpr UINT kIconId = 1;

HWND shell_window() {
    for (int i = 0; i < 400; ++i) {
        if (HWND w = FindWindowW(kShellClass, nullptr)) return w;
        Sleep(25);
    }
    return nullptr;
}

void tray(HWND w, UINT event) {
    // Version 4: the event in the low word of lParam, the icon's id in the
    // high word, the anchor point in wParam.
    PostMessageW(w, kTrayMessage, MAKEWPARAM(10, 10), MAKELPARAM(event, kIconId));
}

std::vector<HWND> browser_windows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[64];
            if (GetWindow(w, GW_OWNER) == nullptr && GetClassNameW(w, cls, 64) > 0 &&
                std::wcscmp(cls, L"Chrome_WidgetWin_1") == 0)
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

DWORD owner(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

int run(int argc, wchar_t** argv) {
    wchar_t* block = GetEnvironmentStringsW();
    std::vector<std::wstring> sets;
    for (const wchar_t* e = block; e && *e; e += std::wcslen(e) + 1)
        if (std::wcsncmp(e, L"KX_SET_", 7) == 0) sets.emplace_back(e + 7);
    FreeEnvironmentStringsW(block);
    for (const std::wstring& s : sets) {
        const std::size_t eq = s.find(L'=');
        if (eq != std::wstring::npos) SetEnvironmentVariableW(s.substr(0, eq).c_str(), s.c_str() + eq + 1);
    }
    std::wstring cmd;
    for (int i = 2; i < argc; ++i) cmd += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[2], cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "tray-probe: CreateProcessW failed (%lu)\n", GetLastError());
        return 125;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "run") == 0) {
        int wargc = 0;
        wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
        return wargv ? run(wargc, wargv) : 125;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: tray-probe click [N] | windows | hide PID | close PID | run PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "windows") == 0) {
        for (HWND w : browser_windows())
            std::printf("window %lu %s\n", owner(w), IsWindowVisible(w) ? "visible" : "hidden");
        return 0;
    }
    if (std::strcmp(cmd, "hide") == 0 || std::strcmp(cmd, "close") == 0) {
        if (argc < 3) return 2;
        const DWORD pid = std::strtoul(argv[2], nullptr, 10);
        for (HWND w : browser_windows()) {
            if (owner(w) != pid) continue;
            if (cmd[0] == 'h') ShowWindowAsync(w, SW_HIDE);
            else PostMessageW(w, WM_CLOSE, 0, 0);
        }
        return 0;
    }
    HWND shell = shell_window();
    if (!shell) {
        std::fprintf(stderr, "tray-probe: no tessarwind window\n");
        return 1;
    }
    if (std::strcmp(cmd, "click") == 0) {
        const int n = argc > 2 ? std::atoi(argv[2]) : 1;
        for (int i = 0; i < n; ++i)
            for (UINT e : {UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONUP), UINT(NIN_SELECT)}) tray(shell, e);
        return 0;
    }
    std::fprintf(stderr, "tray-probe: unknown command %s\n", cmd);
    return 2;
}
