#include <windows.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "console_control.hpp"
#include "console_lines.hpp"
#include "support/io_error.hpp"

namespace collector {

namespace {

BOOL WINAPI ctrl_handler(DWORD type) {
    const bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    on_console_event(closing);
    return TRUE;
}

// A program that uses the window system gets the log-off and shut-down as
// window messages instead of console events: a hidden top-level window (a
// message-only one would not be told) turns the end of the session into the
// same bounded shutdown as the console's closing events.
LRESULT CALLBACK session_window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_QUERYENDSESSION: return TRUE;  // the session may end; the run stops when it does
        case WM_ENDSESSION:
            if (wp) on_console_event(true);  // returns once shutdown is done, or after the wait
            return 0;
        default: return DefWindowProcW(w, msg, wp, lp);
    }
}

// The session window's thread, stopped and joined by restore_console_control;
// a process that ends without it (a test) lets the system end the thread.
struct SessionThread {
    std::thread thread;
    ~SessionThread() {
        if (thread.joinable()) thread.detach();
    }
};
SessionThread g_session;
std::atomic<DWORD> g_session_thread_id{0};
std::atomic<bool> g_session_thread_done{false};

void session_window_thread(std::promise<void> made) {
    g_session_thread_id.store(GetCurrentThreadId());
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = session_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kSessionWindowClass;
    const HWND w = RegisterClassW(&wc) ? CreateWindowExW(0, kSessionWindowClass, L"korvanix-collector", WS_OVERLAPPED,
                                                        0, 0, 0, 0, nullptr, nullptr, instance, nullptr)
                                       : nullptr;
    if (!w) {
        print_err_line("coletor: aviso: sem janela para o fim da sessão do Windows (código " +
                       std::to_string(GetLastError()) + "); um logoff pode encerrar o coletor antes que ele pare a captura");
        made.set_value();
        g_session_thread_done.store(true);
        return;
    }
    made.set_value();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    DestroyWindow(w);
    g_session_thread_done.store(true);
}

}  // namespace

// The console's output code page before ours; 0 when there was no console.
namespace {
UINT g_console_code_page = 0;
}  // namespace

void prepare_console_control() {
    // The console lines are UTF-8.
    g_console_code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
}

void restore_console_control() {
    if (g_session.thread.joinable()) {
        // WM_QUIT ends the message loop; until the thread has its queue (it
        // may still be making the window) the post fails and is repeated.
        while (!g_session_thread_done.load()) {
            const DWORD id = g_session_thread_id.load();
            if (id != 0 && PostThreadMessageW(id, WM_QUIT, 0, 0)) break;
            Sleep(10);
        }
        g_session.thread.join();
    }
    if (g_console_code_page != 0) SetConsoleOutputCP(g_console_code_page);
}

support::Result<void, std::string> install_ctrl_handler() {
    if (!SetConsoleCtrlHandler(ctrl_handler, TRUE)) {
        const DWORD code = GetLastError();
        return support::err("SetConsoleCtrlHandler: " + support::IoError::from_system(static_cast<int>(code)).display());
    }
    // The run starts once the window is there (or could not be made): a short
    // run must not end while the thread is still making it. The first window
    // of a session may have to wait for the desktop's own process to start;
    // under wine a process that ended during that wait was killed by the wine
    // server (SIGKILL) instead of exiting with its code.
    std::promise<void> made;
    std::future<void> ready = made.get_future();
    try {
        g_session.thread = std::thread(session_window_thread, std::move(made));
    } catch (const std::system_error& e) {
        print_err_line(std::string("coletor: aviso: sem janela para o fim da sessão do Windows: ") + e.what());
        return {};
    }
    if (ready.wait_for(kSessionWindowWait) != std::future_status::ready)
        print_err_line("coletor: aviso: a janela para o fim da sessão do Windows ainda não existe; o coletor segue sem esperá-la");
    return {};
}

}  // namespace collector
