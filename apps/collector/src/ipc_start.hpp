// Brings up both of the collector's pipes: the event pipe with its publisher
// and the control pipe with the marker queue and the stop flag.
#pragma once

#include <memory>
#include <string_view>

#include "collector_messages/pipe_message.hpp"
#include "collector_pipe/pipe_error.hpp"
#include "ipc_control_server.hpp"
#include "ipc_endpoint.hpp"
#include "publisher.hpp"
#include "support/result.hpp"

namespace collector {

// What the main loop keeps. Every part is shared with the server threads,
// which hold their own references for as long as they run (which may be
// after the main loop has returned): nothing here is destroyed under them.
struct IpcHandles {
    support::Receiver<MarkerRequest> markers;
    Publisher publisher;
    StopFlag stop;
};

// Creates the event pipe `name` and the control pipe `name` + "-ctl", and
// starts both server threads (detached). A create_pipe error is returned
// unchanged; the event pipe is released again when the control pipe fails.
support::Result<IpcHandles, messages::PipeError> start_ipc(std::string_view name, messages::PipeMessage greeting);

// The same over endpoints made elsewhere (tests).
support::Result<IpcHandles, messages::PipeError> start_ipc_on(std::unique_ptr<PipeEndpoint> events,
                                                              std::unique_ptr<PipeEndpoint> control,
                                                              messages::PipeMessage greeting,
                                                              const AcceptPacing& pacing = {});

}  // namespace collector
