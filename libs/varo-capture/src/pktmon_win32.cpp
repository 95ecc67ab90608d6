#include "pktmon_win32.hpp"

#include <evntrace.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "support/app_folders.hpp"
#include "support/io_error.hpp"
#include "support/wide_text.hpp"
#include "support_os/child_spawn_win32.hpp"
#include "support_os/held_folder_access.hpp"
#include "varo_capture/trace_consumer.hpp"

namespace capture {

namespace {

using support::narrow;

CaptureError open_error(const std::wstring& path, DWORD code) {
    return {CaptureError::Open{narrow(path), support::IoError{static_cast<int>(code), "falha ao iniciar o processo"}}};
}

// The null device as an inheritable handle; INVALID_HANDLE_VALUE on failure.
HANDLE null_handle(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// Whether the process has ended: its exit code alone cannot tell, a process
// may end with 259 (STILL_ACTIVE).
bool has_ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

std::string drain(HANDLE h) {
    std::string s;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) s.append(buf, got);
    return s;
}

void close_process(PROCESS_INFORMATION& pi) {
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    pi = {};
}

}  // namespace

support::Result<std::wstring, CaptureError> pktmon_exe_path() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return support::err(CaptureError{CaptureError::Os{"GetSystemDirectoryW", static_cast<std::int32_t>(n)}});
    return (std::filesystem::path(dir) / L"PktMon.exe").wstring();
}

support::Result<support::HeldFolder, CaptureError> hold_pktmon_folder() {
    auto dir = support::app_folder(support::DataPlace::local, "pktmon");
    if (!dir) {
        return support::err(CaptureError{CaptureError::Open{"pktmon", support::IoError::other("nenhuma pasta de dados local")}});
    }
    auto held = support::hold_folder_for_user(*dir);
    if (!held) return support::err(CaptureError{CaptureError::Open{narrow(dir->wstring()), support::IoError::other(held.error())}});
    return std::move(held).value();
}

std::string pktmon_etl_path(const support::HeldFolder& folder) {
    return narrow((folder.path() / L"PktMon.etl").wstring());
}

WinPktmon::WinPktmon(std::wstring exe) : exe_(std::move(exe)) {}

WinPktmon::~WinPktmon() {
    if (process_.hProcess) {
        TerminateProcess(process_.hProcess, 1);
        close_process(process_);
    }
    if (job_) CloseHandle(job_);
}

support::Result<bool, CaptureError> WinPktmon::query_session() {
    std::vector<std::uint64_t> buf(2168 / 8 + 1, 0);
    auto* props = reinterpret_cast<EVENT_TRACE_PROPERTIES*>(buf.data());
    props->Wnode.BufferSize = 2168;
    props->LoggerNameOffset = 120;
    props->LogFileNameOffset = 1144;
    const ULONG rc = ControlTraceW(0, L"PktMon", props, EVENT_TRACE_CONTROL_QUERY);
    return session_query_result(rc);
}

bool WinPktmon::spawn(const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err, DWORD flags,
                      PROCESS_INFORMATION& pi) {
    auto child = support::spawn_with_std_handles(exe_, args, in, out, err, flags);
    if (!child) {
        SetLastError(child.error());
        return false;
    }
    pi = {};
    pi.hProcess = child->process;
    pi.hThread = child->thread;
    pi.dwProcessId = child->pid;
    return true;
}

support::Result<PktmonOutput, CaptureError> WinPktmon::run(const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_r, out_w, err_r, err_w;
    if (!CreatePipe(&out_r, &out_w, &sa, 0)) return support::err(open_error(exe_, GetLastError()));
    if (!CreatePipe(&err_r, &err_w, &sa, 0)) {
        const DWORD e = GetLastError();
        CloseHandle(out_r);
        CloseHandle(out_w);
        return support::err(open_error(exe_, e));
    }
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
    HANDLE in = null_handle(GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        for (HANDLE h : {out_r, out_w, err_r, err_w}) CloseHandle(h);
        return support::err(CaptureError::os_call("CreateFileW NUL", static_cast<std::int32_t>(e)));
    }
    PROCESS_INFORMATION pi{};
    const bool started = spawn(args, in, out_w, err_w, CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, pi);
    const DWORD spawn_error = GetLastError();
    CloseHandle(out_w);
    CloseHandle(err_w);
    CloseHandle(in);
    if (!started) {
        CloseHandle(out_r);
        CloseHandle(err_r);
        return support::err(open_error(exe_, spawn_error));
    }
    // Standard error is read beside standard output, so that neither pipe
    // fills while the other is read. Without a thread for it the command
    // runs with its standard error closed.
    std::string err_text;
    std::thread err_reader;
    try {
        err_reader = std::thread([&] { err_text = drain(err_r); });
    } catch (const std::system_error&) {
        CloseHandle(err_r);
        err_r = nullptr;
    }
    PktmonOutput result;
    result.out = drain(out_r);
    if (err_reader.joinable()) err_reader.join();
    result.err = std::move(err_text);
    CloseHandle(out_r);
    if (err_r) CloseHandle(err_r);
    // A command whose end or exit code cannot be learned has not succeeded.
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0) {
        const DWORD e = GetLastError();
        close_process(pi);
        return support::err(CaptureError::os_call("WaitForSingleObject", static_cast<std::int32_t>(e)));
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) {
        const DWORD e = GetLastError();
        close_process(pi);
        return support::err(CaptureError::os_call("GetExitCodeProcess", static_cast<std::int32_t>(e)));
    }
    result.exit_code = static_cast<std::int32_t>(code);
    close_process(pi);
    return result;
}

support::Result<void, CaptureError> WinPktmon::launch(const std::vector<std::string>& args) {
    HANDLE in = null_handle(GENERIC_READ), out = null_handle(GENERIC_WRITE);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        for (HANDLE h : {in, out})
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return support::err(CaptureError::os_call("CreateFileW NUL", static_cast<std::int32_t>(e)));
    }
    // Suspended until it is in the job: it never runs a moment outside it.
    const bool started = spawn(args, in, out, out, CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, process_);
    const DWORD e = GetLastError();
    CloseHandle(in);
    CloseHandle(out);
    if (!started) {
        process_ = {};
        return support::err(open_error(exe_, e));
    }
    bind_to_job();
    if (ResumeThread(process_.hThread) == static_cast<DWORD>(-1)) {
        const DWORD re = GetLastError();
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, INFINITE);
        close_process(process_);
        close_job();
        return support::err(CaptureError::os_call("ResumeThread", static_cast<std::int32_t>(re)));
    }
    return {};
}

std::optional<std::int32_t> WinPktmon::launched_exit_code() {
    if (!process_.hProcess || !has_ended(process_.hProcess)) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.hProcess, &code)) return std::nullopt;
    return static_cast<std::int32_t>(code);
}

std::chrono::steady_clock::time_point WinPktmon::now() { return std::chrono::steady_clock::now(); }
void WinPktmon::sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }
bool WinPktmon::holds_launched() { return process_.hProcess != nullptr; }

void WinPktmon::end_launched() {
    if (!has_ended(process_.hProcess)) TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
    close_process(process_);
}

void WinPktmon::close_job() {
    if (job_) CloseHandle(job_);
    job_ = nullptr;
}

void WinPktmon::warn(const std::string& line) { std::cerr << line << "\n"; }

// The start command dies with the collector: a job that kills its processes
// when its last handle closes. Failing here only loses that, with a warning.
void WinPktmon::bind_to_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        warn("pktmon: CreateJobObjectW: " + support::IoError::from_system(static_cast<int>(GetLastError())).display());
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    const char* call = "SetInformationJobObject";
    bool bound = SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
    if (bound) {
        call = "AssignProcessToJobObject";
        bound = AssignProcessToJobObject(job, process_.hProcess);
    }
    if (!bound) {
        warn(std::string("pktmon: ") + call + ": " +
             support::IoError::from_system(static_cast<int>(GetLastError())).display() +
             " (o comando de captura não termina junto com o coletor)");
        CloseHandle(job);
        return;
    }
    job_ = job;
}

bool is_packet_event(const EVENT_RECORD& r) {
    const GUID& g = r.EventHeader.ProviderId;
    return g.Data1 == kPktmonProviderData1 && g.Data2 == kPktmonProviderData2 && g.Data3 == kPktmonProviderData3 &&
           std::memcmp(g.Data4, kPktmonProviderData4, 8) == 0 &&
           r.EventHeader.EventDescriptor.Id == kPktmonPacketEventId && r.UserData != nullptr;
}

}  // namespace capture
