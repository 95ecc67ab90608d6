/*
 * Tests for collector::Publisher, which forwards pipe messages to registered client queues and
 * keeps a retained snapshot that a newly connected client receives first. The snapshot holds
 * capture status, zone, the own profile and character, pets, own position, and bounded lists of
 * players, objects and spawns. Retention tests publish messages and read retained() back through
 * small helpers: one lists the kinds, one extracts the events of one type, and one gives their
 * entity keys in order. Client tests pair the publisher with client_queue sender and receiver
 * halves. register_client returns the snapshot, later publishes are queued, and a client whose
 * queue overflows is disconnected with one line on stderr.
 */
#include "publisher.hpp"
#include "client_batches.hpp"
#include "client_batches.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "sample_messages.hpp"

namespace collector {
namespace {

using messages::GameEvent;
using messages::PipeMessage;
using messages::Vec3;
using messages::testing::event_message;
using E = GameEvent;

// Wraps one event variant in an event message stamped with time t.
PipeMessage ev(double t, GameEvent::Variant v) { return event_message(t, std::move(v)); }
// A null name gives an absent name, and the pet age check treats two absent names as the same
// character. The other profile fields are fixed values.
PipeMessage profile(double t, std::uint32_t entity, const char* name, std::uint16_t server = 1) {
    return ev(t, E::SelfProfile{entity, name ? std::optional<std::string>(name) : std::nullopt, server, 5, 60, 4000, 1000});
}
PipeMessage waiting() { return {PipeMessage::CaptureState{{messages::CaptureStatus::Waiting{}}}}; }

// The kinds of each retained message, in the order a new client gets them.
std::vector<std::string> kinds(const Publisher& p) {
    std::vector<std::string> out;
    for (const auto& m : p.retained()) {
        // A retained message that is neither an event nor a capture state shows up as "?".
        if (const auto* e = m.get_if<PipeMessage::Event>()) out.emplace_back(messages::event_kind_name(e->event.kind()));
        else if (m.is<PipeMessage::CaptureState>()) out.emplace_back("capture");
        else out.emplace_back("?");
    }
    return out;
}

// Returns copies of the retained events holding variant T, in retained order.
template <class T>
std::vector<T> retained_events(const Publisher& p) {
    std::vector<T> out;
    for (const auto& m : p.retained()) {
        if (const auto* e = m.get_if<PipeMessage::Event>()) {
            if (const auto* x = e->event.get_if<T>()) out.push_back(*x);
        }
    }
    return out;
}

// Entities kept in one list, oldest first.
template <class T>
std::vector<std::uint32_t> keys(const Publisher& p) {
    std::vector<std::uint32_t> out;
    for (const auto& e : retained_events<T>(p)) out.push_back(e.entity);
    return out;
}

// cap is the bound expected for one list, make builds an event for an entity, and keys reads that
// list back.
struct ListCase {
    const char* name;
    std::size_t cap;
    std::function<PipeMessage(std::uint32_t entity)> make;
    std::function<std::vector<std::uint32_t>(const Publisher&)> keys;
};

TEST(PublisherLists, BoundedUpsertToEnd) {
    const ListCase cases[] = {
        {"players", 256, [](std::uint32_t id) { return ev(1, E::Player{id, std::nullopt, 6, 1, 1, std::nullopt, std::nullopt}); },
         keys<E::Player>},
        {"objects", 512, [](std::uint32_t id) { return ev(1, E::Object{id, 1000000, 0, 0, 0}); }, keys<E::Object>},
        {"spawns", 512,
         [](std::uint32_t id) { return ev(1, E::Spawn{id, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}); },
         keys<E::Spawn>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publisher p;
        // Fills the list exactly to its bound, so nothing has been evicted yet.
        for (std::uint32_t id = 1; id <= c.cap; ++id) p.publish(c.make(id));
        auto k = c.keys(p);
        ASSERT_EQ(k.size(), c.cap);
        EXPECT_EQ(k.front(), 1u);
        // Re-reporting a kept entity moves it to the end and evicts nobody.
        p.publish(c.make(1));
        k = c.keys(p);
        ASSERT_EQ(k.size(), c.cap);
        EXPECT_EQ(k.front(), 2u);
        EXPECT_EQ(k.back(), 1u);
        // A new key evicts the entry appended longest ago.
        p.publish(c.make(100000));
        k = c.keys(p);
        ASSERT_EQ(k.size(), c.cap);
        EXPECT_EQ(k.front(), 3u);
        EXPECT_EQ(k.back(), 100000u);
    }
}

// The retained order is fixed by kind rather than by publish order. The zone, published after
// spawn 30 and object 40, drops both of them, so only spawn 31 remains, while the players survive.
TEST(PublisherRetention, OrderForALateClient) {
    Publisher p;
    p.publish(ev(1, E::Spawn{30, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}));
    p.publish(ev(1, E::Object{40, 1000000, 0, 0, 0}));
    p.publish(profile(1, 7, "Eu"));
    p.publish(ev(1, E::Player{9, std::nullopt, 6, 1, 1, std::nullopt, std::nullopt}));
    p.publish(ev(1, E::Player{8, std::nullopt, 6, 1, 1, std::nullopt, std::nullopt}));
    p.publish(ev(1, E::Position{7, 1, 2, 3}));
    p.publish(ev(1, E::PetCollection{std::nullopt, {}}));
    p.publish(ev(1, E::Character{7, std::nullopt, true}));
    p.publish(ev(1, E::Zone{1, 2, 3}));
    p.publish(ev(1, E::Spawn{31, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}));
    p.publish(waiting());
    EXPECT_EQ(kinds(p), (std::vector<std::string>{"capture", "zone", "self_profile", "character", "pet_collection",
                                                  "position", "player", "player", "spawn"}));
    // Players keep their publish order, 9 before 8.
    EXPECT_EQ(keys<E::Player>(p), (std::vector<std::uint32_t>{9, 8}));
}

// Hits, deaths, dots, casts and non-event messages are forwarded but never retained; capture
// states are skipped here because those are kept.
TEST(PublisherRetention, TransientMessagesAreNotKept) {
    Publisher p;
    for (const auto& m : messages::testing::sample_messages()) {
        const auto* e = m.get_if<PipeMessage::Event>();
        const bool transient = !e || e->event.is<E::Hit>() || e->event.is<E::Death>() || e->event.is<E::Dot>() ||
                               e->event.is<E::Cast>();
        if (transient && !m.is<PipeMessage::CaptureState>()) p.publish(m);
    }
    EXPECT_TRUE(p.retained().empty());
}

// A second profile, even one naming the same entity, clears the kept character, position and
// players, but keeps the capture state, zone, objects and spawns.
TEST(PublisherRetention, SelfProfileResetsTheOwnCharacterAndPlayers) {
    Publisher p;
    p.publish(waiting());
    p.publish(ev(1, E::Zone{1, 2, 3}));
    p.publish(ev(1, E::Spawn{30, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}));
    p.publish(ev(1, E::Object{40, 1000000, 0, 0, 0}));
    p.publish(profile(1, 7, "Eu"));
    p.publish(ev(1, E::Character{7, std::string("Eu"), true}));
    p.publish(ev(1, E::Position{7, 1, 2, 3}));
    p.publish(ev(1, E::Player{9, std::nullopt, 6, 1, 1, std::nullopt, std::nullopt}));
    p.publish(ev(2, E::Character{7, std::string("Eu"), true}));
    p.publish(profile(2, 7, "Eu"));
    EXPECT_EQ(kinds(p), (std::vector<std::string>{"capture", "zone", "self_profile", "object", "spawn"}));
    // A character of someone else is never kept.
    p.publish(ev(3, E::Character{9, std::string("Outro"), false}));
    EXPECT_EQ(retained_events<E::Character>(p).size(), 0u);
}

// A combat power sits alone in the profile slot until a profile arrives. After that, a combat
// power only updates the profile's field and leaves its name and time alone.
TEST(PublisherRetention, CombatPowerTakesTheProfileSlotUntilAProfileComes) {
    Publisher p;
    p.publish(ev(1, E::CombatPower{500}));
    EXPECT_EQ(kinds(p), (std::vector<std::string>{"combat_power"}));
    p.publish(ev(1, E::CombatPower{600}));
    ASSERT_EQ(retained_events<E::CombatPower>(p).size(), 1u);
    EXPECT_EQ(retained_events<E::CombatPower>(p)[0].combat_power, 600u);
    p.publish(profile(2, 7, "Eu"));
    EXPECT_EQ(kinds(p), (std::vector<std::string>{"self_profile"}));
    p.publish(ev(3, E::CombatPower{777}));
    auto kept = retained_events<E::SelfProfile>(p);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].combat_power, 777u);
    EXPECT_EQ(kept[0].name, "Eu");
    const auto retained = p.retained();
    const auto* first = retained[0].get_if<PipeMessage::Event>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->t, 2.0);  // keeps its own time
}

// Positions update the kept player or spawn with the same entity, are dropped for unknown
// entities, and are kept as their own event only for the own entity.
TEST(PublisherRetention, PositionUpdatesWhatIsKept) {
    Publisher p;
    p.publish(ev(1, E::Player{9, std::nullopt, 6, 1, 1, std::nullopt, std::nullopt}));
    p.publish(ev(1, E::Spawn{30, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}));
    p.publish(ev(1, E::CombatPower{1}));
    p.publish(ev(2, E::Position{7, 5, 5, 5}));  // own entity unknown: only a combat power in the slot
    p.publish(ev(2, E::Position{9, 1, 2, 3}));
    p.publish(ev(2, E::Position{30, 4, 5, 6}));
    p.publish(ev(2, E::Position{99, 7, 8, 9}));  // nobody kept
    EXPECT_EQ(retained_events<E::Position>(p).size(), 0u);
    const auto players = retained_events<E::Player>(p);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].position, (Vec3{1, 2, 3}));
    const auto spawns = retained_events<E::Spawn>(p);
    ASSERT_EQ(spawns.size(), 1u);
    const auto& spawn = spawns[0];
    EXPECT_EQ((Vec3{spawn.x, spawn.y, spawn.z}), (Vec3{4, 5, 6}));

    // This profile names entity 7 as the own character, so 7's positions are now kept.
    p.publish(profile(3, 7, "Eu"));
    p.publish(ev(4, E::Position{7, 5, 5, 5}));
    ASSERT_EQ(retained_events<E::Position>(p).size(), 1u);
    EXPECT_EQ(retained_events<E::Position>(p)[0].x, 5.f);
}

TEST(PublisherRetention, DespawnGatherAndZone) {
    Publisher p;
    p.publish(profile(1, 7, "Eu"));
    p.publish(ev(1, E::Player{9, std::nullopt, 6, 1, 1, std::nullopt, std::nullopt}));
    p.publish(ev(1, E::Spawn{9, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}));
    p.publish(ev(1, E::Object{9, 1000000, 0, 0, 0}));
    p.publish(ev(1, E::Object{41, 1000000, 0, 0, 0}));
    // A despawn removes player 9 and spawn 9 but leaves object 9 in place.
    p.publish(ev(1, E::Despawn{9}));
    EXPECT_EQ(kinds(p), (std::vector<std::string>{"self_profile", "object", "object"}));
    p.publish(ev(1, E::GatherEnd{41, 8}));  // gathered by someone else
    EXPECT_EQ(keys<E::Object>(p), (std::vector<std::uint32_t>{9, 41}));
    // Entity 7 is the profile's own entity, so its gather end removes object 41, while the one by
    // entity 8 did not.
    p.publish(ev(1, E::GatherEnd{41, 7}));
    EXPECT_EQ(keys<E::Object>(p), (std::vector<std::uint32_t>{9}));

    p.publish(ev(1, E::Player{10, std::nullopt, 6, 1, 1, std::nullopt, std::nullopt}));
    p.publish(ev(1, E::Spawn{30, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}));
    p.publish(ev(1, E::Character{7, std::nullopt, true}));
    p.publish(ev(1, E::PetCollection{std::nullopt, {}}));
    // A zone change keeps the profile, character, pets and players, but drops objects and spawns.
    p.publish(ev(2, E::Zone{1, 2, 3}));
    EXPECT_EQ(kinds(p), (std::vector<std::string>{"zone", "self_profile", "character", "pet_collection", "player"}));
}

// Soul gains and levels change only a collection that is already kept. Entries stay sorted by id,
// and unknown ids are added with 0 souls and level 0. A level change also resets that pet's souls
// to 0, and soul sums saturate: 4294967290 + 10 gives 4294967295.
TEST(PublisherRetention, PetCollectionChanges) {
    Publisher p;
    // Nothing kept yet: soul gains and levels change nothing.
    p.publish(ev(1, E::PetSouls{{{1001, 5}}}));
    p.publish(ev(1, E::PetLevel{1001, 2}));
    EXPECT_TRUE(p.retained().empty());

    p.publish(ev(1, E::PetCollection{1001, {{1001, 1, 4294967290u}, {1005, 2, 7}}}));
    p.publish(ev(2, E::PetSouls{{{1001, 10}, {1003, 4}, {1009, 1}}}));
    p.publish(ev(3, E::PetLevel{1005, 3}));
    p.publish(ev(3, E::PetLevel{1002, 1}));
    const auto kept = retained_events<E::PetCollection>(p);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].equipped, 1001u);
    EXPECT_EQ(kept[0].pets, (std::vector<messages::PetEntry>{
                                {1001, 1, 4294967295u}, {1002, 1, 0}, {1003, 0, 4}, {1005, 3, 0}, {1009, 0, 1}}));
    const auto retained = p.retained();
    const auto* first = retained[0].get_if<PipeMessage::Event>();
    ASSERT_NE(first, nullptr);
    // The collection keeps the time of its first message even after later changes.
    EXPECT_EQ(first->t, 1.0);
}

// A collection published at t = 100 is kept if the next profile is for the same character (same
// name and server, ignoring age) or comes at most 5 s later. A profile with an earlier time also
// keeps it. A slot holding only a combat power counts as another character.
TEST(PublisherRetention, PetCollectionAgeCheckOnAnotherCharacter) {
    const struct {
        const char* name;
        std::function<void(Publisher&)> before;  // what the profile slot holds
        double profile_t;
        const char* profile_name;
        std::uint16_t server;
        bool kept;
    } cases[] = {
        {"other, 4 s", [](Publisher&) {}, 104, "B", 1, true},
        {"other, exactly 5 s", [](Publisher&) {}, 105, "B", 1, true},
        {"other, 6 s", [](Publisher&) {}, 106, "B", 1, false},
        {"older profile, 6 s", [](Publisher&) {}, 94, "B", 1, true},
        {"same, 6 s", [](Publisher& p) { p.publish(profile(99, 7, "A")); }, 106, "A", 1, true},
        {"same name, other server, 6 s", [](Publisher& p) { p.publish(profile(99, 7, "A")); }, 106, "A", 2, false},
        {"other name, 6 s", [](Publisher& p) { p.publish(profile(99, 7, "A")); }, 106, "B", 1, false},
        {"only a combat power kept, 6 s", [](Publisher& p) { p.publish(ev(99, E::CombatPower{5})); }, 106, "A", 1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publisher p;
        c.before(p);
        p.publish(ev(100, E::PetCollection{std::nullopt, {{1001, 1, 0}}}));
        p.publish(profile(c.profile_t, 7, c.profile_name, c.server));
        EXPECT_EQ(retained_events<E::PetCollection>(p).size(), c.kept ? 1u : 0u);
    }
    // Both names absent counts as the same character.
    Publisher p;
    p.publish(profile(1, 7, nullptr));
    p.publish(ev(2, E::PetCollection{std::nullopt, {}}));
    // 58 s later is far beyond 5 s, yet the collection stays because both names are absent.
    p.publish(profile(60, 7, nullptr));
    EXPECT_EQ(retained_events<E::PetCollection>(p).size(), 1u);
}

// Hp updates only a kept spawn. 5000000000 does not fit 32 bits and saturates to 4294967295, and a
// later value replaces it.
TEST(PublisherRetention, HpSaturatesIntoTheKeptSpawn) {
    Publisher p;
    p.publish(ev(1, E::Spawn{30, 7, std::nullopt, 1, 1, 0, 0, 0, std::nullopt}));
    p.publish(ev(1, E::Hp{30, 5000000000ull}));
    p.publish(ev(1, E::Hp{31, 5}));  // not kept: nothing
    auto spawns = retained_events<E::Spawn>(p);
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_EQ(spawns[0].hp, 4294967295u);
    p.publish(ev(1, E::Hp{30, 1234}));
    spawns = retained_events<E::Spawn>(p);
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_EQ(spawns[0].hp, 1234u);
}

TEST(PublisherClients, RegisteredClientGetsEveryLaterMessageOnce) {
    Publisher p;
    p.publish(waiting());
    auto [tx, rx] = client_queue();
    // The returned snapshot is the retained state, here only the capture state; later messages go
    // only through the queue.
    const auto initial = p.register_client(std::move(tx));
    ASSERT_EQ(initial.size(), 1u);
    p.publish(ev(1, E::Despawn{1}));
    p.publish(ev(2, E::Despawn{2}));
    const auto got = testing::take_queued(rx);
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto* e = got[i].get_if<PipeMessage::Event>();
        ASSERT_NE(e, nullptr) << "message " << i;
        EXPECT_EQ(e->t, static_cast<double>(i + 1));
    }
    EXPECT_FALSE(rx.try_recv());
}

TEST(PublisherClients, FullQueueDropsOnlyThatClientWithOneLine) {
    Publisher p;
    auto [slow_tx, slow_rx] = client_queue();
    auto [fast_tx, fast_rx] = client_queue();
    auto [gone_tx, gone_rx] = client_queue();
    p.register_client(std::move(slow_tx));
    p.register_client(std::move(fast_tx));
    p.register_client(std::move(gone_tx));
    // Dropping the receiver makes the next publish remove that client without printing anything.
    gone_rx.reset();  // its writer has ended

    // The capture ends before any check that could end the test: one left
    // open would end the whole program at the next test's capture.
    ::testing::internal::CaptureStderr();
    std::size_t fast_got = 0;
    // The slow client never reads, so it fills after kClientQueueCapacity publishes. The loop
    // stops early if fast misses a message, which leaves the assert below to report it after the
    // capture has ended.
    for (std::size_t i = 0; i < kClientQueueCapacity && fast_got == i; ++i) {
        p.publish(ev(static_cast<double>(i), E::Despawn{1}));
        fast_got += fast_rx.try_recv().has_value();
    }
    const std::string quiet = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(fast_got, kClientQueueCapacity);
    EXPECT_EQ(p.client_count(), 2u);  // the ended writer went silently
    EXPECT_EQ(quiet, "");

    ::testing::internal::CaptureStderr();
    // This publish overflows the slow queue: exactly one line is printed and only that client is
    // dropped, while fast still gets the message.
    p.publish(ev(9999, E::Despawn{1}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "coletor: app conectado não está lendo; desconectado\n");
    EXPECT_EQ(p.client_count(), 1u);
    auto last = fast_rx.try_recv();
    ASSERT_TRUE(last);
    const auto last_msgs = testing::decoded(**last);
    ASSERT_FALSE(last_msgs.empty());
    const auto* last_event = last_msgs[0].get_if<PipeMessage::Event>();
    ASSERT_NE(last_event, nullptr);
    EXPECT_EQ(last_event->t, 9999.0);
    // The dropped client still gets what was queued, then the end.
    EXPECT_TRUE(slow_rx.senders_gone());
    EXPECT_EQ(slow_rx.size(), kClientQueueCapacity);
}

// A batch is framed once and handed to each client as one queue entry, in
// order; the retained state follows each of its messages; a message too
// large for a frame reaches nobody while the rest of its batch does. The
// queue's bound counts messages, not batches.
TEST(PublisherClients, BatchesAreSharedOrderedAndCountedByMessage) {
    Publisher p;
    auto [a_tx, a_rx] = client_queue();
    // b's queue holds at most 5 messages, while a uses the default capacity.
    auto [b_tx, b_rx] = client_queue(5);
    p.register_client(std::move(a_tx));
    p.register_client(std::move(b_tx));
    // The marker's payload is too large for a frame, so it is left out of the shared batch while
    // the other three messages still go out.
    const std::vector<PipeMessage> batch = {ev(1, E::Zone{7, 0, 0}), ev(2, E::Despawn{9}),
                                            {PipeMessage::Marker{3, std::string(messages::kMaxPayload, 'x')}},
                                            ev(4, E::Despawn{1})};
    p.publish(batch);
    auto a = a_rx.try_recv();
    auto b = b_rx.try_recv();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());  // the same bytes for both
    // The entry records how many messages it frames: 3, because the marker was skipped.
    EXPECT_EQ((*a)->messages, 3u);
    EXPECT_EQ(testing::decoded(**a), (std::vector<PipeMessage>{batch[0], batch[1], batch[3]}));
    EXPECT_FALSE(a_rx.try_recv());
    const auto retained = p.retained();
    ASSERT_FALSE(retained.empty());
    EXPECT_EQ(retained.front(), batch[0]);  // the zone is kept

    // b has taken its first batch: two and two fit its five, three more do not.
    p.publish(std::vector<PipeMessage>{ev(5, E::Despawn{2}), ev(6, E::Despawn{3})});
    p.publish(std::vector<PipeMessage>{ev(7, E::Despawn{4}), ev(8, E::Despawn{5})});
    ::testing::internal::CaptureStderr();
    // b now holds 4 queued messages, and 3 more exceed its 5, so b is dropped while a takes the
    // whole batch.
    p.publish(std::vector<PipeMessage>{ev(9, E::Despawn{6}), ev(10, E::Despawn{7}), ev(11, E::Despawn{8})});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "coletor: app conectado não está lendo; desconectado\n");
    EXPECT_EQ(p.client_count(), 1u);
    // a gets 2 + 2 + 3 = 7 messages, and b keeps the 4 that fit before it was dropped.
    EXPECT_EQ(testing::take_queued(a_rx).size(), 7u);
    EXPECT_EQ(testing::take_queued(b_rx).size(), 4u);  // what it had queued, then the end
    EXPECT_TRUE(b_rx.senders_gone());
}

}  // namespace
}  // namespace collector
