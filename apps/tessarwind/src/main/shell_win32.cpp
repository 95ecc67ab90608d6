// The window shell on Windows: a message loop on the main thread around a
// hidden window of ours, the tray icon through Shell_NotifyIconW, and window
// "main" as an app window of the installed Microsoft Edge on the page's
// loopback address (the WebView2 SDK cannot be had for this build).
//
// Edge is started at the first show, with a profile folder of its own, the
// window's size and centred position, no handle of ours, and in a job object
// that ends it with us. Its window is the top-level window of a process of
// that job. Edge ending (the user closed its window) is a close request of
// "main"; hidden to the tray, the next show starts it again.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "main/shell_window.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"
#include "support/wide_text.hpp"

namespace tessarwind {

namespace {

// Private messages posted to the hidden window; proc dispatches each one, and WM_APP + n keeps
// them clear of system messages.
constexpr UINT kRunMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr UINT kTrayMessage = WM_APP + 3;
constexpr UINT kEdgeEnded = WM_APP + 4;
// The size given to Edge in --window-size, also used to centre it on the work area.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr wchar_t kClassName[] = L"TessarwindShell";

// Looks for msedge.exe in the App Paths registry entry, the per-user hive before the machine-wide
// one, then in the default install folders under three environment variables. A candidate counts
// only if its file attributes can be read, so a stale registry entry falls through. Gives nullopt
// when none exists, and start_edge then logs and opens nothing.
std::optional<std::wstring> edge_program() {
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t buf[MAX_PATH * 2];
        // RegGetValueW takes and returns the buffer size in bytes, not characters.
        DWORD bytes = sizeof buf;
        if (RegGetValueW(hive, key, nullptr, RRF_RT_REG_SZ, nullptr, buf, &bytes) == ERROR_SUCCESS &&
            GetFileAttributesW(buf) != INVALID_FILE_ATTRIBUTES)
            return std::wstring(buf);
    }
    for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
        wchar_t base[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(var, base, MAX_PATH);
        // Zero means the variable is unset, and n >= MAX_PATH means its value did not fit the
        // buffer; either way the variable is skipped.
        if (n == 0 || n >= MAX_PATH) continue;
        std::wstring p = std::wstring(base) + L"\\Microsoft\\Edge\\Application\\msedge.exe";
        if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) return p;
    }
    return std::nullopt;
}

// The hidden window hwnd_ receives the private messages. Tasks from other threads wait in tasks_
// under mu_ and run when kRunMessage arrives. Edge's window is never stored: each call finds it
// again through the job's process list.
class Win32Shell final : public WindowShell {
public:
    explicit Win32Shell(const WindowShellConfig& config) : config_(config) {}

    // Closing job_ lets the kill-on-close limit set in build() end the Edge processes still in the
    // job.
    ~Win32Shell() override {
        if (job_) CloseHandle(job_);
        if (edge_process_) CloseHandle(edge_process_);
    }

    // Passes this as the creation parameter so that proc can find the object from WM_NCCREATE on.
    // A missing icon is not an error here, but it makes create_tray fail. A job that cannot be
    // made is not an error either: Edge then starts outside any job, and edge_window always gives
    // null.
    support::Result<void, std::string> build() {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        icon_ = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Win32Shell::proc;
        wc.hInstance = inst;
        wc.hIcon = icon_;
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc)) return support::err(std::string("RegisterClassExW falhou"));
        // Zero size and no WS_VISIBLE: the window only takes messages and owns the tray icon and
        // the popup menu. It is a top-level window and not a message-only one, because broadcast
        // messages such as TaskbarCreated reach only top-level windows.
        hwnd_ = CreateWindowExW(0, kClassName, L"Tessarwind", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst, this);
        if (!hwnd_) return support::err(std::string("CreateWindowExW falhou"));
        // Explorer broadcasts this registered message when the taskbar is created again; proc
        // compares against it in its default case.
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (job_) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            // With kill-on-close, the system ends every process in the job when the job's last
            // handle closes.
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return {};
    }

    // ---- any thread ------------------------------------------------------

    void exit(int code) override {
        // The quit goes through the window's queue, so PostQuitMessage is called on the UI thread;
        // run() then returns exit_code().
        record_exit(code);
        PostMessageW(hwnd_, kQuitMessage, 0, 0);
    }

    bool run_on_ui(std::function<void()> fn) override {
        // After run() has left its loop, no more tasks are taken.
        if (ended_.load()) return false;
        {
            std::lock_guard l(mu_);
            tasks_.push_back(std::move(fn));
        }
        // Several tasks can share one message: the first kRunMessage drains the whole queue, and
        // later ones find it empty.
        return PostMessageW(hwnd_, kRunMessage, 0, 0) != 0;
    }

    support::Result<void, std::string> set_tray_texts(std::string_view open_text, std::string_view quit_text) override {
        std::lock_guard l(mu_);
        if (!tray_ready_) return support::err(std::string("bandeja ainda não existe"));
        // Only the first two items are renamed, the open item and then the quit item; a tray with
        // fewer items keeps its texts and still succeeds. The new texts appear the next time
        // show_menu builds the menu.
        if (tray_.items.size() >= 2) {
            tray_.items[0].text = std::string(open_text);
            tray_.items[1].text = std::string(quit_text);
        }
        return {};
    }

    support::Result<void, std::string> set_tray_tooltip(std::string_view text) override {
        // The change itself runs on the UI thread through run_on_ui. Its result is not checked, so
        // success here means only that the tray exists.
        std::wstring tip = support::widen(text);
        {
            std::lock_guard l(mu_);
            if (!tray_ready_) return support::err(std::string("bandeja ainda não existe"));
        }
        run_on_ui([this, tip] {
            NOTIFYICONDATAW nid = icon_data();
            nid.uFlags = NIF_TIP;
            // _TRUNCATE cuts a tooltip longer than szTip instead of failing.
            wcsncpy_s(nid.szTip, tip.c_str(), _TRUNCATE);
            Shell_NotifyIconW(NIM_MODIFY, &nid);
        });
        return {};
    }

    MainWindowState main_window_state() override {
        HWND w = edge_window();
        // All false while no Edge window is found: not yet started, still starting, or ended.
        if (!w) return {false, false, false};
        return {true, IsWindowVisible(w) != FALSE, IsIconic(w) != FALSE};
    }

    std::optional<unsigned long> main_window_process() override {
        // Owner of the found window; since the search covers every process in the job, this can be
        // another Edge process than edge_pid_.
        HWND w = edge_window();
        if (!w) return std::nullopt;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        return pid;
    }

    // ---- UI thread -------------------------------------------------------

    support::Result<void, std::string> create_tray(TraySpec tray) override {
        // The spec is stored even when the notification area is missing, so that a later
        // TaskbarCreated can add the icon.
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
        // Set even when add_icon failed, so the tray setters work and proc adds the icon again on
        // TaskbarCreated.
        tray_ready_ = true;
        return {};
    }

    void show_main_window() override {
        HWND w = edge_window();
        // With no Edge window found, Edge is started and shows itself; otherwise a minimised
        // window is restored before it is shown and raised.
        if (!w) {
            start_edge();
            return;  // Edge shows its window itself
        }
        if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
        ShowWindow(w, SW_SHOW);
        SetForegroundWindow(w);
    }

    void hide_main_window() override {
        if (HWND w = edge_window()) ShowWindow(w, SW_HIDE);
    }

    void window_action(WindowAction action) override {
        HWND w = edge_window();
        if (!w) return;
        switch (action) {
            case WindowAction::Minimize: ShowWindow(w, SW_MINIMIZE); break;
            // A maximised window is restored; anything else is maximised.
            case WindowAction::ToggleMaximize: ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE); break;
            case WindowAction::Hide: ShowWindow(w, SW_HIDE); break;
            case WindowAction::Drag: break;  // Edge draws the title bar: the user drags that
        }
    }

    // Chromium itself treats the page of a hidden or minimised window as
    // hidden (no drawing, no animation frames, slowed timers).
    void set_webview_suspended(bool) override {}

    // The origin is ignored. url_ is read only by start_edge, so an address set after Edge started
    // takes effect at the next start.
    void open_page(const std::string& url, const std::string&) override { url_ = url; }

    int run() override {
        MSG msg;
        // GetMessageW gives 0 on WM_QUIT and -1 on error; both end the loop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // From here on run_on_ui refuses tasks, and the tray icon is removed. Edge is not ended
        // here; that comes with job_ closing in the destructor.
        ended_ = true;
        if (tray_ready_) {
            NOTIFYICONDATAW nid = icon_data();
            Shell_NotifyIconW(NIM_DELETE, &nid);
        }
        return exit_code();
    }

private:
    // Identifies the single icon to the shell by window and id 1; every NIM_ call uses it.
    NOTIFYICONDATAW icon_data() const {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd_;
        nid.uID = 1;
        return nid;
    }

    // Gives false only when NIM_ADD fails; the version call's result is not checked.
    bool add_icon() {
        NOTIFYICONDATAW nid = icon_data();
        nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
        nid.uCallbackMessage = kTrayMessage;
        nid.hIcon = icon_;
        std::wstring tip;
        {
            std::lock_guard l(mu_);
            tip = support::widen(tray_.tooltip);
        }
        wcsncpy_s(nid.szTip, tip.c_str(), _TRUNCATE);
        if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
        // With NOTIFYICON_VERSION_4, the low word of the callback's lParam carries the event,
        // which proc passes to tray_event.
        nid.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &nid);
        return true;
    }

    void tray_event(UINT event) {
        if (event == WM_LBUTTONUP || event == NIN_SELECT || event == NIN_KEYSELECT) {
            if (tray_.on_left_click) tray_.on_left_click();
        } else if (event == WM_CONTEXTMENU || event == WM_RBUTTONUP) {
            show_menu();
        }
    }

    void show_menu() {
        // Copied under the lock, so the menu and the chosen index use one list even if
        // set_tray_texts runs meanwhile.
        std::vector<TraySpec::Item> items;
        {
            std::lock_guard l(mu_);
            items = tray_.items;
        }
        HMENU menu = CreatePopupMenu();
        // Command ids are index + 1 because TrackPopupMenu with TPM_RETURNCMD gives 0 when nothing
        // is chosen; the second item gets id 2 and maps back to items[1].
        for (std::size_t i = 0; i < items.size(); ++i)
            AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), support::widen(items[i].text).c_str());
        POINT pt;
        GetCursorPos(&pt);
        SetForegroundWindow(hwnd_);  // so that the menu closes when the user clicks elsewhere
        // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND. The call blocks in
        // its own modal loop until the menu closes.
        const UINT chosen =
            static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr));
        DestroyMenu(menu);
        if (chosen >= 1 && chosen <= items.size() && tray_.on_menu) tray_.on_menu(items[chosen - 1].id);
    }

    void start_edge() {
        auto edge = edge_program();
        if (!edge) {
            std::fprintf(stderr, "tessarwind: o Microsoft Edge não foi encontrado; a janela não pode ser aberta\n");
            return;
        }
        if (edge_process_) {
            CloseHandle(edge_process_);
            edge_process_ = nullptr;
        }
        // The fallback size is used only if SPI_GETWORKAREA fails. For a 1920x1040 work area: x =
        // (1920 - 1280) / 2 = 320 and y = (1040 - 800) / 2 = 120. A work area narrower than kWidth
        // gives x = area.left through max.
        RECT area{0, 0, 1920, 1080};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        const int x = area.left + std::max(0L, (area.right - area.left - kWidth) / 2);
        const int y = area.top + std::max(0L, (area.bottom - area.top - kHeight) / 2);
        // --user-data-dir points at web_data_folder\edge, a profile of its own, apart from the
        // user's Edge profile.
        std::wstring cmd = L"\"" + *edge + L"\" --app=" + support::widen(url_) + L" --user-data-dir=\"" +
                           (config_.web_data_folder / "edge").wstring() + L"\" --window-size=" +
                           std::to_wstring(kWidth) + L"," + std::to_wstring(kHeight) + L" --window-position=" +
                           std::to_wstring(x) + L"," + std::to_wstring(y) +
                           L" --no-first-run --no-default-browser-check --disable-features=Translate";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write into its command-line buffer, so the non-const cmd.data() is
        // passed. CREATE_SUSPENDED lets the process join the job before it runs, so the processes
        // it starts land in the job too.
        if (!CreateProcessW(edge->c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                            &pi)) {
            std::fprintf(stderr, "tessarwind: o Microsoft Edge não abriu (código %lu)\n", GetLastError());
            return;
        }
        if (job_) AssignProcessToJobObject(job_, pi.hProcess);
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        // edge_process_ marks that Edge was started; edge_pid_ tells the latest start apart from
        // older ones when kEdgeEnded arrives.
        edge_process_ = pi.hProcess;
        edge_pid_ = pi.dwProcessId;
        // Edge ending is a close request of "main".
        HANDLE watch = nullptr;
        // A separate SYNCHRONIZE-only handle, closed by the watcher thread itself, so closing
        // edge_process_ at the next start does not touch a wait in progress.
        DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &watch, SYNCHRONIZE, FALSE, 0);
        if (watch) {
            HWND target = hwnd_;
            const DWORD pid = pi.dwProcessId;
            std::thread([watch, target, pid] {
                WaitForSingleObject(watch, INFINITE);
                CloseHandle(watch);
                // The pid goes in wParam so that proc can ignore the end of an Edge that a later
                // start has replaced.
                PostMessageW(target, kEdgeEnded, pid, 0);
            }).detach();
        }
    }

    // The top-level window of a process of Edge's job; null while there is none.
    HWND edge_window() const {
        // Null without a job or before the first start; edge_process_ stays set after Edge ends,
        // and the search then finds nothing.
        if (!job_ || !edge_process_) return nullptr;
        struct Search {
            std::vector<DWORD> pids;
            HWND found = nullptr;
        } s;
        // Room for 256 process ids: one in the structure and 255 after it.
        alignas(JOBOBJECT_BASIC_PROCESS_ID_LIST) unsigned char buf[sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                                                   255 * sizeof(ULONG_PTR)];
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buf);
        if (!QueryInformationJobObject(job_, JobObjectBasicProcessIdList, list, sizeof buf, nullptr)) return nullptr;
        for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
            s.pids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                // Owned windows and windows without title text are skipped; the first unowned,
                // titled top-level window of any process in the job is taken.
                if (GetWindow(w, GW_OWNER) != nullptr) return TRUE;
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                for (DWORD q : s->pids) {
                    if (q == pid && GetWindowTextLengthW(w) > 0) {
                        s->found = w;
                        // FALSE stops EnumWindows at this first match.
                        return FALSE;
                    }
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.found;
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        Win32Shell* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // GWLP_USERDATA holds the object, set from CreateWindowExW's last argument. Messages
        // before WM_NCCREATE find no object and go to DefWindowProcW.
        if (msg == WM_NCCREATE) {
            self = static_cast<Win32Shell*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        switch (msg) {
            case kRunMessage: {
                // The lock is released before fn runs, so a task may call run_on_ui itself without
                // a deadlock, and its new task runs in this same loop.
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
            case kTrayMessage: self->tray_event(LOWORD(lp)); return 0;
            case kEdgeEnded:
                // An end posted for an older pid, after Edge was started again, is ignored.
                if (static_cast<DWORD>(wp) == self->edge_pid_) self->close_requested();
                return 0;
            default:
                // After an Explorer restart, the icon is added again, but only once create_tray
                // has run.
                if (msg == self->taskbar_created_ && self->tray_ready_) self->add_icon();  // Explorer restarted
                return DefWindowProcW(hwnd, msg, wp, lp);
        }
    }

    WindowShellConfig config_;
    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    HANDLE job_ = nullptr;
    // Handle of the last Edge started, kept until the next start or destruction.
    HANDLE edge_process_ = nullptr;
    DWORD edge_pid_ = 0;
    std::string url_;

    // Guards tray_, tray_ready_ and tasks_ between the UI thread and other threads.
    mutable std::mutex mu_;
    TraySpec tray_;
    bool tray_ready_ = false;
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> ended_{false};
};

}  // namespace

support::Result<std::unique_ptr<WindowShell>, std::string> make_window_shell(const WindowShellConfig& config) {
    auto shell = std::make_unique<Win32Shell>(config);
    if (auto r = shell->build(); !r) return support::err(std::move(r.error()));
    return std::unique_ptr<WindowShell>(std::move(shell));
}

// call lives in this frame, which stays until WaitForSingleObject returns, so the thread's pointer
// to it and to fn remains usable throughout.
bool run_on_big_stack(const std::function<void()>& fn) {
    struct Call {
        const std::function<void()>* fn;
    } call{&fn};
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes 8 MiB the reserved stack size rather than the size
    // committed at start.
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
