// The live mode of a collector run: the live loop over the run's state.
#include "console_control.hpp"
#include "live_loop.hpp"
#include "startup.hpp"

namespace collector {

RunResult run_live(RunState& state) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (state.options.segundos) {
        // A limit beyond a century is taken as none: the clock can't hold it.
        constexpr std::uint64_t kMaxSeconds = 100ull * 365 * 24 * 3600;
        if (*state.options.segundos <= kMaxSeconds)
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::seconds(static_cast<std::int64_t>(*state.options.segundos));
    }
    LiveRun run{state.pipeline, *state.ipc, state.recorder ? &*state.recorder : nullptr, keep_running(), deadline,
                state.event_counts};
    auto r = run_live(run, system_live());
    if (!r) return support::err(capture::capture_error_text(r.error()));
    return {};
}

}  // namespace collector
