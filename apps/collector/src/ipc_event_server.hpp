// The event pipe's server: accepts clients one after another; each gets its
// own queue and writer thread, and receives the greeting, then the retained
// state, then every message published after it registered.
#pragma once

#include <memory>
#include <vector>

#include "collector_messages/pipe_message.hpp"
#include "collector_pipe/byte_stream.hpp"
#include "ipc_accept.hpp"
#include "ipc_endpoint.hpp"
#include "ipc_threads.hpp"
#include "publisher.hpp"

namespace collector {

// Event-pipe clients served at the same time; more are refused at once.
inline constexpr std::size_t kMaxEventClients = 64;

struct EventServerContext {
    messages::PipeMessage greeting;  // a PipeMessage::Hello, the same for the whole run
    std::shared_ptr<PipeEndpoint> endpoint;
    Publisher publisher;
    AcceptPacing pacing;
    IpcThreads* threads = nullptr;  // where the writers run; outlives this server
    std::size_t max_clients = kMaxEventClients;
};

struct WriterContext {
    ClientReceiver queue;
    std::vector<messages::PipeMessage> initial;
    std::shared_ptr<collector_pipe::ByteStream> conn;  // the publisher writes to it too while this thread waits
    std::optional<ClientSlots::Slot> slot;  // given back as the connection closes
};

// Thread body; returns only when the endpoint keeps failing (after its line).
void event_pipe_thread(EventServerContext ctx);

// Thread body of one client: writes the initial messages, then the queued
// batches as they come (all that wait, in one write), until a write fails,
// an initial message cannot be framed, or the publisher has dropped the
// client and the queue has run empty. Prints nothing.
void client_writer_thread(WriterContext ctx);

}  // namespace collector
