// The control pipe's server: accepts writers one after another, each read by
// its own thread; a stop request sets the shared stop flag, a marker request
// joins the marker queue, anything else is ignored, and a malformed frame
// closes that connection. Nothing is ever answered or printed per connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "collector_pipe/byte_stream.hpp"
#include "ipc_accept.hpp"
#include "ipc_endpoint.hpp"
#include "ipc_threads.hpp"
#include "support/channel.hpp"

namespace collector {

struct MarkerRequest {
    double t = 0;         // the client's time in its PipeMessage::Marker
    std::string rotulo;   // the label, cleaned by sanitize_label
};

inline constexpr std::size_t kMarkerQueueCapacity = 256;
// Control connections served at the same time (the desktop application and
// the overlay need one each, briefly); more are refused at once.
inline constexpr std::size_t kMaxControlClients = 16;
inline constexpr std::size_t kMaxLabelChars = 200;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct ControlServerContext {
    support::Sender<MarkerRequest> markers;
    std::shared_ptr<PipeEndpoint> endpoint;
    StopFlag stop;
    AcceptPacing pacing;
    IpcThreads* threads = nullptr;  // where the readers run; outlives this server
    std::size_t max_clients = kMaxControlClients;
};

struct ControlReaderContext {
    support::Sender<MarkerRequest> markers;
    StopFlag stop;
    std::shared_ptr<collector_pipe::ByteStream> conn;
    std::optional<ClientSlots::Slot> slot;  // given back as the connection closes
};

// The first 200 characters (scalar values) of a label, with every control
// character (U+0000 to U+001F, U+007F to U+009F) replaced by a space.
std::string sanitize_label(std::string_view label);

// Thread body; returns only when the endpoint keeps failing (after its line).
void control_pipe_thread(ControlServerContext ctx);

// Thread body of one connection.
void control_reader(ControlReaderContext ctx);

}  // namespace collector
