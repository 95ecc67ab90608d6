/*
 * Drives the collector link's reader thread over scripted pipe opens and checks the shared live
 * state and the pauses it takes. `run_link` feeds one Step per open, either a failed connect or an
 * in-memory stream of framed bytes, and lets the thread run until the script is used up. A fake
 * sleeper records every pause so the retry timing can be summed per step. Other tests call
 * `LiveState::apply_message` and `link_lost` directly to pin down how each message and each lost
 * link changes that state.
 */
#include "core/collector_link.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "collector_messages/frame.hpp"
#include "fakes.hpp"
#include "memory_stream.hpp"
#include "test_frames.hpp"
#include "varo_model/catalog_pets.hpp"

namespace tessarwind {
namespace {

using collector_pipe::PipeError;
using messages::PipeMessage;
using messages::testing::frame_of;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Hand-built six-byte frame header: the 16-bit protocol version then the 32-bit payload length,
// both least significant byte first. It lets tests write a wrong version, an oversized length or a
// truncated frame that `frame_of` would never produce.
Bytes header(std::uint16_t version, std::uint32_t length) {
    return {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
            static_cast<std::uint8_t>(length),  static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The game build is the third field and the table build the fifth, matching what the hello tests
// read back into `game_build` and `table_build`.
PipeMessage hello(std::optional<std::uint64_t> game, std::optional<std::uint64_t> table) {
    return {PipeMessage::Hello{"0.1.0", "replay", game, std::nullopt, table}};
}

PipeMessage capture_failed(std::string text) {
    return {PipeMessage::CaptureState{messages::CaptureStatus{messages::CaptureStatus::Failed{std::move(text)}}}};
}

PipeMessage capturing() {
    return {PipeMessage::CaptureState{messages::CaptureStatus{messages::CaptureStatus::Capturing{{"replay x"}}}}};
}

// The class code decides the faction, as traced in `FactionFromTheClassCode`; the server defaults
// to 7.
PipeMessage self_profile(std::uint32_t class_code, std::uint16_t server = 7) {
    return {PipeMessage::Event{1.0, messages::GameEvent{messages::GameEvent::SelfProfile{
                                        1, std::string("Eu"), server, class_code, 50, 100, 1000}}}};
}

// One step of a scripted pipe: an open that fails, or a stream with these bytes.
struct Step {
    std::optional<PipeError> fail;
    Bytes bytes;
};

// Error code 2 is the absent pipe: `FailedOpensRetryEverySecond` shows it leaves the earlier error
// text in place.
Step absent() { return {PipeError::connect("\\\\.\\pipe\\x", support::IoError{2, "No such file or directory"}), {}}; }
#ifdef _WIN32
constexpr int kAccessDenied = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kAccessDenied = 13;  // EACCES
#endif
// The access-denied code differs per platform so that the link recognises a refusal on either one.
Step denied() {
    return {PipeError::connect("\\\\.\\pipe\\x", support::IoError{kAccessDenied, "Permission denied"}), {}};
}
// A generic I/O failure whose OS text and code end up in `last_error`.
Step broken() { return {PipeError::connect("\\\\.\\pipe\\x", support::IoError{1117, "I/O error"}), {}}; }
Step stream(Bytes b) { return {std::nullopt, std::move(b)}; }

// Runs the link over the steps, checking the live state after each one (the
// check runs at the link's next open, with what that step left).
struct Run {
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::chrono::milliseconds> sleeps_after_step;  // sleep total after each step
};

// Each call of the fake open is one (re)connection by the thread. Before serving step `next`, it
// runs `check` on the state left by step `next - 1` and records the total sleep so far. Once the
// script is exhausted it sets the stop flag and fails the open, which makes
// `collector_reader_thread` return so the test ends.
Run run_link(const std::shared_ptr<SharedLive>& live, std::vector<Step> steps,
             const std::function<void(std::size_t step, LiveState&)>& check = {}) {
    auto sleeper = std::make_shared<testing::FakeSleeper>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::size_t next = 0;
    Run run;
    CollectorLinkOptions o;
    o.pipe = "\\\\.\\pipe\\x";
    o.sleeper = sleeper;
    o.stop = stop;
    o.open = [&](std::string_view) -> support::Result<std::unique_ptr<collector_pipe::ByteStream>, PipeError> {
        // No check on the first open: there is no earlier step yet. The total includes any pause
        // the link took after the previous step, before reopening.
        if (next > 0) {
            if (check) check(next - 1, *live->lock());
            std::chrono::milliseconds total{0};
            for (auto d : sleeper->taken()) total += d;
            run.sleeps_after_step.push_back(total);
        }
        if (next == steps.size()) {
            stop->store(true);
            return support::err(PipeError::connect("x", support::IoError{2, "end of script"}));
        }
        Step& s = steps[next++];
        if (s.fail) return support::err(*s.fail);
        return std::unique_ptr<collector_pipe::ByteStream>(std::make_unique<messages::testing::MemoryStream>(s.bytes, 7));
    };
    collector_reader_thread(live, o);
    run.sleeps = sleeper->taken();
    return run;
}

// The stream ends with a Stop frame. By the check, the link is down and the capture is cleared,
// while the builds, stats, faction, server and own id from the earlier frames remain. The hello
// also wiped the stale "old" error.
TEST(CollectorLink, HelloStatsCaptureAndEventsAreApplied) {
    auto live = testing::bare_live();
    live->lock()->last_error = "old";
    messages::Stats stats;
    stats.frames = 42;
    run_link(live, {stream(cat({frame_of(hello(24117, 24117)), frame_of(capturing()), frame_of({stats}), frame_of(self_profile(7)),
                                frame_of({PipeMessage::Marker{1.0, "m"}}), frame_of({PipeMessage::Stop{}})}))},
             [&](std::size_t, LiveState& s) {
                 // The clean end has passed by now.
                 EXPECT_FALSE(s.connected);
                 EXPECT_FALSE(s.capture.has_value());
                 EXPECT_FALSE(s.last_error.has_value());
                 EXPECT_EQ(s.game_build, 24117u);
                 EXPECT_EQ(s.table_build, 24117u);
                 ASSERT_TRUE(s.stats.has_value());
                 EXPECT_EQ(s.stats->frames, 42u);
                 EXPECT_EQ(s.faction, "Umbrano");
                 EXPECT_EQ(s.server, 7);
                 EXPECT_EQ(s.meter.own_id, 1u);
             });
}

// Calls `apply_message` directly, with no thread. A hello whose table build is absent leaves
// `table_build` empty.
TEST(CollectorLink, StateWhileConnected) {
    auto live = testing::bare_live();
    live->lock()->apply_message(hello(1, std::nullopt));
    live->lock()->apply_message(capturing());
    auto s = live->lock();
    EXPECT_TRUE(s->connected);
    EXPECT_EQ(s->game_build, 1u);
    EXPECT_EQ(s->table_build, std::nullopt);
    ASSERT_TRUE(s->capture.has_value());
    EXPECT_TRUE(std::holds_alternative<messages::CaptureStatus::Capturing>(s->capture->value));
}

// Applied without an instant, the events that the models date still get the
// current one (the clock is read only for them).
TEST(CollectorLink, DatedEventsGetTheCurrentInstant) {
    using E = messages::GameEvent;
    auto ev = [](E::Variant v) { return PipeMessage{PipeMessage::Event{1.0, E{std::move(v)}}}; };
    auto catalog = model::load_pet_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    LiveState s(LiveState::Pets(std::in_place_type<model::PetStore>, std::move(*catalog), std::nullopt));
    // Each instant must fall between clock reads taken just before and after its own message, so a
    // fixed or stale time fails.
    const auto before = model::Clock::now();
    s.apply_message(self_profile(7));  // own id 1, combat power 1000
    // The pet collection registers pet 1001 first, so that the later soul event for it counts as a
    // gain.
    s.apply_message(ev(E::PetCollection{std::nullopt, {{1001, 1, 0}}}));
    struct Case {
        const char* what;
        PipeMessage msg;
        std::function<std::optional<model::Instant>(const LiveState&)> at;
    };
    const Case cases[] = {
        {"own position", ev(E::Position{1, 1, 2, 3}),
         [](const LiveState& l) { return l.roster.own_position ? std::optional(l.roster.own_position->seen_at) : std::nullopt; }},
        {"own position in the world", ev(E::Position{1, 1, 2, 3}),
         [](const LiveState& l) { return l.world.own_position ? std::optional(l.world.own_position->seen_at) : std::nullopt; }},
        {"combat power change", ev(E::CombatPower{2000}),
         [](const LiveState& l) {
             return l.roster.combat_power_change ? std::optional(l.roster.combat_power_change->at) : std::nullopt;
         }},
        {"zone change", ev(E::Zone{4, 5, 6}),
         [](const LiveState& l) { return l.world.own_position ? std::optional(l.world.own_position->seen_at) : std::nullopt; }},
        {"pet gain", ev(E::PetSouls{{{1001, 5}}}),
         [](const LiveState& l) {
             const auto* store = l.pet_store();
             return store && store->last_gain() ? std::optional(store->last_gain()->at) : std::nullopt;
         }},
    };
    for (const Case& c : cases) {
        const auto start = model::Clock::now();
        s.apply_message(c.msg);
        const auto end = model::Clock::now();
        const auto at = c.at(s);
        ASSERT_TRUE(at.has_value()) << c.what;
        EXPECT_TRUE(*at >= start && *at <= end) << c.what;
        EXPECT_GE(*at, before) << c.what;
    }
}

TEST(CollectorLink, FactionFromTheClassCode) {
    // Codes 5, 6, 9 and 10 map to one faction and 7, 8 and 36 to the other. Codes 4 and 37 clear
    // the faction even though it was set beforehand, while the server is taken from the profile in
    // every case.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {4, nullptr}, {5, "Solari"}, {6, "Solari"}, {7, "Umbrano"}, {8, "Umbrano"},
        {9, "Solari"}, {10, "Solari"}, {36, "Umbrano"}, {37, nullptr}};
    for (const auto& [code, faction] : cases) {
        LiveState s(std::string("x"));
        s.faction = "Solari";
        s.apply_message(self_profile(code, 3));
        EXPECT_EQ(s.server, 3);
        if (faction) EXPECT_EQ(s.faction, faction) << code;
        else EXPECT_FALSE(s.faction.has_value()) << code;
    }
}

TEST(CollectorLink, LinkLost) {
    struct Case {
        std::optional<PipeMessage> capture;
        std::optional<std::string> error;
        std::optional<std::string> want;
    };
    // A failed capture's text replaces any lost-link error. While capturing, the given error is
    // kept and none clears it, wiping "before". With no capture state and no error, the result is
    // also empty.
    const Case cases[] = {
        {capture_failed("x"), std::string("conexão com o coletor caiu: y"), std::string("a captura falhou: x")},
        {capture_failed("x"), std::nullopt, std::string("a captura falhou: x")},
        {capturing(), std::string("e"), std::string("e")},
        {capturing(), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        LiveState s(std::string("x"));
        s.apply_message(hello(5, 6));
        s.last_error = "before";
        if (c.capture) s.apply_message(*c.capture);
        s.faction = "Solari";
        s.link_lost(c.error);
        EXPECT_FALSE(s.connected);
        EXPECT_FALSE(s.capture.has_value());
        EXPECT_EQ(s.last_error, c.want);
        EXPECT_EQ(s.faction, "Solari");  // kept across reconnections
        EXPECT_EQ(s.game_build, 5u);
    }
}

// Each failed open costs a one-second pause, so the totals after the three steps are 1000, 2000
// and 3000 ms.
TEST(CollectorLink, FailedOpensRetryEverySecond) {
    auto live = testing::bare_live();
    live->lock()->capture = messages::CaptureStatus{};
    auto run = run_link(live, {broken(), absent(), absent()}, [&](std::size_t step, LiveState& s) {
        EXPECT_FALSE(s.connected);
        EXPECT_FALSE(s.capture.has_value());
        // An absent pipe keeps the earlier error text.
        EXPECT_EQ(s.last_error, "coletor inacessível: abrir o canal '\\\\.\\pipe\\x': I/O error (os error 1117)")
            << step;
    });
    EXPECT_EQ(run.sleeps_after_step, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms, 3000ms}));
}

// A collector whose pipe refuses this user was elevated as another account
// (a standard account's elevation prompt asks for another user's password):
// the error says so, and what capturing needs.
TEST(CollectorLink, ARefusedOpenSaysThatCapturingNeedsAnAdministratorAccount) {
    auto live = testing::bare_live();
    run_link(live, {denied(), absent()}, [&](std::size_t step, LiveState& s) {
        EXPECT_FALSE(s.connected);
        EXPECT_EQ(s.last_error,
                  "coletor inacessível: ele roda como outro usuário e recusou o acesso (abrir o canal "
                  "'\\\\.\\pipe\\x': Permission denied (os error " + std::to_string(kAccessDenied) +
                      ")); a captura precisa de uma conta de administrador: numa conta padrão, a permissão de "
                      "administrador pede a senha de outro usuário e o coletor roda como esse usuário")
            << step;
    });
}

// Every bad frame after a good hello drops the link with its own text and a single one-second
// pause. Only the prefix is compared because OS or decoder detail follows. For example 0x100001 is
// 1048577, one byte over the limit, while the cut header stops at 3 of 6 bytes.
TEST(CollectorLink, FailedFramesGiveTheirTextAndAPause) {
    const Bytes hello_frame = frame_of(hello(1, 1));
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"version 11", cat({hello_frame, header(11, 1), {5}}),
         "o coletor aberto é de outra versão (protocolo 11, o app usa 12); feche-o e inicie a captura pelo app"},
        {"too large", cat({hello_frame, header(12, 0x100001)}),
         "conexão com o coletor caiu: mensagem de 1048577 bytes acima do limite de 1048576"},
        {"cut header", cat({hello_frame, {0x0C, 0x00, 0x01}}), "conexão com o coletor caiu: E/S no canal: "},
        {"cut payload", cat({hello_frame, header(12, 10), {0, 1, 2}}), "conexão com o coletor caiu: E/S no canal: "},
        {"empty payload", cat({hello_frame, header(12, 0)}), "conexão com o coletor caiu: mensagem ilegível: "},
        {"bad variant", cat({hello_frame, header(12, 1), {9}}), "conexão com o coletor caiu: mensagem ilegível: "},
    };
    for (const auto& c : cases) {
        auto live = testing::bare_live();
        auto run = run_link(live, {stream(c.bytes)}, [&](std::size_t, LiveState& s) {
            EXPECT_FALSE(s.connected) << c.what;
            ASSERT_TRUE(s.last_error.has_value()) << c.what;
            EXPECT_EQ(s.last_error->rfind(c.error, 0), 0u) << c.what << ": " << *s.last_error;
        });
        EXPECT_EQ(run.sleeps_after_step, (std::vector<std::chrono::milliseconds>{1000ms})) << c.what;
    }
}

// The message encoding adds 12 bytes to the marker text here, so the payload equals `kMaxPayload`
// exactly, as asserted below. The limit is inclusive, and the capture frame after it is still read
// without error.
TEST(CollectorLink, LargestFrameIsRead) {
    // A marker whose payload is exactly 1 MiB.
    PipeMessage big{PipeMessage::Marker{1.0, std::string(messages::kMaxPayload - 12, 'x')}};
    ASSERT_EQ(messages::encode_message(big).size(), messages::kMaxPayload);
    auto live = testing::bare_live();
    run_link(live, {stream(cat({frame_of(hello(1, 1)), frame_of(big), frame_of(capturing())}))},
             [&](std::size_t, LiveState& s) { EXPECT_FALSE(s.last_error.has_value()); });
}

// The hello stream ends cleanly after a frame, so there is no pause (0 ms). Each empty stream adds
// 1000 ms. The next hello reopens at once, keeping 2000, and the absent pipe adds the last second,
// for 3000.
TEST(CollectorLink, ACleanEndReopensAtOnceUnlessNoFrameCame) {
    auto live = testing::bare_live();
    // Frames, then a server that accepts and closes at once, twice, then frames again.
    auto run = run_link(live, {stream(frame_of(hello(1, 1))), stream({}), stream({}), stream(frame_of(hello(1, 1))), absent()});
    EXPECT_EQ(run.sleeps_after_step,
              (std::vector<std::chrono::milliseconds>{0ms, 1000ms, 2000ms, 2000ms, 3000ms}));
}

// Even though the stream then ends cleanly, the error is the capture failure and the link and
// capture are both cleared.
TEST(CollectorLink, AFailedCaptureWinsOverTheCleanEnd) {
    auto live = testing::bare_live();
    run_link(live, {stream(cat({frame_of(hello(1, 1)), frame_of(capture_failed("sem permissão"))}))},
             [&](std::size_t, LiveState& s) {
                 EXPECT_EQ(s.last_error, "a captura falhou: sem permissão");
                 EXPECT_FALSE(s.capture.has_value());
                 EXPECT_FALSE(s.connected);
             });
}

// In step 0 the version-11 header sets an error but keeps the builds from the first hello. In step
// 1 the new hello clears the error and replaces both builds, emptying the game build it omits.
TEST(CollectorLink, HelloClearsTheErrorAndReplacesBuilds) {
    auto live = testing::bare_live();
    run_link(live,
             {stream(cat({frame_of(hello(10, 20)), header(11, 0)})), stream(frame_of(hello(std::nullopt, 21)))},
             [&](std::size_t step, LiveState& s) {
                 if (step == 0) {
                     EXPECT_TRUE(s.last_error.has_value());
                     EXPECT_EQ(s.game_build, 10u);
                 } else {
                     EXPECT_FALSE(s.last_error.has_value());
                     EXPECT_EQ(s.game_build, std::nullopt);
                     EXPECT_EQ(s.table_build, 21u);
                 }
             });
}

}  // namespace
}  // namespace tessarwind
