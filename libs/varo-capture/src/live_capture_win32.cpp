// Live capture on Windows: the Packet Monitor (PktMon.exe) captures the
// game's ports in real time and its event-tracing session "PktMon" is read
// by a consumer on a thread of its own, with a second thread flushing the
// session's buffers every 100 ms.
#include <windows.h>
#include <evntcons.h>
#include <evntrace.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "support/wide_text.hpp"
#include "varo_capture/live_capture.hpp"
#include "varo_capture/pktmon_control.hpp"

namespace capture {
namespace {

constexpr wchar_t kSessionName[] = L"PktMon";

using support::narrow;
using support::widen;

// One argument quoted for the command line as the C runtime splits it.
std::wstring quoted(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

support::Result<std::wstring, CaptureError> pktmon_path() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return support::err(CaptureError{CaptureError::Os{"GetSystemDirectoryW", static_cast<std::int32_t>(n)}});
    return (std::filesystem::path(dir) / L"PktMon.exe").wstring();
}

std::string pktmon_etl_path() {
    std::filesystem::path base;
    if (const wchar_t* v = _wgetenv(L"LOCALAPPDATA"); v && *v) base = v;
    else base = std::filesystem::temp_directory_path();
    const auto dir = base / L"korvanix" / L"pktmon";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) std::cerr << "pktmon: pasta do .etl " << narrow(dir.wstring()) << ": " << ec.message() << "\n";
    return narrow((dir / L"PktMon.etl").wstring());
}

CaptureError open_error(const std::wstring& path, DWORD code) {
    return {CaptureError::Open{narrow(path), support::IoError{static_cast<int>(code), "falha ao iniciar o processo"}}};
}

HANDLE null_handle(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

std::string drain(HANDLE h) {
    std::string s;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) s.append(buf, got);
    return s;
}

class WinPktmon final : public PktmonSystem {
public:
    ~WinPktmon() override {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (job_) CloseHandle(job_);
    }

    support::Result<bool, CaptureError> query_session() override {
        std::vector<std::uint64_t> buf(2168 / 8 + 1, 0);
        auto* props = reinterpret_cast<EVENT_TRACE_PROPERTIES*>(buf.data());
        props->Wnode.BufferSize = 2168;
        props->LoggerNameOffset = 120;
        props->LogFileNameOffset = 1144;
        const ULONG rc = ControlTraceW(0, kSessionName, props, EVENT_TRACE_CONTROL_QUERY);
        return session_query_result(rc);
    }

    support::Result<PktmonOutput, CaptureError> run(const std::vector<std::string>& args) override {
        auto path = pktmon_path();
        if (!path) return support::err(std::move(path).error());
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE out_r, out_w, err_r, err_w;
        if (!CreatePipe(&out_r, &out_w, &sa, 0)) return support::err(open_error(*path, GetLastError()));
        if (!CreatePipe(&err_r, &err_w, &sa, 0)) {
            CloseHandle(out_r);
            CloseHandle(out_w);
            return support::err(open_error(*path, GetLastError()));
        }
        SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
        HANDLE in = null_handle(GENERIC_READ);
        PROCESS_INFORMATION pi{};
        const bool started = spawn(*path, args, in, out_w, err_w, pi);
        const DWORD spawn_error = GetLastError();
        CloseHandle(out_w);
        CloseHandle(err_w);
        CloseHandle(in);
        if (!started) {
            CloseHandle(out_r);
            CloseHandle(err_r);
            return support::err(open_error(*path, spawn_error));
        }
        std::string err_text;
        std::thread err_reader([&] { err_text = drain(err_r); });
        PktmonOutput result;
        result.out = drain(out_r);
        err_reader.join();
        result.err = std::move(err_text);
        CloseHandle(out_r);
        CloseHandle(err_r);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result.exit_code = static_cast<std::int32_t>(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return result;
    }

    support::Result<void, CaptureError> launch(const std::vector<std::string>& args) override {
        auto path = pktmon_path();
        if (!path) return support::err(std::move(path).error());
        HANDLE in = null_handle(GENERIC_READ), out = null_handle(GENERIC_WRITE);
        const bool started = spawn(*path, args, in, out, out, process_);
        const DWORD e = GetLastError();
        CloseHandle(in);
        CloseHandle(out);
        if (!started) return support::err(open_error(*path, e));
        bind_to_job();
        return {};
    }

    std::optional<std::int32_t> launched_exit_code() override {
        if (!process_.hProcess) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.hProcess, &code) || code == STILL_ACTIVE) return std::nullopt;
        return static_cast<std::int32_t>(code);
    }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
    bool holds_launched() override { return process_.hProcess != nullptr; }
    void end_launched() override {
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.hProcess, &code) || code == STILL_ACTIVE)
            TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
        process_ = {};
    }
    void close_job() override {
        if (job_) CloseHandle(job_);
        job_ = nullptr;
    }
    void warn(const std::string& line) override { std::cerr << line << "\n"; }

private:
    static bool spawn(const std::wstring& path, const std::vector<std::string>& args, HANDLE in, HANDLE out,
                      HANDLE err, PROCESS_INFORMATION& pi) {
        std::wstring cmd = quoted(path);
        for (const auto& a : args) cmd += L" " + quoted(widen(a));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        return CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
    }

    // The start command dies with the collector: a job that kills its
    // processes when its last handle closes. Failing here only loses that.
    void bind_to_job() {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (!job) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) ||
            !AssignProcessToJobObject(job, process_.hProcess)) {
            CloseHandle(job);
            return;
        }
        job_ = job;
    }

    PROCESS_INFORMATION process_{};
    HANDLE job_ = nullptr;
};

class PktmonSession final : public CaptureSession {
public:
    explicit PktmonSession(std::unique_ptr<WinPktmon> sys) : sys_(std::move(sys)) {}
    ~PktmonSession() override { pktmon_stop_with(*sys_); }

private:
    std::unique_ptr<WinPktmon> sys_;
};

struct TraceContext {
    PacketProducer producer;
};

bool is_pktmon_provider(const GUID& g) {
    return g.Data1 == kPktmonProviderData1 && g.Data2 == kPktmonProviderData2 && g.Data3 == kPktmonProviderData3 &&
           std::memcmp(g.Data4, kPktmonProviderData4, 8) == 0;
}

void WINAPI on_event_record(PEVENT_RECORD r) {
    if (!is_pktmon_provider(r->EventHeader.ProviderId) || r->EventHeader.EventDescriptor.Id != kPktmonPacketEventId ||
        r->UserData == nullptr)
        return;
    auto* ctx = static_cast<TraceContext*>(r->UserContext);
    const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(r->UserData), r->UserDataLength);
    (void)ctx->producer.send(parse_packet_event(data, r->EventHeader.TimeStamp.QuadPart));
}

class EtwCapture final : public LiveCapture {
public:
    EtwCapture(TRACEHANDLE handle, std::chrono::milliseconds timeout, PacketConsumer consumer,
               std::shared_ptr<std::uint32_t> status, std::thread processing)
        : handle_(handle),
          status_(std::move(status)),
          processing_(std::move(processing)),
          receiver_(std::move(consumer), timeout, [this]() -> std::optional<std::uint32_t> {
              if (processing_.joinable()) processing_.join();
              return *status_;
          }) {
        flush_ = std::thread([this] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (stop_.load()) return;
                std::vector<std::uint64_t> buf(2168 / 8 + 1, 0);
                auto* props = reinterpret_cast<EVENT_TRACE_PROPERTIES*>(buf.data());
                props->Wnode.BufferSize = 2168;
                props->LoggerNameOffset = 120;
                props->LogFileNameOffset = 1144;
                if (ControlTraceW(0, kSessionName, props, EVENT_TRACE_CONTROL_FLUSH) != 0) ++flush_failures_;
            }
        });
    }
    ~EtwCapture() override {
        if (flush_.joinable()) {
            stop_ = true;
            flush_.join();
        }
        CloseTrace(handle_);
        receiver_.close();
    }

    support::Result<NextPacket, CaptureError> next_packet() override { return receiver_.next_packet(); }
    const std::vector<CaptureSource>& sources() const override { return receiver_.sources(); }
    std::uint64_t trace_errors() const override { return receiver_.malformed() + flush_failures_.load(); }

private:
    TRACEHANDLE handle_;
    std::shared_ptr<std::uint32_t> status_;
    std::thread processing_;
    TraceReceiver receiver_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> flush_failures_{0};
    std::thread flush_;
};

}  // namespace

support::Result<std::unique_ptr<CaptureSession>, CaptureError> start_capture_session(
    const std::vector<std::uint16_t>& ports) {
    auto sys = std::make_unique<WinPktmon>();
    if (auto r = pktmon_start_with(*sys, ports, pktmon_etl_path()); !r) return support::err(std::move(r).error());
    return std::unique_ptr<CaptureSession>(new PktmonSession(std::move(sys)));
}

support::Result<std::unique_ptr<LiveCapture>, CaptureError> open_live_capture(
    const std::vector<std::uint16_t>&, std::chrono::milliseconds receive_timeout) {
    auto [producer, consumer] = packet_queue(kPacketQueueCapacity);
    auto* ctx = new TraceContext{std::move(producer)};
    std::wstring name = kSessionName;
    EVENT_TRACE_LOGFILEW log{};
    log.LoggerName = name.data();
    log.ProcessTraceMode = PROCESS_TRACE_MODE_EVENT_RECORD | PROCESS_TRACE_MODE_REAL_TIME;
    log.EventRecordCallback = on_event_record;
    log.Context = ctx;
    const TRACEHANDLE handle = OpenTraceW(&log);
    if (handle == INVALID_PROCESSTRACE_HANDLE) {
        delete ctx;
        return support::err(CaptureError::os_call("OpenTraceW", static_cast<std::int32_t>(GetLastError())));
    }
    auto status = std::make_shared<std::uint32_t>(0);
    std::thread processing([handle, ctx, status] {
        TRACEHANDLE h = handle;
        *status = ProcessTrace(&h, 1, nullptr, nullptr);
        delete ctx;  // releases the producing end: the consumer sees the end
    });
    return std::unique_ptr<LiveCapture>(
        new EtwCapture(handle, receive_timeout, std::move(consumer), std::move(status), std::move(processing)));
}

}  // namespace capture
