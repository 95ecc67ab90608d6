#include "varo_capture/pktmon_control.hpp"

namespace capture {

std::vector<std::string> pktmon_start_args(const std::string& etl_path) {
    return {"start", "--capture", "--comp", "nics", "--pkt-size", "0", "-m", "real-time", "--file-size", "16",
            "--file-name", etl_path};
}

std::vector<std::string> pktmon_filter_add_args(std::uint16_t port) {
    const std::string p = std::to_string(port);
    return {"filter", "add", std::string(kPktmonFilterPrefix) + p, "-t", "TCP", "-p", p};
}

support::Result<bool, CaptureError> session_query_result(std::uint32_t code) {
    switch (code) {
        case 0:
        case 234: return true;   // ERROR_MORE_DATA: active too
        case 4201: return false; // ERROR_WMI_INSTANCE_NOT_FOUND
        default: return support::err(CaptureError::os_call("ControlTraceW(QUERY)", static_cast<std::int32_t>(code)));
    }
}

support::Result<void, CaptureError> pktmon_exit_result(std::int32_t exit_code) {
    if (exit_code == 0) return {};
    if (exit_code == 5) return support::err(CaptureError{CaptureError::NeedsAdmin{"pktmon", 5}});
    return support::err(CaptureError{CaptureError::Os{"pktmon", exit_code}});
}

support::Result<void, CaptureError> run_pktmon_strict(PktmonSystem& sys, const std::vector<std::string>& args) {
    auto r = sys.run(args);
    if (!r) return support::err(std::move(r).error());
    return pktmon_exit_result(r->exit_code);
}

support::Result<void, CaptureError> pktmon_start_with(PktmonSystem& sys, const std::vector<std::uint16_t>& ports,
                                                     const std::string& etl_path) {
    auto active = sys.query_session();
    if (!active) return support::err(std::move(active).error());
    if (*active) {
        auto list = sys.run({"filter", "list"});  // its exit code doesn't matter
        if (!list) return support::err(std::move(list).error());
        // Output bytes are searched as they are: invalid UTF-8 elsewhere can't hide the ASCII prefix.
        if (list->out.find(kPktmonFilterPrefix) == std::string::npos)
            return support::err(CaptureError{CaptureError::PktmonBusy{}});
        // Our own capture, left from an earlier run.
        if (!run_pktmon_strict(sys, {"stop"})) return support::err(CaptureError{CaptureError::PktmonBusy{}});
        auto again = sys.query_session();
        if (!again) return support::err(std::move(again).error());
        if (*again) return support::err(CaptureError{CaptureError::PktmonBusy{}});
    }
    if (auto r = run_pktmon_strict(sys, {"filter", "remove"}); !r) return r;
    for (std::uint16_t port : ports)
        if (auto r = run_pktmon_strict(sys, pktmon_filter_add_args(port)); !r) return r;
    if (auto r = sys.launch(pktmon_start_args(etl_path)); !r) return r;

    auto fail = [&](CaptureError e) -> support::Result<void, CaptureError> {
        pktmon_stop_with(sys);
        return support::err(std::move(e));
    };
    const auto deadline = sys.now() + std::chrono::seconds(5);
    for (;;) {
        auto q = sys.query_session();
        if (!q) return fail(std::move(q).error());
        if (*q) return {};
        if (auto code = sys.launched_exit_code()) return fail(CaptureError{CaptureError::PktmonStart{*code}});
        if (sys.now() >= deadline) return fail(CaptureError{CaptureError::PktmonStart{-1}});
        sys.sleep(std::chrono::milliseconds(100));
    }
}

void pktmon_stop_with(PktmonSystem& sys) {
    if (sys.holds_launched()) {
        if (auto r = run_pktmon_strict(sys, {"stop"}); !r) sys.warn("pktmon: stop falhou: " + r.error().display());
        sys.end_launched();
    }
    if (auto r = run_pktmon_strict(sys, {"filter", "remove"}); !r)
        sys.warn("pktmon: remoção dos filtros falhou: " + r.error().display());
    sys.close_job();
}

}  // namespace capture
