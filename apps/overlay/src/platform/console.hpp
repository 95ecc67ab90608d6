// The process's standard streams, wall clock and end requests on this system.
#pragma once

namespace overlay {

// Once, before any thread starts: lends the core this system's standard
// streams and wall clock (core/console_io.hpp); a write to a closed pipe must
// not end the process (SIGPIPE ignored), on Linux the end signals are blocked
// in every thread (listen_for_end_requests takes them), and on Windows
// standard input and output carry bytes unchanged (no carriage return added,
// no Ctrl+Z end).
void prepare_console();

// Starts listening for the system's end requests (once; later calls do
// nothing); they go to process_end_request() (core/end_request.hpp). Linux: a
// thread takes the end signals with sigwait (blocked in every thread by
// prepare_console); a second signal while the clean end runs ends the process
// at once with the signal's own default action. Windows: a console control
// handler; the closing events wait up to kEndWait for the shutdown before
// they return.
void listen_for_end_requests();

}  // namespace overlay
