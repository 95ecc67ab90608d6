#include "ipc_start.hpp"

#include <cerrno>

#include "collector_pipe/pipe_name.hpp"
#include "ipc_event_server.hpp"

namespace collector {

support::Result<IpcHandles, messages::PipeError> start_ipc(std::string_view name, messages::PipeMessage greeting) {
    auto events = create_pipe(name, false);
    if (!events) return support::err(std::move(events.error()));
    auto control = create_pipe(messages::control_pipe_name(name), true);
    if (!control) return support::err(std::move(control.error()));  // the event endpoint goes with `events`
    return start_ipc_on(std::move(*events), std::move(*control), std::move(greeting));
}

support::Result<IpcHandles, messages::PipeError> start_ipc_on(std::unique_ptr<PipeEndpoint> events,
                                                              std::unique_ptr<PipeEndpoint> control,
                                                              messages::PipeMessage greeting,
                                                              const AcceptPacing& pacing) {
    ignore_broken_pipe_signal();
    IpcHandles h;
    h.stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = support::bounded_channel<MarkerRequest>(kMarkerQueueCapacity);
    h.markers = std::move(rx);

    EventServerContext ev{std::move(greeting), std::move(events), h.publisher, pacing};
    if (!start_detached([c = std::move(ev)]() mutable { event_pipe_thread(std::move(c)); }))
        return support::err(messages::PipeError::os("std::thread", EAGAIN));
    ControlServerContext ctl{std::move(tx), std::move(control), h.stop, pacing};
    if (!start_detached([c = std::move(ctl)]() mutable { control_pipe_thread(std::move(c)); }))
        return support::err(messages::PipeError::os("std::thread", EAGAIN));
    return h;
}

}  // namespace collector
