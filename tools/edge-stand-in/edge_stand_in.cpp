// edge-stand-in: behaves towards tessarwind's Windows shell as Microsoft Edge
// does, for the tests under wine (copied as msedge.exe to where the shell
// looks for Edge).
//
//   msedge.exe --app=URL --user-data-dir=FOLDER [other options, ignored]
//
// One browser per profile folder: the first process of a folder is its
// browser; it opens one top-level window of Chromium's browser window class
// ("Chrome_WidgetWin_1", unowned, shown) and runs until its last window is
// closed. A later process of the same folder hands its URL to the browser
// (which opens one more window, as Edge opens a new app window) and exits.
//
// Every step is one line appended to the file named by KX_EDGE_LOG:
//   start PID        this process became the folder's browser
//   handoff PID      this process handed its URL over and exits
//   window PID N     the browser opened its N-th window
//   close PID        a window of the browser was asked to close (WM_CLOSE)
//   exit PID         the browser ends in order (its last window closed)
// KX_EDGE_WINDOW_DELAY_MS delays the browser's first window, as Edge's start
// takes a while.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kBrowserClass[] = L"Chrome_WidgetWin_1";
constexpr ULONG_PTR kHandOverTag = 0x4B58;

int g_windows = 0;
int g_opened = 0;

void log_line(const std::string& text) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"KX_EDGE_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    // Several processes append to the file: one write per line, at its end.
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string line = text + "\n";
    DWORD put = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    CloseHandle(f);
}

std::string pid_text() { return std::to_string(GetCurrentProcessId()); }

std::wstring option(const wchar_t* prefix) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring value;
    const std::size_t len = std::wcslen(prefix);
    for (int i = 1; argv && i < argc; ++i)
        if (std::wcsncmp(argv[i], prefix, len) == 0) value = argv[i] + len;
    LocalFree(argv);
    return value;
}

HWND open_window() {
    ++g_opened;
    HWND w = CreateWindowExW(0, kBrowserClass, L"Tessarwind", WS_OVERLAPPEDWINDOW, 100, 100, 640, 400, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!w) return nullptr;
    ++g_windows;
    ShowWindow(w, SW_SHOWNORMAL);
    log_line("window " + pid_text() + " " + std::to_string(g_opened));
    return w;
}

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COPYDATA: {
            const auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            if (cd->dwData != kHandOverTag) return FALSE;
            open_window();
            return TRUE;
        }
        case WM_CLOSE:
            log_line("close " + pid_text());
            DestroyWindow(w);
            return 0;
        case WM_DESTROY:
            if (--g_windows == 0) PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(w, msg, wp, lp);
    }
}

// The browser's first window, as a number in a file of its profile folder.
std::wstring window_file(const std::wstring& folder) { return folder + L"\\stand-in-window"; }

int hand_over(const std::wstring& folder, const std::wstring& url) {
    // The browser may still be starting: its window's number comes a bit later.
    for (int i = 0; i < 200; ++i) {
        HANDLE f = CreateFileW(window_file(folder).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            char buf[32] = {};
            DWORD got = 0;
            ReadFile(f, buf, sizeof buf - 1, &got, nullptr);
            CloseHandle(f);
            HWND w = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(buf, nullptr, 10)));
            if (got > 0 && IsWindow(w)) {
                COPYDATASTRUCT cd{kHandOverTag, static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)),
                                  const_cast<wchar_t*>(url.c_str())};
                DWORD_PTR result = 0;
                SendMessageTimeoutW(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd), SMTO_ABORTIFHUNG, 5000, &result);
                log_line("handoff " + pid_text());
                return 0;
            }
        }
        Sleep(25);
    }
    log_line("handoff-failed " + pid_text());
    return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
    const std::wstring folder = option(L"--user-data-dir=");
    const std::wstring url = option(L"--app=");
    if (folder.empty()) return 2;
    CreateDirectoryW(folder.c_str(), nullptr);

    // One browser per folder: a named mutex per folder (its letters folded).
    std::wstring key;
    for (wchar_t c : folder) key += (c == L'\\' || c == L':' || c == L'/') ? L'_' : static_cast<wchar_t>(towlower(c));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\edge-stand-in-" + key).c_str());
    if (!mutex) return 3;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return hand_over(folder, url);

    log_line("start " + pid_text());
    wchar_t delay[16];
    if (const DWORD n = GetEnvironmentVariableW(L"KX_EDGE_WINDOW_DELAY_MS", delay, 16); n > 0 && n < 16)
        Sleep(static_cast<DWORD>(std::wcstoul(delay, nullptr, 10)));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.lpszClassName = kBrowserClass;
    if (!RegisterClassExW(&wc)) return 4;
    HWND first = open_window();
    if (!first) return 5;
    {
        const std::string number = std::to_string(reinterpret_cast<INT_PTR>(first));
        HANDLE f = CreateFileW(window_file(folder).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        DWORD put = 0;
        if (f != INVALID_HANDLE_VALUE) {
            WriteFile(f, number.data(), static_cast<DWORD>(number.size()), &put, nullptr);
            CloseHandle(f);
        }
    }
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    DeleteFileW(window_file(folder).c_str());
    log_line("exit " + pid_text());
    CloseHandle(mutex);
    return 0;
}
