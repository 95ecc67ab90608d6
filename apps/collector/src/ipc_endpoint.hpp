// The collector's pipes are served by the pipe server of collector-messages
// (collector_pipe/pipe_server.hpp), which the desktop application's
// single-instance pipe shares.
#pragma once

#include "collector_pipe/pipe_server.hpp"

namespace collector {

using collector_pipe::AcceptFailure;
using collector_pipe::claim_pipe;
using collector_pipe::create_pipe;
using collector_pipe::ignore_broken_pipe_signal;
using collector_pipe::PipeEndpoint;
using collector_pipe::release_pipe_names;

}  // namespace collector
