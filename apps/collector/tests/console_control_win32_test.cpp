// The end of the Windows session reaches the collector as window messages:
// its hidden window turns them into the closing shutdown.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console_control.hpp"

namespace collector {
namespace {

template <class Pred>
bool eventually(Pred pred) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// This process's session window. Other programs on the same desktop (the
// collectors of tests that run beside this one) have windows of that class too.
HWND own_session_window() {
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, kSessionWindowClass, nullptr)) != nullptr;) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

TEST(ConsoleControlWin32, TheEndOfTheSessionEndsTheRunAndWaitsForItsShutdown) {
    ASSERT_TRUE(install_ctrl_handler().ok());
    HWND w = nullptr;
    ASSERT_TRUE(eventually([&] { return (w = own_session_window()) != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(w));

    // Asked whether the session may end: yes, and nothing stops yet.
    EXPECT_EQ(SendMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(keep_running().load());
    EXPECT_FALSE(closing_requested().load());

    // The session ends: the run is told to stop in any mode, and the message
    // is answered only once shutdown is done.
    std::atomic<bool> answered{false};
    std::thread session([&] {
        SendMessageW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        answered = true;
    });
    EXPECT_TRUE(eventually([] { return closing_requested().load(); }));
    EXPECT_FALSE(keep_running().load());
    signal_shutdown_done();
    session.join();
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace collector
