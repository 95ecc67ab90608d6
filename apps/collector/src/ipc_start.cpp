#include "ipc_start.hpp"

#include <cerrno>

#include "collector_pipe/pipe_name.hpp"
#include "ipc_event_server.hpp"

namespace collector {

support::Result<IpcHandles, collector_pipe::PipeError> start_ipc(std::string_view name, messages::PipeMessage greeting,
                                                                 const std::function<void()>& between_pipes) {
    // The event name is claimed first, so that a second collector is refused
    // with the name it was given; it is opened last (start_ipc_on).
    auto events = claim_pipe(name, collector_pipe::PipeDirection::ToClient);
    if (!events) return support::err(std::move(events.error()));
    if (between_pipes) between_pipes();
    auto control = claim_pipe(collector_pipe::control_pipe_name(name), collector_pipe::PipeDirection::ToServer);
    if (!control) return support::err(std::move(control.error()));  // the event endpoint goes with `events`
    return start_ipc_on(std::move(*events), std::move(*control), std::move(greeting));
}

support::Result<IpcHandles, collector_pipe::PipeError> start_ipc_on(std::unique_ptr<PipeEndpoint> events,
                                                                    std::unique_ptr<PipeEndpoint> control,
                                                                    messages::PipeMessage greeting,
                                                                    const AcceptPacing& pacing) {
    // A client that finds the event pipe takes the collector as started and
    // may ask it to stop at once: the control pipe is open before it.
    if (auto opened = control->open_to_clients(); !opened) return support::err(std::move(opened.error()));
    if (auto opened = events->open_to_clients(); !opened) return support::err(std::move(opened.error()));
    ignore_broken_pipe_signal();
    IpcHandles h;
    h.stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = support::bounded_channel<MarkerRequest>(kMarkerQueueCapacity);
    h.markers = std::move(rx);
    // Once the servers are stopped, no client registers any more: releasing
    // the publisher's queues lets every writer end.
    h.threads = std::make_shared<IpcThreads>(
        [publisher = h.publisher]() mutable { publisher.drain_clients(std::chrono::milliseconds(0)); });

    auto start_server = [&](std::shared_ptr<PipeEndpoint> endpoint, auto body) {
        std::weak_ptr<PipeEndpoint> weak = endpoint;
        return h.threads->start(
            IpcThreads::Kind::Server, [endpoint = std::move(endpoint), body = std::move(body)]() mutable { body(endpoint); },
            [weak] {
                if (auto e = weak.lock()) e->cancel();
            });
    };
    IpcThreads* threads = h.threads.get();
    const bool events_started = start_server(
        std::move(events), [greeting = std::move(greeting), publisher = h.publisher, pacing, threads](
                               std::shared_ptr<PipeEndpoint>& endpoint) mutable {
            event_pipe_thread(EventServerContext{std::move(greeting), std::move(endpoint), publisher, pacing, threads});
        });
    if (!events_started) return support::err(collector_pipe::PipeError::os("std::thread", EAGAIN));
    const bool control_started = start_server(
        std::move(control),
        [tx = std::move(tx), stop = h.stop, pacing, threads](std::shared_ptr<PipeEndpoint>& endpoint) mutable {
            control_pipe_thread(ControlServerContext{std::move(tx), std::move(endpoint), stop, pacing, threads});
        });
    if (!control_started) return support::err(collector_pipe::PipeError::os("std::thread", EAGAIN));
    return h;
}

void stop_ipc(IpcHandles& h, std::chrono::milliseconds drain_wait) {
    if (!h.threads) return;
    h.threads->stop(IpcThreads::Kind::Server);
    h.publisher.drain_clients(drain_wait);
    h.threads->stop_all();
}

}  // namespace collector
