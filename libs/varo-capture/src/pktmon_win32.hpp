// Windows only: PktMon.exe run as child processes, and the filter that picks
// the Packet Monitor's packet events out of a real-time trace.
#pragma once

#include <windows.h>
#include <evntcons.h>

#include <string>
#include <vector>

#include "support_os/held_folder.hpp"
#include "varo_capture/pktmon_control.hpp"

namespace capture {

// "<system folder>\PktMon.exe", or Os with "GetSystemDirectoryW".
support::Result<std::wstring, CaptureError> pktmon_exe_path();

// The collector's folder for the Packet Monitor, "korvanix\pktmon" of the
// local data folder, made when missing and held while the capture runs, as
// every folder the elevated collector makes (support::hold_folder_for_user:
// each folder made through the held one above it, none through a link, and
// only where its user could write without administrator rights); Open with
// the folder when refused. The capture runs in real-time mode, where the
// Packet Monitor writes no log file: the trace file named in its command
// (pktmon_etl_path) is never written, and nothing is written in the folder.
support::Result<support::HeldFolder, CaptureError> hold_pktmon_folder();

// The trace file's path in that folder, which the capture command names.
std::string pktmon_etl_path(const support::HeldFolder& folder);

// The Packet Monitor's commands as processes of the program `exe`.
//
// Every child is started in a process group of its own, so that Ctrl+C in the
// collector's console never reaches it (it would end a filter change half
// way, or the capture without its stop); the short commands also get no
// console window. A child inherits no handle but its three standard ones. The
// long-lived capture command is bound to a job that ends it with the
// collector.
class WinPktmon final : public PktmonSystem {
public:
    explicit WinPktmon(std::wstring exe);
    ~WinPktmon() override;
    WinPktmon(const WinPktmon&) = delete;
    WinPktmon& operator=(const WinPktmon&) = delete;

    support::Result<bool, CaptureError> query_session() override;
    support::Result<PktmonOutput, CaptureError> run(const std::vector<std::string>& args) override;
    support::Result<void, CaptureError> launch(const std::vector<std::string>& args) override;
    std::optional<std::int32_t> launched_exit_code() override;
    std::chrono::steady_clock::time_point now() override;
    void sleep(std::chrono::milliseconds d) override;
    bool holds_launched() override;
    void end_launched() override;
    void close_job() override;
    void warn(const std::string& line) override;

    // Holds the trace file's folder as long as this object lives.
    void keep_folder(support::HeldFolder folder) { folder_ = std::move(folder); }

private:
    // Starts `exe` with `args` and these standard handles (inheritable ones;
    // nothing else is inherited); false with GetLastError set on failure.
    bool spawn(const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err, DWORD flags,
               PROCESS_INFORMATION& pi);
    void bind_to_job();

    std::wstring exe_;
    PROCESS_INFORMATION process_{};
    HANDLE job_ = nullptr;
    support::HeldFolder folder_;
};

// Whether an event record is a packet event of the Packet Monitor: its
// provider, event id 160, and user data present.
bool is_packet_event(const EVENT_RECORD& r);

}  // namespace capture
