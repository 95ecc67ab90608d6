// Live capture on Windows: the Packet Monitor (PktMon.exe) captures the
// game's ports in real time and its event-tracing session "PktMon" is read
// by a consumer on a thread of its own, with a second thread flushing the
// session's buffers every 100 ms.
#include <windows.h>
#include <evntcons.h>
#include <evntrace.h>

#include <atomic>
#include <thread>

#include "pktmon_win32.hpp"
#include "varo_capture/live_capture.hpp"
#include "varo_capture/pktmon_control.hpp"

namespace capture {
namespace {

constexpr wchar_t kSessionName[] = L"PktMon";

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

void WINAPI on_event_record(PEVENT_RECORD r) {
    if (!is_packet_event(*r)) return;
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
    auto exe = pktmon_exe_path();
    if (!exe) return support::err(std::move(exe).error());
    auto folder = hold_pktmon_folder();
    if (!folder) return support::err(std::move(folder).error());
    const std::string etl = pktmon_etl_path(*folder);
    auto sys = std::make_unique<WinPktmon>(std::move(*exe));
    sys->keep_folder(std::move(folder).value());
    if (auto r = pktmon_start_with(*sys, ports, etl); !r) return support::err(std::move(r).error());
    return std::unique_ptr<CaptureSession>(new PktmonSession(std::move(sys)));
}

// A new trace session every time: nothing of the previous one is taken over.
support::Result<std::unique_ptr<LiveCapture>, CaptureError> open_live_capture(
    const std::vector<std::uint16_t>&, std::chrono::milliseconds receive_timeout, std::unique_ptr<CaptureLeftovers>) {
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
        // Read before anything else runs: releasing the context may change it.
        const DWORD code = GetLastError();
        delete ctx;
        return support::err(CaptureError::os_call("OpenTraceW", static_cast<std::int32_t>(code)));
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
