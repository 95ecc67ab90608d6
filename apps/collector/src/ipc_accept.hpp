// The accept loop shared by both pipe servers. A failure that concerns only
// one connection (a client that connected and left at once) closes that
// instance and accepts again; a lack of resources waits a little and accepts
// again; only a run of persistent failures gives up, after one line on
// standard error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "ipc_endpoint.hpp"
#include "ipc_threads.hpp"

namespace collector {

struct AcceptPacing {
    int max_persistent_failures = 5;                          // in a row, before giving up
    std::chrono::milliseconds exhausted_wait{100};            // after a lack of resources
    std::chrono::milliseconds persistent_first_wait{50};      // doubled after each further failure
    std::function<void(std::chrono::milliseconds)> sleep;     // empty: the real clock
};

// Accepts clients until the endpoint keeps failing or is cancelled; hands
// each connection to `on_client`. On giving up prints "<failure_prefix><PipeError
// display>"; a cancelled endpoint ends it without a word.
void serve_clients(PipeEndpoint& endpoint, std::string_view failure_prefix,
                   const std::function<void(std::shared_ptr<collector_pipe::ByteStream>)>& on_client,
                   const AcceptPacing& pacing = {});

// Bounds how many connections one server serves at the same time: each
// connection's thread holds a slot until it ends; a connection that finds
// every slot taken is refused at once (closed), so that held connections
// cannot pile up threads and buffers without end.
class ClientSlots {
public:
    ClientSlots(std::size_t max, std::string refusal_line);

    class Slot {
    public:
        Slot(Slot&& other) noexcept : owner_(std::move(other.owner_)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        friend class ClientSlots;
        explicit Slot(std::shared_ptr<ClientSlots> owner) : owner_(std::move(owner)) {}
        std::shared_ptr<ClientSlots> owner_;
    };

    // A slot, or nothing when all are taken; the first refusal after a time
    // at the limit prints the refusal line on standard error.
    static std::optional<Slot> take(const std::shared_ptr<ClientSlots>& slots);

    std::size_t in_use() const { return in_use_.load(); }
    std::size_t max() const { return max_; }

private:
    const std::size_t max_;
    const std::string refusal_line_;
    std::atomic<std::size_t> in_use_{0};
    std::atomic<bool> told_{false};
};

// Runs `body(ctx)` on a thread of `threads`, cancelled through the context's
// connection (`ctx.conn`). False when no thread was started: the context,
// with its connection, is then released here.
template <class Context>
bool start_cancellable(IpcThreads& threads, IpcThreads::Kind kind, Context ctx, void (*body)(Context)) {
    std::weak_ptr<collector_pipe::ByteStream> conn = ctx.conn;
    return threads.start(
        kind, [ctx = std::move(ctx), body]() mutable { body(std::move(ctx)); },
        [conn] {
            if (auto c = conn.lock()) c->cancel();
        });
}

}  // namespace collector
