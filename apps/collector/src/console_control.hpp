// Console control: Ctrl+C, Ctrl+Break and the console's close, logoff and
// shutdown (on Linux: SIGINT for Ctrl+C; SIGTERM, SIGHUP and SIGQUIT for the
// closing kinds) end a live capture in order. The closing kinds, after which
// the system ends the process, also end a replay, so that every run finishes
// its recording and prints its totals first; for them the process is held
// back, for a bounded time, until main has finished shutting down.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "support/result.hpp"

namespace collector {

// Windows: the class of the hidden window that is told of the end of the
// session (log-off, shut-down) by window messages.
inline constexpr const wchar_t* kSessionWindowClass = L"KorvanixColetorSessao";

// Windows: how long the start waits for the session window to be made.
inline constexpr std::chrono::seconds kSessionWindowWait{30};

// How long a closing console event waits for the end of shutdown.
inline constexpr std::chrono::milliseconds kShutdownWait{4500};

// True until the first console control event; the live loops read it.
std::atomic<bool>& keep_running();

// False until the first closing event (close, logoff, shutdown; SIGTERM,
// SIGHUP, SIGQUIT); the replay loop reads it.
std::atomic<bool>& closing_requested();

// First thing in main, before any thread exists: on Linux blocks the console
// signals in every thread (the signal thread takes them with sigwait) and
// ignores SIGPIPE; on Windows sets the console's output code page to UTF-8.
void prepare_console_control();

// Last thing before the process ends: stops and joins the session window's
// thread and gives the console back the output code page it had (Windows; the
// console outlives us). Nothing on Linux.
void restore_console_control();

// Registers the handler and starts the thread of the session window
// (Windows; returns once the window is made, or could not be, or after
// kSessionWindowWait), or starts the signal thread (Linux).
// Error: "SetConsoleCtrlHandler: {}" with the system error's text.
support::Result<void, std::string> install_ctrl_handler();

// Called by main once everything is over: wakes every waiting handler.
void signal_shutdown_done();

// The handler's body, shared by both platforms: clears keep_running and, for
// a closing event, waits until shutdown is done or `wait` has passed.
// Returns whether shutdown was done.
bool on_console_event(bool closing, std::chrono::milliseconds wait = kShutdownWait);

}  // namespace collector
