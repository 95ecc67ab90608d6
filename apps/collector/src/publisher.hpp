// The collector's fan-out to event-pipe clients and its memory for clients
// that connect later: the capture state, the own character with profile and
// position, the zone, the pet collection, and bounded lists of the players,
// objects and spawns in view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "collector_messages/encoding.hpp"
#include "collector_messages/pipe_message.hpp"
#include "collector_pipe/byte_stream.hpp"
#include "support/channel.hpp"

namespace collector {

// Messages published together, framed once: the same bytes go to every
// client.
struct FramedBatch {
    messages::Bytes frames;    // whole frames, in order
    std::size_t messages = 0;  // how many
};
using SharedBatch = std::shared_ptr<const FramedBatch>;
using ClientSender = support::Sender<SharedBatch>;
using ClientReceiver = support::Receiver<SharedBatch>;

// A client's queue holds at most this many messages.
inline constexpr std::size_t kClientQueueCapacity = 4096;

// A client's queue, bounded by the messages its batches hold.
std::pair<ClientSender, ClientReceiver> client_queue(std::size_t capacity = kClientQueueCapacity);
inline constexpr std::size_t kMaxPlayers = 256;
inline constexpr std::size_t kMaxObjects = 512;
inline constexpr std::size_t kMaxSpawns = 512;
// A kept pet collection older than this, by event time, goes when another character's profile arrives.
inline constexpr double kPetCollectionKeepSeconds = 5.0;

// A shared handle: copies refer to the same state, which lives as long as
// any copy (the main loop's and the event-pipe server's).
class Publisher {
public:
    Publisher();  // empty state

    // Updates the retained state from each message in turn, frames them
    // once into one batch and hands it to every client, without waiting: a
    // client registered with its connection whose writer waits with an
    // empty queue gets what its connection takes at once written there
    // directly, and only the rest goes to its queue (its writer then writes
    // it, and everything after it, in order). A client whose queue cannot
    // take the batch is dropped with a line on standard error; one whose
    // writer has ended is dropped silently. A message too large for a frame
    // is kept but sent to nobody.
    void publish(std::span<const messages::PipeMessage> batch);
    void publish(const messages::PipeMessage& msg) { publish(std::span<const messages::PipeMessage>(&msg, 1)); }

    // Under one hold of the lock: copies of the retained messages, in the
    // order a new client receives them, and the registration of its queue,
    // so that it gets every later message and none twice. With `conn` (the
    // connection the queue's writer writes to) batches may be written there
    // directly while the writer waits with nothing queued; the publisher
    // does not keep the connection open: it goes with the writer.
    std::vector<messages::PipeMessage> register_client(ClientSender queue,
                                                       std::shared_ptr<collector_pipe::ByteStream> conn = {});

    // At the end of a run: lets go of every client queue, so that each writer
    // ends once it has written what its queue holds, and waits until all of
    // them have ended or `wait` has passed. True when all have ended.
    bool drain_clients(std::chrono::milliseconds wait);

    // The retained messages in that order (a copy).
    std::vector<messages::PipeMessage> retained() const;
    std::size_t client_count() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace collector
