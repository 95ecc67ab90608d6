#include "shell/edge_window_win32.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <optional>

#include "core/window_start.hpp"
#include "shell/window_placement.hpp"
#include "support/command_line.hpp"
#include "support/path_text.hpp"
#include "support/wide_text.hpp"
#include "support_os/system_library_win32.hpp"

namespace tessarwind {

namespace {

constexpr UINT kEdgePollMs = 100;                // looking for the window of a start under way
// A start that shows no window by then is given up.
constexpr ULONGLONG kEdgeStartLimitMs = std::chrono::milliseconds(kWindowStartLimit).count();
constexpr DWORD kEdgeCloseWaitMs = 3000;         // Edge's own end after its windows were asked to close
constexpr wchar_t kBrowserClass[] = L"Chrome_WidgetWin_1";
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

std::optional<std::wstring> edge_program() {
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t buf[MAX_PATH * 2];
        DWORD bytes = sizeof buf;
        if (RegGetValueW(hive, key, nullptr, RRF_RT_REG_SZ, nullptr, buf, &bytes) == ERROR_SUCCESS &&
            GetFileAttributesW(buf) != INVALID_FILE_ATTRIBUTES)
            return std::wstring(buf);
    }
    for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
        wchar_t base[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(var, base, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) continue;
        std::wstring p = std::wstring(base) + L"\\Microsoft\\Edge\\Application\\msedge.exe";
        if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) return p;
    }
    return std::nullopt;
}

// The primary monitor's scale in dots per inch (96 is 100 %): its effective
// DPI from shcore (loaded from the system folder), else the system's.
unsigned primary_monitor_dpi() {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    GetDpiForMonitorFn get_dpi = nullptr;
    std::uint32_t error = 0;
    if (support::load_system_function(L"shcore.dll", "GetDpiForMonitor", get_dpi, error)) {
        UINT dpi_x = 0, dpi_y = 0;
        const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (get_dpi(primary, 0 /* MDT_EFFECTIVE_DPI */, &dpi_x, &dpi_y) == S_OK && dpi_y > 0) return dpi_y;
    }
    HDC screen = GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

}  // namespace

EdgeWindow::~EdgeWindow() {
    if (destroy_hook_) UnhookWinEvent(destroy_hook_);
    if (the_edge_ == this) the_edge_ = nullptr;
    if (started_) CloseHandle(started_);
    if (browser_) CloseHandle(browser_);
    if (job_) CloseHandle(job_);
}

support::Result<void, std::string> EdgeWindow::build(Wiring wiring, std::filesystem::path profile_folder,
                                                     std::function<void()> on_close) {
    wiring_ = wiring;
    profile_folder_ = std::move(profile_folder);
    on_close_ = std::move(on_close);
    the_edge_ = this;
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (!job_) return support::err("CreateJobObjectW falhou (código " + std::to_string(GetLastError()) + ")");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return support::err("SetInformationJobObject falhou (código " + std::to_string(GetLastError()) + ")");
    return {};
}

void EdgeWindow::show() {
    HWND w = window();
    if (!w) {
        // Edge shows its window itself; a start under way is not repeated
        // (a second process would only hand its address to the first).
        if (!pending_) start();
        return;
    }
    adopt(w);
    // Edge's own thread shows and raises its window: a hung Edge never
    // holds up this thread. Edge may take the front from us.
    AllowSetForegroundWindow(window_process(w));
    if (IsIconic(w)) ShowWindowAsync(w, SW_RESTORE);
    ShowWindowAsync(w, SW_SHOW);
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
    // The foreground switch itself has no asynchronous form: it is not
    // asked of a window whose thread has stopped answering.
    if (!IsHungAppWindow(w)) SetForegroundWindow(w);
}

void EdgeWindow::hide() {
    if (HWND w = window()) {
        adopt(w);
        ShowWindowAsync(w, SW_HIDE);
    }
}

void EdgeWindow::start() {
    auto edge = edge_program();
    if (!edge) {
        std::fprintf(stderr, "tessarwind: o Microsoft Edge não foi encontrado; a janela não pode ser aberta\n");
        return;
    }
    // The work area in physical pixels (this program is aware of the
    // monitors' scales); Edge reads size and position in
    // device-independent pixels of the primary monitor.
    RECT area{0, 0, 1920, 1080};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const WindowPlacement at =
        centred_placement({area.left, area.top, area.right, area.bottom}, primary_monitor_dpi(), kWidth, kHeight);
    const std::string url = address_ ? address_() : std::string();
    const std::vector<std::string> args = {
        "--app=" + url,
        "--user-data-dir=" + support::path_text(profile_folder_),
        "--window-size=" + std::to_string(at.width) + "," + std::to_string(at.height),
        "--window-position=" + std::to_string(at.x) + "," + std::to_string(at.y),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate",
    };
    std::wstring cmd = support::widen(support::join_command_line(support::narrow(*edge), args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(edge->c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                        &pi)) {
        std::fprintf(stderr, "tessarwind: o Microsoft Edge não abriu (código %lu)\n", GetLastError());
        return;
    }
    // Outside the job its window would never be found, and it would outlive us.
    if (!AssignProcessToJobObject(job_, pi.hProcess)) {
        const DWORD e = GetLastError();
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        std::fprintf(stderr, "tessarwind: o Microsoft Edge não pôde ser preso ao programa (código %lu)\n", e);
        return;
    }
    // Edge may bring its window to the front when we may (a click on the
    // tray): the new process, and a browser already in the job that it
    // hands its address to (that one opens the window).
    AllowSetForegroundWindow(pi.dwProcessId);
    for (DWORD pid : job_processes()) AllowSetForegroundWindow(pid);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    if (started_) CloseHandle(started_);
    started_ = pi.hProcess;
    pending_ = true;
    pending_since_ = GetTickCount64();
    SetTimer(wiring_.window, wiring_.timer, kEdgePollMs, nullptr);
}

// A start under way: its window is the browser's once it is there.
void EdgeWindow::on_timer() {
    if (!pending_) {
        KillTimer(wiring_.window, wiring_.timer);
        return;
    }
    if (HWND w = window()) {
        adopt(w);
        return;
    }
    const bool started_ended = WaitForSingleObject(started_, 0) == WAIT_OBJECT_0;
    if ((started_ended && job_processes().empty()) || GetTickCount64() - pending_since_ > kEdgeStartLimitMs) {
        end_pending();
        std::fprintf(stderr, "tessarwind: o Microsoft Edge não abriu a janela\n");
    }
}

void EdgeWindow::end_pending() {
    pending_ = false;
    KillTimer(wiring_.window, wiring_.timer);
    if (started_) {
        CloseHandle(started_);
        started_ = nullptr;
    }
}

// `w` is window "main" from now on, and the process that owns it is the
// browser: the window's destruction, or the browser's end, is a close
// request.
void EdgeWindow::adopt(HWND w) {
    end_pending();
    const DWORD pid = window_process(w);
    if (pid == 0) return;
    if (pid != browser_pid_) {
        HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
        BOOL in_job = FALSE;
        if (!h || !IsProcessInJob(h, job_, &in_job) || !in_job) {
            if (h) CloseHandle(h);
            return;
        }
        if (browser_) CloseHandle(browser_);
        browser_ = h;
        browser_pid_ = pid;
        watch(pid);
    }
    if (adopted_.load() != w) {
        adopted_ = w;
        watch_destruction(pid);
    }
}

// The destruction of the adopted window, reported on this thread (the
// browser may live on without it, in the background).
void EdgeWindow::watch_destruction(DWORD pid) {
    if (destroy_hook_) UnhookWinEvent(destroy_hook_);
    destroy_hook_ = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY, nullptr, &EdgeWindow::on_win_event, pid,
                                    0, WINEVENT_OUTOFCONTEXT);
    if (!destroy_hook_)
        std::fprintf(stderr, "tessarwind: o fechamento da janela do Microsoft Edge será notado só pelo fim do navegador\n");
}

void CALLBACK EdgeWindow::on_win_event(HWINEVENTHOOK, DWORD event, HWND w, LONG object, LONG child, DWORD, DWORD) {
    EdgeWindow* self = the_edge_;
    if (!self || event != EVENT_OBJECT_DESTROY || object != OBJID_WINDOW || child != CHILDID_SELF) return;
    if (w == nullptr || w != self->adopted_.load()) return;
    self->on_main_destroyed();
}

void EdgeWindow::on_main_destroyed() {
    adopted_ = nullptr;
    if (destroy_hook_) {
        UnhookWinEvent(destroy_hook_);
        destroy_hook_ = nullptr;
    }
    // The browser's later end is no second close request.
    if (browser_) CloseHandle(browser_);
    browser_ = nullptr;
    browser_pid_ = 0;
    if (on_close_) on_close_();
}

// A thread that reports the end of process `pid` to the shell's window.
void EdgeWindow::watch(DWORD pid) {
    struct Watch {
        HANDLE process;
        HWND target;
        UINT message;
        DWORD pid;
    };
    HANDLE h = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), browser_, GetCurrentProcess(), &h, SYNCHRONIZE, FALSE, 0)) {
        std::fprintf(stderr, "tessarwind: o fim do Microsoft Edge não será notado (código %lu)\n", GetLastError());
        return;
    }
    auto* job = new Watch{h, wiring_.window, wiring_.ended_message, pid};
    HANDLE t = CreateThread(
        nullptr, 64 * 1024,
        [](LPVOID p) -> DWORD {
            auto* w = static_cast<Watch*>(p);
            WaitForSingleObject(w->process, INFINITE);
            CloseHandle(w->process);
            PostMessageW(w->target, w->message, w->pid, 0);
            delete w;
            return 0;
        },
        job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!t) {
        std::fprintf(stderr, "tessarwind: o fim do Microsoft Edge não será notado (código %lu)\n", GetLastError());
        CloseHandle(h);
        delete job;
        return;
    }
    CloseHandle(t);
}

void EdgeWindow::on_ended(DWORD pid) {
    if (pid == 0 || pid != browser_pid_) return;  // an earlier browser, or a start that handed over
    CloseHandle(browser_);
    browser_ = nullptr;
    browser_pid_ = 0;
    adopted_ = nullptr;
    if (destroy_hook_) {
        UnhookWinEvent(destroy_hook_);
        destroy_hook_ = nullptr;
    }
    if (on_close_) on_close_();
}

void EdgeWindow::close() {
    end_pending();
    std::vector<HANDLE> owners;
    std::vector<DWORD> pids;
    for (HWND w : browser_windows()) {
        const DWORD pid = window_process(w);
        PostMessageW(w, WM_CLOSE, 0, 0);
        if (pid == 0 || std::find(pids.begin(), pids.end(), pid) != pids.end()) continue;
        pids.push_back(pid);
        if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid)) owners.push_back(h);
    }
    if (!owners.empty() && owners.size() <= MAXIMUM_WAIT_OBJECTS)
        WaitForMultipleObjects(static_cast<DWORD>(owners.size()), owners.data(), TRUE, kEdgeCloseWaitMs);
    for (HANDLE h : owners) CloseHandle(h);
}

DWORD EdgeWindow::window_process(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

// The processes of Edge's job now.
std::vector<DWORD> EdgeWindow::job_processes() const {
    std::vector<ULONG_PTR> buf(2 + 64);
    for (;;) {
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buf.data());
        const DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(ULONG_PTR));
        if (QueryInformationJobObject(job_, JobObjectBasicProcessIdList, list, bytes, nullptr)) {
            std::vector<DWORD> pids;
            for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
                pids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
            return pids;
        }
        if (GetLastError() != ERROR_MORE_DATA || buf.size() > 65536) return {};
        buf.resize(buf.size() * 2);
    }
}

// Whether `w` is a browser window of Edge: an unowned top-level window of
// Chromium's browser class with a title bar (the browser's own hidden helper
// windows of that class have none; `any_frame`: the window adopted, which
// loses it in full screen) whose process is one of `pids`.
bool EdgeWindow::is_browser_window(HWND w, const std::vector<DWORD>& pids, bool any_frame) {
    wchar_t cls[std::size(kBrowserClass) + 1];
    if (GetWindow(w, GW_OWNER) != nullptr ||
        GetClassNameW(w, cls, static_cast<int>(std::size(cls))) != static_cast<int>(std::size(kBrowserClass) - 1) ||
        std::wcscmp(cls, kBrowserClass) != 0)
        return false;
    if (!any_frame && (GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return false;
    return std::find(pids.begin(), pids.end(), window_process(w)) != pids.end();
}

// Edge's browser windows whose process is in the job, shown or hidden.
std::vector<HWND> EdgeWindow::browser_windows(const std::vector<DWORD>& pids) const {
    struct Search {
        const std::vector<DWORD>* pids;
        std::vector<HWND> found;
    } s{&pids, {}};
    if (pids.empty()) return {};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (is_browser_window(w, *s->pids)) s->found.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND EdgeWindow::window() const {
    const std::vector<DWORD> pids = job_processes();
    if (HWND a = adopted_.load(); a && IsWindow(a) && is_browser_window(a, pids, true)) return a;
    const std::vector<HWND> windows = browser_windows(pids);
    for (HWND w : windows)
        if (IsWindowVisible(w)) return w;
    return windows.empty() ? nullptr : windows.front();
}

}  // namespace tessarwind
