// The window shell on Windows: a message loop on the main thread around a
// hidden window of ours, the tray icon through Shell_NotifyIconW, and window
// "main" as an app window of the installed Microsoft Edge on the page's
// loopback address (the WebView2 SDK cannot be had for this build).
//
// Edge is started at a show when its window is not there and no start is
// under way, with a profile folder of its own, the window's size and centred
// position, no handle of ours, and in a job object that ends it with us. Edge
// keeps one browser process per profile folder: a second start hands its
// address to the browser and exits. Its window is an unowned top-level window
// of Chromium's browser window class belonging to a process of that job,
// shown or hidden; the process that owns the window seen is the browser, and
// its end (the user closed the window) is a close request of "main"; hidden
// to the tray, the next show starts it again. At the end Edge is asked to
// close its windows and given a few seconds to store what it holds before the
// job ends it.
#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "main/shell/prompt_owner.hpp"
#include "main/shell/shell_window.hpp"
#include "main/shell/window_placement.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"
#include "support/wide_text.hpp"
#include "support_os/system_library_win32.hpp"

namespace tessarwind {

namespace {

constexpr UINT kRunMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr UINT kTrayMessage = WM_APP + 3;
constexpr UINT kEdgeEnded = WM_APP + 4;
constexpr UINT_PTR kEdgeTimer = 1;
constexpr UINT_PTR kFirstTaskTimer = 16;  // run_on_ui_after's timers count up from here
constexpr UINT kEdgePollMs = 100;                // looking for the window of a start under way
constexpr ULONGLONG kEdgeStartLimitMs = 60000;   // a start that shows no window by then is given up
constexpr DWORD kEdgeCloseWaitMs = 3000;         // Edge's own end after its windows were asked to close
constexpr wchar_t kBrowserClass[] = L"Chrome_WidgetWin_1";
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr wchar_t kClassName[] = L"TessarwindShell";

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

// The program's icon at the small-icon size of the current scale (the
// program is aware of the monitors' scales, so this is not 16 stretched):
// LoadIconMetric where comctl32 has it, else the size for `window`'s scale
// (none: the system's scale at start).
HICON load_small_icon(HWND window) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    using LoadIconMetricFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, HICON*);
    LoadIconMetricFn load_metric = nullptr;
    std::uint32_t error = 0;
    HICON icon = nullptr;
    if (support::load_system_function(L"comctl32.dll", "LoadIconMetric", load_metric, error) &&
        load_metric(inst, MAKEINTRESOURCEW(1), 0 /* LIM_SMALL */, &icon) == S_OK && icon)
        return icon;
    int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    if (window) {
        if (const UINT dpi = GetDpiForWindow(window)) {
            cx = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
            cy = GetSystemMetricsForDpi(SM_CYSMICON, dpi);
        }
    }
    return static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
}

class Win32Shell final : public WindowShell {
public:
    explicit Win32Shell(const WindowShellConfig& config) : config_(config) {}

    ~Win32Shell() override {
        if (destroy_hook_) UnhookWinEvent(destroy_hook_);
        if (the_shell_ == this) the_shell_ = nullptr;
        if (started_) CloseHandle(started_);
        if (browser_) CloseHandle(browser_);
        if (job_) CloseHandle(job_);
    }

    support::Result<void, std::string> build() {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        icon_ = load_small_icon(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Win32Shell::proc;
        wc.hInstance = inst;
        wc.hIcon = class_icon_ = icon_;
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc)) return support::err(std::string("RegisterClassExW falhou"));
        hwnd_ = CreateWindowExW(0, kClassName, L"Tessarwind", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst, this);
        if (!hwnd_) return support::err(std::string("CreateWindowExW falhou"));
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        the_shell_ = this;
        // Edge's processes live in a job that ends them with us. Set here,
        // before any other thread exists, and never changed: the window
        // queries of other threads read only this.
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (!job_) return support::err("CreateJobObjectW falhou (código " + std::to_string(GetLastError()) + ")");
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            return support::err("SetInformationJobObject falhou (código " + std::to_string(GetLastError()) + ")");
        return {};
    }

    // ---- any thread ------------------------------------------------------

    void exit(int code) override {
        record_exit(code);
        PostMessageW(hwnd_, kQuitMessage, 0, 0);
    }

    bool run_on_ui(std::function<void()> fn) override {
        if (ended_.load()) return false;
        {
            std::lock_guard l(mu_);
            tasks_.push_back(std::move(fn));
        }
        return PostMessageW(hwnd_, kRunMessage, 0, 0) != 0;
    }

    bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        UINT_PTR id = 0;
        {
            std::lock_guard l(mu_);
            if (ended_.load()) return false;
            id = next_timer_++;
            timers_.emplace(id, std::move(fn));
        }
        // A timer belongs to its window's thread: it is set there.
        const auto ms = static_cast<UINT>(std::clamp<std::int64_t>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
        const bool posted = run_on_ui([this, id, ms] {
            if (!SetTimer(hwnd_, id, ms, nullptr)) take_timer(id);  // dropped, unrun
        });
        if (!posted) take_timer(id);
        return posted;
    }

    support::Result<void, std::string> set_tray_texts(std::string_view open_text, std::string_view quit_text) override {
        std::lock_guard l(mu_);
        if (!tray_ready_) return support::err(std::string("bandeja ainda não existe"));
        if (tray_.items.size() >= 2) {
            tray_.items[0].text = std::string(open_text);
            tray_.items[1].text = std::string(quit_text);
        }
        return {};
    }

    support::Result<void, std::string> set_tray_tooltip(std::string_view text) override {
        std::wstring tip = support::widen(text);
        {
            std::lock_guard l(mu_);
            if (!tray_ready_) return support::err(std::string("bandeja ainda não existe"));
            tray_.tooltip = std::string(text);  // an icon added again (Explorer restarted) keeps it
        }
        run_on_ui([this, tip] {
            NOTIFYICONDATAW nid = icon_data();
            // With version 4 the standard tooltip shows only when asked for.
            nid.uFlags = NIF_TIP | NIF_SHOWTIP;
            wcsncpy_s(nid.szTip, tip.c_str(), _TRUNCATE);
            Shell_NotifyIconW(NIM_MODIFY, &nid);
        });
        return {};
    }

    MainWindowState main_window_state() override {
        HWND w = edge_window();
        if (!w) return {false, false, false};
        return {true, IsWindowVisible(w) != FALSE, IsIconic(w) != FALSE};
    }

    std::optional<unsigned long> main_window_process() override {
        HWND w = edge_window();
        if (!w) return std::nullopt;
        return window_process(w);
    }

    std::uintptr_t prompt_owner_window() override {
        PromptScene scene;
        if (HWND f = GetForegroundWindow()) scene.foreground = SeenWindow{reinterpret_cast<std::uintptr_t>(f), window_process(f)};
        if (HWND w = edge_window()) {
            scene.main = SeenWindow{reinterpret_cast<std::uintptr_t>(w), window_process(w)};
            scene.main_visible = IsWindowVisible(w) != FALSE;
            scene.main_minimized = IsIconic(w) != FALSE;
        }
        return prompt_owner(scene);
    }

    // ---- UI thread -------------------------------------------------------

    support::Result<void, std::string> create_tray(TraySpec tray) override {
        if (!icon_) return support::err(std::string("ícone padrão ausente no bundle"));
        {
            std::lock_guard l(mu_);
            tray_ = std::move(tray);
        }
        // A notification area that is not there yet (a start with Windows
        // before Explorer's taskbar) gets the icon when it announces itself
        // ("TaskbarCreated").
        if (!add_icon())
            std::fprintf(stderr, "tessarwind: bandeja: a área de notificação não está disponível; o ícone virá com ela\n");
        std::lock_guard l(mu_);
        tray_ready_ = true;
        return {};
    }

    void show_main_window() override {
        HWND w = edge_window();
        if (!w) {
            // Edge shows its window itself; a start under way is not repeated
            // (a second process would only hand its address to the first).
            if (!pending_) start_edge();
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

    void hide_main_window() override {
        if (HWND w = edge_window()) {
            adopt(w);
            ShowWindowAsync(w, SW_HIDE);
        }
    }

    void window_action(WindowAction action) override {
        HWND w = edge_window();
        if (!w) return;
        switch (action) {
            case WindowAction::Minimize: ShowWindowAsync(w, SW_MINIMIZE); break;
            case WindowAction::ToggleMaximize: ShowWindowAsync(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE); break;
            case WindowAction::Hide: ShowWindowAsync(w, SW_HIDE); break;
            case WindowAction::Drag: break;  // Edge draws the title bar: the user drags that
        }
    }

    // Chromium itself treats the page of a hidden or minimised window as
    // hidden (no drawing, no animation frames, slowed timers).
    void set_webview_suspended(bool) override {}

    void open_page(const std::string& url, const std::string&) override { url_ = url; }

    int run() override {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::map<UINT_PTR, std::function<void()>> dropped;
        {
            std::lock_guard l(mu_);
            ended_ = true;
            dropped = std::move(timers_);  // never due now
        }
        dropped.clear();
        if (tray_ready_) {
            NOTIFYICONDATAW nid = icon_data();
            Shell_NotifyIconW(NIM_DELETE, &nid);
        }
        close_edge();
        return exit_code();
    }

private:
    NOTIFYICONDATAW icon_data() const {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd_;
        nid.uID = 1;
        return nid;
    }

    bool add_icon() {
        NOTIFYICONDATAW nid = icon_data();
        nid.uFlags = NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_MESSAGE;
        nid.uCallbackMessage = kTrayMessage;
        nid.hIcon = icon_;
        std::wstring tip;
        {
            std::lock_guard l(mu_);
            tip = support::widen(tray_.tooltip);
        }
        wcsncpy_s(nid.szTip, tip.c_str(), _TRUNCATE);
        // After a change of scale Explorer announces itself again while our
        // icon is still there: the add fails, and the icon is changed instead.
        if (!Shell_NotifyIconW(NIM_ADD, &nid) && !Shell_NotifyIconW(NIM_MODIFY, &nid)) return false;
        nid.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &nid);
        return true;
    }

    // The icon at the size of the scale now, added again or changed.
    void icon_again() {
        if (HICON fresh = load_small_icon(hwnd_)) {
            if (icon_ && icon_ != class_icon_) DestroyIcon(icon_);
            icon_ = fresh;
        }
        add_icon();
    }

    // Version 4 reports a click as the mouse messages and then NIN_SELECT
    // (NIN_KEYSELECT from the keyboard), and the menu request as
    // WM_CONTEXTMENU after the right button's messages: one action each.
    void tray_event(UINT event, WPARAM anchor) {
        switch (event) {
            case NIN_SELECT:
            case NIN_KEYSELECT:
                if (tray_.on_left_click) tray_.on_left_click();
                break;
            case WM_CONTEXTMENU: show_menu(GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)); break;
            default: break;
        }
    }

    void show_menu(int x, int y) {
        std::vector<TraySpec::Item> items;
        {
            std::lock_guard l(mu_);
            items = tray_.items;
        }
        HMENU menu = CreatePopupMenu();
        if (!menu) return;
        for (std::size_t i = 0; i < items.size(); ++i)
            AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), support::widen(items[i].text).c_str());
        SetForegroundWindow(hwnd_);  // so that the menu closes when the user clicks elsewhere
        const UINT chosen =
            static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, hwnd_, nullptr));
        // Switches to our window's task, so that the next menu opens and closes as it should.
        PostMessageW(hwnd_, WM_NULL, 0, 0);
        DestroyMenu(menu);
        if (chosen >= 1 && chosen <= items.size() && tray_.on_menu) tray_.on_menu(items[chosen - 1].id);
    }

    void start_edge() {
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
        std::wstring cmd = L"\"" + *edge + L"\" --app=" + support::widen(url_) + L" --user-data-dir=\"" +
                           (config_.web_data_folder / "edge").wstring() + L"\" --window-size=" +
                           std::to_wstring(at.width) + L"," + std::to_wstring(at.height) + L" --window-position=" +
                           std::to_wstring(at.x) + L"," + std::to_wstring(at.y) +
                           L" --no-first-run --no-default-browser-check --disable-features=Translate";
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
        SetTimer(hwnd_, kEdgeTimer, kEdgePollMs, nullptr);
    }

    // A start under way: its window is the browser's once it is there.
    void on_edge_timer() {
        if (!pending_) {
            KillTimer(hwnd_, kEdgeTimer);
            return;
        }
        if (HWND w = edge_window()) {
            adopt(w);
            return;
        }
        const bool started_ended = WaitForSingleObject(started_, 0) == WAIT_OBJECT_0;
        if ((started_ended && job_processes().empty()) || GetTickCount64() - pending_since_ > kEdgeStartLimitMs) {
            end_pending();
            std::fprintf(stderr, "tessarwind: o Microsoft Edge não abriu a janela\n");
        }
    }

    void end_pending() {
        pending_ = false;
        KillTimer(hwnd_, kEdgeTimer);
        if (started_) {
            CloseHandle(started_);
            started_ = nullptr;
        }
    }

    // `w` is window "main" from now on, and the process that owns it is the
    // browser: the window's destruction, or the browser's end, is a close
    // request.
    void adopt(HWND w) {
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
    void watch_destruction(DWORD pid) {
        if (destroy_hook_) UnhookWinEvent(destroy_hook_);
        destroy_hook_ = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY, nullptr, &Win32Shell::on_win_event,
                                        pid, 0, WINEVENT_OUTOFCONTEXT);
        if (!destroy_hook_)
            std::fprintf(stderr, "tessarwind: o fechamento da janela do Microsoft Edge será notado só pelo fim do navegador\n");
    }

    static void CALLBACK on_win_event(HWINEVENTHOOK, DWORD event, HWND w, LONG object, LONG child, DWORD, DWORD) {
        Win32Shell* self = the_shell_;
        if (!self || event != EVENT_OBJECT_DESTROY || object != OBJID_WINDOW || child != CHILDID_SELF) return;
        if (w == nullptr || w != self->adopted_.load()) return;
        self->on_main_destroyed();
    }

    void on_main_destroyed() {
        adopted_ = nullptr;
        if (destroy_hook_) {
            UnhookWinEvent(destroy_hook_);
            destroy_hook_ = nullptr;
        }
        // The browser's later end is no second close request.
        if (browser_) CloseHandle(browser_);
        browser_ = nullptr;
        browser_pid_ = 0;
        close_requested();
    }

    // A thread that reports the end of process `pid` to the window.
    void watch(DWORD pid) {
        struct Watch {
            HANDLE process;
            HWND target;
            DWORD pid;
        };
        HANDLE h = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), browser_, GetCurrentProcess(), &h, SYNCHRONIZE, FALSE, 0)) {
            std::fprintf(stderr, "tessarwind: o fim do Microsoft Edge não será notado (código %lu)\n", GetLastError());
            return;
        }
        auto* job = new Watch{h, hwnd_, pid};
        HANDLE t = CreateThread(
            nullptr, 64 * 1024,
            [](LPVOID p) -> DWORD {
                auto* w = static_cast<Watch*>(p);
                WaitForSingleObject(w->process, INFINITE);
                CloseHandle(w->process);
                PostMessageW(w->target, kEdgeEnded, w->pid, 0);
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

    void on_edge_ended(DWORD pid) {
        if (pid == 0 || pid != browser_pid_) return;  // an earlier browser, or a start that handed over
        CloseHandle(browser_);
        browser_ = nullptr;
        browser_pid_ = 0;
        adopted_ = nullptr;
        if (destroy_hook_) {
            UnhookWinEvent(destroy_hook_);
            destroy_hook_ = nullptr;
        }
        close_requested();
    }

    // Asks Edge to close its windows and waits a while for the processes
    // that own them, so that it stores what it holds; the job ends the rest.
    void close_edge() {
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

    static DWORD window_process(HWND w) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        return pid;
    }

    // The processes of Edge's job now.
    std::vector<DWORD> job_processes() const {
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

    // Whether `w` is a browser window of Edge: an unowned top-level window
    // of Chromium's browser class with a title bar (the browser's own hidden
    // helper windows of that class have none; `any_frame`: the window adopted,
    // which loses it in full screen) whose process is one of `pids`.
    static bool is_browser_window(HWND w, const std::vector<DWORD>& pids, bool any_frame = false) {
        wchar_t cls[std::size(kBrowserClass) + 1];
        if (GetWindow(w, GW_OWNER) != nullptr ||
            GetClassNameW(w, cls, static_cast<int>(std::size(cls))) != static_cast<int>(std::size(kBrowserClass) - 1) ||
            std::wcscmp(cls, kBrowserClass) != 0)
            return false;
        if (!any_frame && (GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return false;
        return std::find(pids.begin(), pids.end(), window_process(w)) != pids.end();
    }

    // Edge's browser windows whose process is in the job, shown or hidden.
    // Any thread: reads only job_.
    std::vector<HWND> browser_windows(const std::vector<DWORD>& pids) const {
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
    std::vector<HWND> browser_windows() const { return browser_windows(job_processes()); }

    // Window "main": the window adopted (shown, or hidden to the tray) while
    // it is there; else a shown browser window, else a hidden one. Any thread.
    HWND edge_window() const {
        const std::vector<DWORD> pids = job_processes();
        if (HWND a = adopted_.load(); a && IsWindow(a) && is_browser_window(a, pids, true)) return a;
        const std::vector<HWND> windows = browser_windows(pids);
        for (HWND w : windows)
            if (IsWindowVisible(w)) return w;
        return windows.empty() ? nullptr : windows.front();
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        Win32Shell* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            self = static_cast<Win32Shell*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        switch (msg) {
            case kRunMessage: {
                for (;;) {
                    std::function<void()> fn;
                    {
                        std::lock_guard l(self->mu_);
                        if (self->tasks_.empty()) break;
                        fn = std::move(self->tasks_.front());
                        self->tasks_.pop_front();
                    }
                    fn();
                }
                return 0;
            }
            case kQuitMessage: PostQuitMessage(0); return 0;
            case kTrayMessage: self->tray_event(LOWORD(lp), wp); return 0;
            case kEdgeEnded: self->on_edge_ended(static_cast<DWORD>(wp)); return 0;
            case WM_TIMER:
                if (wp == kEdgeTimer) {
                    self->on_edge_timer();
                } else if (wp >= kFirstTaskTimer) {
                    KillTimer(hwnd, wp);
                    if (auto fn = self->take_timer(wp)) fn();
                }
                return 0;
            default:
                if (msg == self->taskbar_created_ && self->tray_ready_) self->icon_again();  // Explorer restarted, or a new scale
                return DefWindowProcW(hwnd, msg, wp, lp);
        }
    }

    WindowShellConfig config_;
    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;        // the tray's, at the scale of its last add
    HICON class_icon_ = nullptr;  // the window class's, kept for the class's life
    UINT taskbar_created_ = 0;
    HANDLE job_ = nullptr;  // set in build(), then only read
    std::string url_;

    // UI thread only: a start under way, and the browser whose window was seen.
    HANDLE started_ = nullptr;
    bool pending_ = false;
    ULONGLONG pending_since_ = 0;
    HANDLE browser_ = nullptr;
    DWORD browser_pid_ = 0;
    HWINEVENTHOOK destroy_hook_ = nullptr;  // the adopted window's destruction
    std::atomic<HWND> adopted_{nullptr};    // window "main" once seen; read by any thread
    static inline Win32Shell* the_shell_ = nullptr;  // the WinEvent callback's (one shell per process)

    mutable std::mutex mu_;
    TraySpec tray_;
    bool tray_ready_ = false;
    std::deque<std::function<void()>> tasks_;
    std::map<UINT_PTR, std::function<void()>> timers_;  // run_on_ui_after's, by timer id
    UINT_PTR next_timer_ = kFirstTaskTimer;
    std::atomic<bool> ended_{false};

    // The closure of a timer, taken out (empty when it is gone).
    std::function<void()> take_timer(UINT_PTR id) {
        std::lock_guard l(mu_);
        const auto it = timers_.find(id);
        if (it == timers_.end()) return {};
        auto fn = std::move(it->second);
        timers_.erase(it);
        return fn;
    }
};

}  // namespace

support::Result<std::unique_ptr<WindowShell>, std::string> make_window_shell(const WindowShellConfig& config) {
    auto shell = std::make_unique<Win32Shell>(config);
    if (auto r = shell->build(); !r) return support::err(std::move(r.error()));
    return std::unique_ptr<WindowShell>(std::move(shell));
}

bool run_on_big_stack(const std::function<void()>& fn) {
    struct Call {
        const std::function<void()>* fn;
    } call{&fn};
    HANDLE t = CreateThread(
        nullptr, 8 * 1024 * 1024,
        [](LPVOID p) -> DWORD {
            (*static_cast<Call*>(p)->fn)();
            return 0;
        },
        &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!t) return false;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return true;
}

}  // namespace tessarwind
