// Linux: the signals that ask a program to end (SIGINT for Ctrl+C, SIGTERM,
// SIGHUP and SIGQUIT), taken by one thread with sigwait instead of a signal
// handler, so that whatever they ask for runs as ordinary code. Only the
// programs' Linux layers call these; Windows has console handlers instead.
#pragma once

#include <functional>
#include <string>

#include "support/result.hpp"

namespace support {

// First thing in main, before any thread exists: blocks the end signals in
// the calling thread, so that every thread started later inherits the mask
// and only the signal thread takes them. Also ignores SIGPIPE (a closed pipe
// is an error value, not the end of the process).
void block_end_signals();

// Starts the thread that takes the end signals one by one and hands each to
// `take` (the signal's number). When `take` answers false, the signal ends
// the process at once with its default action, as if it had never been
// blocked. On failure the end signals are unblocked again, so that they keep
// their default action, and the error is the thread's text.
Result<void, std::string> start_end_signal_thread(std::function<bool(int)> take);

}  // namespace support
