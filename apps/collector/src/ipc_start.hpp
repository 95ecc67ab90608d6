// Brings up both of the collector's pipes: the event pipe with its publisher
// and the control pipe with the marker queue and the stop flag.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "collector_messages/pipe_message.hpp"
#include "collector_pipe/pipe_error.hpp"
#include "ipc_control_server.hpp"
#include "ipc_endpoint.hpp"
#include "ipc_threads.hpp"
#include "publisher.hpp"
#include "support/result.hpp"

namespace collector {

// What the main loop keeps. The publisher and the stop flag are shared with
// the pipes' threads, which `threads` owns: they are stopped and joined by
// stop_ipc, or when the last copy of `threads` goes.
struct IpcHandles {
    support::Receiver<MarkerRequest> markers;
    Publisher publisher;
    StopFlag stop;
    std::shared_ptr<IpcThreads> threads;
};

// Creates the event pipe `name` and the control pipe `name` + "-ctl", and
// starts both server threads. A create_pipe error is returned unchanged; the
// event pipe is released again when the control pipe fails. Clients find the
// event pipe only once the control pipe is open too (Linux; a Windows named
// pipe is open from its creation). `between_pipes` runs after the event pipe
// is made and before the control pipe is (tests hold the start there).
support::Result<IpcHandles, collector_pipe::PipeError> start_ipc(std::string_view name, messages::PipeMessage greeting,
                                                                 const std::function<void()>& between_pipes = {});

// The same over endpoints made elsewhere (tests); opens them to clients, the
// control pipe first.
support::Result<IpcHandles, collector_pipe::PipeError> start_ipc_on(std::unique_ptr<PipeEndpoint> events,
                                                                    std::unique_ptr<PipeEndpoint> control,
                                                                    messages::PipeMessage greeting,
                                                                    const AcceptPacing& pacing = {});

// The end of the pipes: no connection is accepted or read any more; the
// event clients are given what was published (for at most `drain_wait`),
// then every thread is stopped and joined.
void stop_ipc(IpcHandles& h, std::chrono::milliseconds drain_wait);

}  // namespace collector
