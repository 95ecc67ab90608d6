/*
 * ClientSlots counts live connections with Slot objects that keep their owner alive through a
 * shared_ptr and give their count back on destruction. serve_clients loops on accept, hands each
 * connection to the caller and paces or ends the loop by the kind of failure.
 */
#include "ipc_accept.hpp"

#include <string>
#include <thread>

#include "console_lines.hpp"

namespace collector {

ClientSlots::ClientSlots(std::size_t max, std::string refusal_line)
    : max_(max), refusal_line_(std::move(refusal_line)) {}

ClientSlots::Slot::~Slot() {
    // A moved-from Slot has a null owner, so each taken slot is given back exactly once.
    if (owner_) owner_->in_use_.fetch_sub(1);
}

std::optional<ClientSlots::Slot> ClientSlots::take(const std::shared_ptr<ClientSlots>& slots) {
    std::size_t n = slots->in_use_.load();
    while (n < slots->max_) {
        // On failure compare_exchange_weak reloads n, so the loop ends when other threads take the
        // last slot.
        if (slots->in_use_.compare_exchange_weak(n, n + 1)) {
            // Re-armed on success, so the next stretch at the limit prints its refusal line again.
            slots->told_.store(false);
            return Slot(slots);
        }
    }
    if (!slots->told_.exchange(true)) print_err_line(slots->refusal_line_);
    return std::nullopt;
}

void serve_clients(PipeEndpoint& endpoint, std::string_view failure_prefix,
                   const std::function<void(std::shared_ptr<collector_pipe::ByteStream>)>& on_client,
                   const AcceptPacing& pacing) {
    auto sleep = [&](std::chrono::milliseconds d) {
        if (pacing.sleep) pacing.sleep(d);
        else std::this_thread::sleep_for(d);
    };
    int persistent = 0;
    for (;;) {
        auto conn = endpoint.accept_client();
        if (conn) {
            // Only consecutive persistent failures count toward giving up.
            persistent = 0;
            on_client(std::move(*conn));
            continue;
        }
        // Cancellation is checked before the error is classified, so it ends the loop without a
        // line.
        if (endpoint.cancelled()) return;
        switch (endpoint.classify(conn.error())) {
            case AcceptFailure::Transient: continue;
            case AcceptFailure::Exhausted: sleep(pacing.exhausted_wait); continue;
            case AcceptFailure::Persistent:
                if (++persistent >= pacing.max_persistent_failures) {
                    print_err_line(std::string(failure_prefix) + conn.error().display());
                    return;
                }
                // With the defaults the waits are 50, 100, 200 and 400 ms, and the fifth
                // persistent failure gives up.
                sleep(pacing.persistent_first_wait * (1 << (persistent - 1)));
                continue;
        }
    }
}

}  // namespace collector
