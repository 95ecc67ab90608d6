/*
 * Frames each published batch once and shares it among clients, while a mutex-guarded State keeps
 * the latest messages an app needs to start from: capture state, own profile, character, position,
 * zone, pet collection, and bounded lists of players, objects and spawns. Each batch updates that
 * state in retain_event, then goes to every registered client. register_client takes the snapshot
 * and joins the client list under the same lock that publish holds, so each batch is either
 * already in the snapshot or sent to that client. Clients whose queue is full or closed are
 * dropped during publish, and drain_clients takes all the rest and waits for their writers.
 */
#include "publisher.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "collector_messages/frame.hpp"
#include "console_lines.hpp"

namespace collector {

using messages::GameEvent;
using messages::PipeMessage;
using messages::PetEntry;

namespace {

// key is the entity id the lists match on; message is the whole kept message, edited in place as
// later events arrive.
struct RetainedEntry {
    std::uint32_t key;
    PipeMessage message;  // a PipeMessage::Event
};

// A pointer into the kept message, so callers can change it in place; null when the slot is empty
// or holds a non-event message.
GameEvent* event_of(std::optional<PipeMessage>& slot) {
    if (!slot) return nullptr;
    auto* ev = slot->get_if<PipeMessage::Event>();
    return ev ? &ev->event : nullptr;
}

// Non-event messages count as time 0.
double time_of(const PipeMessage& m) {
    const auto* ev = m.get_if<PipeMessage::Event>();
    return ev ? ev->t : 0.0;
}

// Each list is filled with only one event kind (players with Player, spawns with Spawn), so
// callers dereference the result without a check.
template <class T>
T* kept_event(RetainedEntry& e) {
    return e.message.get_if<PipeMessage::Event>()->event.get_if<T>();
}

// A list ordered by last insertion, each key at most once, at most `cap` entries.
class RetainedList {
public:
    explicit RetainedList(std::size_t cap) : cap_(cap) {}

    // A linear scan, bounded by the list's cap.
    RetainedEntry* find(std::uint32_t key) {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const RetainedEntry& e) { return e.key == key; });
        return it == items_.end() ? nullptr : &*it;
    }
    void remove(std::uint32_t key) {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const RetainedEntry& e) { return e.key == key; });
        if (it != items_.end()) items_.erase(it);
    }
    // Moves the key to the end (newest); a new key past the bound evicts the oldest.
    void upsert(std::uint32_t key, const PipeMessage& msg) {
        // Removing first means an existing key never counts toward the cap. With cap 2 and [a,b]:
        // upsert b gives [a,b]; upsert c evicts a and gives [b,c].
        remove(key);
        if (items_.size() >= cap_) items_.erase(items_.begin());
        items_.push_back({key, msg});
    }
    void clear() { items_.clear(); }
    const std::vector<RetainedEntry>& items() const { return items_; }

private:
    std::size_t cap_;
    std::vector<RetainedEntry> items_;
};

// Position of `id` in pets sorted by id: found, or where to insert it.
std::vector<PetEntry>::iterator pet_slot(std::vector<PetEntry>& pets, std::uint32_t id) {
    // Relies on pets being sorted by id; inserting at the returned position keeps them sorted.
    return std::lower_bound(pets.begin(), pets.end(), id, [](const PetEntry& p, std::uint32_t v) { return p.id < v; });
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    // Sums in 64 bits and clamps, so 4294967290 + 10 gives 4294967295 rather than wrapping.
    const std::uint64_t s = std::uint64_t(a) + b;
    return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(s);
}

struct ClientEnd {
    ClientSender queue;
    // The writer's connection, which goes with the writer; unset: everything
    // goes through the queue.
    std::weak_ptr<collector_pipe::ByteStream> conn;
    // Set only when register_client was given a connection.
    bool direct = false;
};

// Writes what the connection takes at once; true when that was all of `b`,
// else `b` becomes what is left (a new batch of the same weight, so that the
// queue's bound still counts the messages it carries).
bool write_directly(collector_pipe::ByteStream& conn, SharedBatch& b) {
    const std::span<const std::uint8_t> bytes = b->frames;
    auto put = conn.write_now(bytes);
    // On an error or zero bytes written, the whole batch stays untouched for the queue.
    if (!put || *put == 0) return false;  // the writer meets the stream's fault itself
    if (*put >= bytes.size()) return true;
    auto rest = std::make_shared<FramedBatch>();
    rest->frames.assign(bytes.begin() + static_cast<std::ptrdiff_t>(*put), bytes.end());
    // The rest keeps the full message count, so the channel's bound still weighs it as before.
    rest->messages = b->messages;
    b = std::move(rest);
    return false;
}

// Queue-only clients just enqueue. Direct clients give the channel a callback that returns true
// only when the writer's connection still exists and took the whole batch.
support::SendResult send_to(ClientEnd& c, const SharedBatch& b) {
    if (!c.direct) return c.queue.try_send(b);
    return c.queue.try_send_direct(b, [&](SharedBatch& v) {
        const auto conn = c.conn.lock();
        return conn && write_directly(*conn, v);
    });
}

}  // namespace

// One mutex guards every field. The State is held by shared_ptr, so it is shared rather than
// copied.
struct Publisher::State {
    mutable std::mutex mu;
    std::optional<PipeMessage> capture_state;
    std::optional<PipeMessage> self_profile;  // a self_profile event, or a combat_power kept in its place
    std::optional<PipeMessage> character;
    std::optional<PipeMessage> own_position;
    std::optional<PipeMessage> zone;
    std::optional<PipeMessage> pet_collection;
    std::vector<ClientEnd> clients;
    RetainedList players{kMaxPlayers};
    RetainedList objects{kMaxObjects};
    RetainedList spawns{kMaxSpawns};

    // Null when no profile is kept, or when the slot holds a CombatPower placeholder.
    const GameEvent::SelfProfile* kept_profile() {
        GameEvent* ev = event_of(self_profile);
        return ev ? ev->get_if<GameEvent::SelfProfile>() : nullptr;
    }

    void retain(const PipeMessage& msg);
    void retain_event(const PipeMessage& msg, double t, const GameEvent& ev);
    void check_pet_collection(double t, const GameEvent::SelfProfile& p);
    std::vector<PipeMessage> snapshot() const;
};

void Publisher::State::retain(const PipeMessage& msg) {
    if (msg.is<PipeMessage::CaptureState>()) {
        capture_state = msg;
    } else if (const auto* ev = msg.get_if<PipeMessage::Event>()) {
        retain_event(msg, ev->t, ev->event);
    }
    // Hello, Stats, Marker and Stop are not retained.
}

// Drops the kept pet collection when the new profile is a different character (server or name) and
// the collection is older than kPetCollectionKeepSeconds. A profile of the same character keeps
// the collection at any age.
void Publisher::State::check_pet_collection(double t, const GameEvent::SelfProfile& p) {
    if (!pet_collection) return;
    const GameEvent::SelfProfile* kept = kept_profile();
    const bool same_character = kept && kept->server == p.server && kept->name == p.name;
    if (!same_character && t - time_of(*pet_collection) > kPetCollectionKeepSeconds) pet_collection.reset();
}

void Publisher::State::retain_event(const PipeMessage& msg, double t, const GameEvent& ev) {
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, GameEvent::Spawn>) {
                spawns.upsert(e.entity, msg);
            } else if constexpr (std::is_same_v<T, GameEvent::Character>) {
                if (e.is_self) character = msg;
            } else if constexpr (std::is_same_v<T, GameEvent::SelfProfile>) {
                // This must run before self_profile is overwritten, so that kept_profile still
                // sees the previous character.
                check_pet_collection(t, e);
                self_profile = msg;
                // A new profile starts the user's view over: the character, own position and
                // players of the previous one are dropped.
                character.reset();
                own_position.reset();
                players.clear();
            } else if constexpr (std::is_same_v<T, GameEvent::CombatPower>) {
                // Combat power is merged into a kept profile. Without one, the CombatPower message
                // itself takes the slot, and kept_profile returns null for it.
                GameEvent* kept = event_of(self_profile);
                if (auto* p = kept ? kept->get_if<GameEvent::SelfProfile>() : nullptr) {
                    p->combat_power = e.combat_power;
                } else {
                    self_profile = msg;
                }
            } else if constexpr (std::is_same_v<T, GameEvent::Player>) {
                players.upsert(e.entity, msg);
            } else if constexpr (std::is_same_v<T, GameEvent::Position>) {
                // Players are tried first, then spawns, then the user's own entity. An entity
                // present in both lists updates only the player.
                if (RetainedEntry* pl = players.find(e.entity)) {
                    kept_event<GameEvent::Player>(*pl)->position = messages::Vec3{e.x, e.y, e.z};
                } else if (RetainedEntry* sp = spawns.find(e.entity)) {
                    auto* s = kept_event<GameEvent::Spawn>(*sp);
                    s->x = e.x;
                    s->y = e.y;
                    s->z = e.z;
                } else if (const auto* p = kept_profile(); p && p->entity == e.entity) {
                    own_position = msg;
                }
            } else if constexpr (std::is_same_v<T, GameEvent::Despawn>) {
                players.remove(e.entity);
                spawns.remove(e.entity);
            } else if constexpr (std::is_same_v<T, GameEvent::Object>) {
                objects.upsert(e.entity, msg);
            } else if constexpr (std::is_same_v<T, GameEvent::GatherEnd>) {
                // An object is removed only when the user's own character gathered it.
                if (const auto* p = kept_profile(); p && p->entity == e.gatherer) objects.remove(e.object);
            } else if constexpr (std::is_same_v<T, GameEvent::Zone>) {
                zone = msg;
                // A zone change clears objects and spawns but keeps players.
                objects.clear();
                spawns.clear();
            } else if constexpr (std::is_same_v<T, GameEvent::PetCollection>) {
                pet_collection = msg;
            } else if constexpr (std::is_same_v<T, GameEvent::PetSouls>) {
                GameEvent* kept = event_of(pet_collection);
                auto* coll = kept ? kept->get_if<GameEvent::PetCollection>() : nullptr;
                // Soul gains with no kept collection are ignored.
                if (!coll) return;
                for (const messages::SoulGain& g : e.gains) {
                    // With pets [3,7], a gain for id 5 with 2 souls inserts {5, level 0, 2 souls}
                    // between them. A gain for id 7 adds to its souls with clamping.
                    auto it = pet_slot(coll->pets, g.id);
                    if (it != coll->pets.end() && it->id == g.id) it->souls = saturating_add(it->souls, g.souls);
                    else coll->pets.insert(it, PetEntry{g.id, 0, g.souls});
                }
            } else if constexpr (std::is_same_v<T, GameEvent::PetLevel>) {
                GameEvent* kept = event_of(pet_collection);
                auto* coll = kept ? kept->get_if<GameEvent::PetCollection>() : nullptr;
                if (!coll) return;
                auto it = pet_slot(coll->pets, e.id);
                if (it != coll->pets.end() && it->id == e.id) {
                    // Reaching a level resets that pet's souls to zero.
                    it->level = e.level;
                    it->souls = 0;
                } else {
                    coll->pets.insert(it, PetEntry{e.id, e.level, 0});
                }
            } else if constexpr (std::is_same_v<T, GameEvent::Hp>) {
                if (RetainedEntry* sp = spawns.find(e.entity)) {
                    // 64-bit hp is clamped to the 32-bit field of the kept spawn.
                    kept_event<GameEvent::Spawn>(*sp)->hp = static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(e.hp, std::numeric_limits<std::uint32_t>::max()));
                }
            }
            // hit, death, dot and cast are not retained.
        },
        ev.value);
}

std::vector<PipeMessage> Publisher::State::snapshot() const {
    std::vector<PipeMessage> out;
    // Six single slots plus the three lists.
    out.reserve(6 + players.items().size() + objects.items().size() + spawns.items().size());
    // Order of the snapshot: capture state, zone, profile, character, pet collection, own
    // position, then each list from oldest to newest.
    for (const auto* slot : {&capture_state, &zone, &self_profile, &character, &pet_collection, &own_position}) {
        if (*slot) out.push_back(**slot);
    }
    for (const auto* list : {&players, &objects, &spawns}) {
        for (const RetainedEntry& e : list->items()) out.push_back(e.message);
    }
    return out;
}

std::pair<ClientSender, ClientReceiver> client_queue(std::size_t capacity) {
    // The bound weighs each batch by its message count, not by its number of batches.
    return support::bounded_channel<SharedBatch>(capacity, [](const SharedBatch& b) { return b->messages; });
}

Publisher::Publisher() : s_(std::make_shared<State>()) {}

void Publisher::publish(std::span<const PipeMessage> batch) {
    if (batch.empty()) return;
    auto framed = std::make_shared<FramedBatch>();
    // Only messages that framed successfully are counted; a message that failed to frame is still
    // retained below.
    for (const PipeMessage& m : batch) framed->messages += messages::append_frame(framed->frames, m).ok();
    const SharedBatch shared = std::move(framed);
    // Framing happens before taking the lock, so the lock covers only retention and sending.
    std::lock_guard lock(s_->mu);
    for (const PipeMessage& m : batch) s_->retain(m);
    // A batch with nothing framed still updates the retained state but reaches no client.
    if (shared->messages == 0) return;
    auto& clients = s_->clients;
    std::size_t kept = 0;
    // Compacts in place: clients that were sent to shift down in order, a full client is dropped
    // with a console line, and a closed one is dropped silently.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        switch (send_to(clients[i], shared)) {
            case support::SendResult::Sent:
                if (kept != i) clients[kept] = std::move(clients[i]);
                ++kept;
                break;
            case support::SendResult::Full:
                print_err_line("coletor: app conectado não está lendo; desconectado");
                break;
            case support::SendResult::Closed: break;  // its writer has ended
        }
    }
    clients.resize(kept);  // releasing a sending end lets that writer finish
}

std::vector<PipeMessage> Publisher::register_client(ClientSender queue, std::shared_ptr<collector_pipe::ByteStream> conn) {
    std::lock_guard lock(s_->mu);
    std::vector<PipeMessage> copies = s_->snapshot();
    // A client given a connection gets direct writes; otherwise everything goes through its queue.
    const bool direct = conn != nullptr;
    s_->clients.push_back({std::move(queue), std::move(conn), direct});
    return copies;
}

std::vector<PipeMessage> Publisher::retained() const {
    std::lock_guard lock(s_->mu);
    return s_->snapshot();
}

std::size_t Publisher::client_count() const {
    std::lock_guard lock(s_->mu);
    return s_->clients.size();
}

}  // namespace collector

namespace collector {

// The clients are swapped out under the lock, so later publishes reach none of them. Every queue
// shares one deadline, and release_and_wait runs for each client even after one fails. The result
// is true only if all of them finished.
bool Publisher::drain_clients(std::chrono::milliseconds wait) {
    std::vector<ClientEnd> clients;
    {
        std::lock_guard lock(s_->mu);
        clients.swap(s_->clients);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool all = true;
    for (auto& c : clients) all = c.queue.release_and_wait(deadline) && all;
    return all;
}

}  // namespace collector
