// Window "main" on Windows: an app window of the installed Microsoft Edge on
// the page's loopback address (the WebView2 SDK cannot be had for this build).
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
//
// The shell's message loop drives it: a timer of the shell's window polls a
// start under way, and a message tells of the browser's end.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessarwind {

class EdgeWindow {
public:
    // What the shell's window gets: the timer that polls a start under way
    // (on_timer) and the message whose WPARAM is the process id of an
    // ended browser (on_ended).
    struct Wiring {
        HWND window = nullptr;
        UINT_PTR timer = 0;
        UINT ended_message = 0;
    };

    EdgeWindow() = default;
    EdgeWindow(const EdgeWindow&) = delete;
    EdgeWindow& operator=(const EdgeWindow&) = delete;
    ~EdgeWindow();

    // Makes the job that ends Edge's processes with us. Called before any
    // other thread exists; `on_close` is a close request of "main" (UI thread).
    support::Result<void, std::string> build(Wiring wiring, std::filesystem::path profile_folder,
                                             std::function<void()> on_close);
    // Gives the page's address, with a new launch code in its fragment at each
    // call: each start of Edge takes one, the one before is spent.
    void set_address(std::function<std::string()> address) { address_ = std::move(address); }

    // ---- any thread: reads only the job and the adopted window ------------

    // Window "main": the window adopted (shown, or hidden to the tray) while
    // it is there; else a shown browser window, else a hidden one; none.
    HWND window() const;
    static DWORD window_process(HWND w);

    // ---- UI thread ------------------------------------------------------

    // Shows and raises the window, or starts Edge when it is not there.
    void show();
    void hide();
    void on_timer();
    void on_ended(DWORD pid);
    // Asks Edge to close its windows and waits a while for the processes
    // that own them, so that it stores what it holds; the job ends the rest.
    void close();

private:
    void start();
    void end_pending();
    void adopt(HWND w);
    void watch_destruction(DWORD pid);
    static void CALLBACK on_win_event(HWINEVENTHOOK, DWORD event, HWND w, LONG object, LONG child, DWORD, DWORD);
    void on_main_destroyed();
    void watch(DWORD pid);
    std::vector<DWORD> job_processes() const;
    static bool is_browser_window(HWND w, const std::vector<DWORD>& pids, bool any_frame = false);
    std::vector<HWND> browser_windows(const std::vector<DWORD>& pids) const;
    std::vector<HWND> browser_windows() const { return browser_windows(job_processes()); }

    Wiring wiring_;
    std::filesystem::path profile_folder_;
    std::function<void()> on_close_;
    HANDLE job_ = nullptr;  // set in build(), then only read
    std::function<std::string()> address_;

    // UI thread only: a start under way, and the browser whose window was seen.
    HANDLE started_ = nullptr;
    bool pending_ = false;
    ULONGLONG pending_since_ = 0;
    HANDLE browser_ = nullptr;
    DWORD browser_pid_ = 0;
    HWINEVENTHOOK destroy_hook_ = nullptr;  // the adopted window's destruction
    std::atomic<HWND> adopted_{nullptr};    // window "main" once seen; read by any thread
    static inline EdgeWindow* the_edge_ = nullptr;  // the WinEvent callback's (one per process)
};

}  // namespace tessarwind
