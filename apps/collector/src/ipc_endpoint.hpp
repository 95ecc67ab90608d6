// The collector's pipes are served by the pipe server of collector-messages
// (collector_pipe/pipe_server.hpp), which the desktop application's
// single-instance pipe shares.
#pragma once

#include "collector_pipe/pipe_server.hpp"

namespace collector {

using messages::AcceptFailure;
using messages::create_pipe;
using messages::ignore_broken_pipe_signal;
using messages::PipeEndpoint;
using messages::release_pipe_names;

}  // namespace collector
