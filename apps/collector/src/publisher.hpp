// The collector's fan-out to event-pipe clients and its memory for clients
// that connect later: the capture state, the own character with profile and
// position, the zone, the pet collection, and bounded lists of the players,
// objects and spawns in view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <memory>
#include <vector>

#include "collector_messages/pipe_message.hpp"
#include "support/channel.hpp"

namespace collector {

using SharedMessage = std::shared_ptr<const messages::PipeMessage>;
using ClientSender = support::Sender<SharedMessage>;
using ClientReceiver = support::Receiver<SharedMessage>;

inline constexpr std::size_t kClientQueueCapacity = 4096;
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

    // Updates the retained state from `msg` and offers one shared copy of it
    // to every client queue, without waiting. A client whose queue is full
    // is dropped with a line on standard error; one whose writer has ended
    // is dropped silently.
    void publish(const messages::PipeMessage& msg);

    // Under one hold of the lock: copies of the retained messages, in the
    // order a new client receives them, and the registration of its queue,
    // so that it gets every later message and none twice.
    std::vector<messages::PipeMessage> register_client(ClientSender queue);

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
