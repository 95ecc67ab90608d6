// Driving the Windows Packet Monitor: its command lines, the reading of a
// session query, and the start and stop sequences over the operations that
// touch the system (so the sequences run the same against a fake).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "varo_capture/capture_error.hpp"

namespace capture {

inline constexpr std::string_view kPktmonFilterPrefix = "korvanix-";

std::vector<std::string> pktmon_start_args(const std::string& etl_path);
std::vector<std::string> pktmon_filter_add_args(std::uint16_t port);

// The result of the session query call: active (0 or 234), not active (4201),
// or an error ("ControlTraceW(QUERY)"; access denied asks for administrator).
support::Result<bool, CaptureError> session_query_result(std::uint32_t code);

// A finished PktMon.exe command.
struct PktmonOutput {
    std::int32_t exit_code = 0;
    std::string out;
    std::string err;
};
// Exit code 0 is success, 5 asks for administrator rights, others are `Os`.
support::Result<void, CaptureError> pktmon_exit_result(std::int32_t exit_code);

// What the start and stop sequences need from the system.
class PktmonSystem {
public:
    virtual ~PktmonSystem() = default;
    virtual support::Result<bool, CaptureError> query_session() = 0;
    virtual support::Result<PktmonOutput, CaptureError> run(const std::vector<std::string>& args) = 0;
    // Launches the capture command without waiting for it.
    virtual support::Result<void, CaptureError> launch(const std::vector<std::string>& args) = 0;
    // The launched command's exit code once it has exited.
    virtual std::optional<std::int32_t> launched_exit_code() = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(std::chrono::milliseconds d) = 0;
    virtual bool holds_launched() = 0;
    // Ends the launched command (terminating it if still running), waits for
    // it and forgets it.
    virtual void end_launched() = 0;
    // Closes the job that holds the launched command, if any.
    virtual void close_job() = 0;
    virtual void warn(const std::string& line) = 0;
};

// Runs a command; a non-zero exit code becomes an error, the output is dropped.
support::Result<void, CaptureError> run_pktmon_strict(PktmonSystem& sys, const std::vector<std::string>& args);

// Makes sure no foreign capture runs, sets one TCP filter per port, launches
// the real-time capture and waits up to 5 s for the session. After the launch
// every failure stops what was started (`pktmon_stop_with`).
support::Result<void, CaptureError> pktmon_start_with(PktmonSystem& sys, const std::vector<std::uint16_t>& ports,
                                                     const std::string& etl_path);
// Stops the capture (when one was launched) and removes the filters; failures
// are only printed.
void pktmon_stop_with(PktmonSystem& sys);

}  // namespace capture
