// A stand-in for the game's traffic: from a seeded scenario, the packets of a
// game session as the server sends them (several players and their summons
// fighting monsters, spawns, movement, objects, zones, profiles, pets),
// framed with length prefixes, LZ4 containers and padding, cut into TCP
// segments with reordering, retransmissions and occasional losses, mixed with
// client packets and unrelated traffic. Alongside, the events and counters
// that a correct pipeline must produce, derived from the scenario itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "collector_messages/pipe_message.hpp"
#include "varo_capture/captured_packet.hpp"
#include "varo_protocol/decode_payload.hpp"
#include "varo_protocol/table.hpp"

namespace trafficgen {

// The game server's port, as the collector assumes it by default.
inline constexpr std::uint16_t kGamePort = 13328;

// The scenarios. `sample`: a few players fighting random monsters that no
// catalog knows, with every kind of message and the transport's accidents
// (losses, a reconnection). `raid`: a scripted scene made of the game data
// catalogs (raid_scene.hpp tells its story), delivered without losses.
enum class Scene : std::uint8_t { sample, raid };

struct Options {
    Scene scene = Scene::sample;
    std::uint64_t seed = 1;
    double duration_seconds = 180;     // simulated play time
    std::uint64_t min_capture_bytes = 0;  // keep playing until this many frame bytes were produced
    bool keep_events = true;           // collect the expected events (off for huge captures)
    double start_time = 1765000000.0;  // Unix seconds of the first packet
    // The raid scene: players in its boss fight (the own character included,
    // at least 4), and game messages per second (0: four per boss fighter).
    std::uint32_t raid_players = 10;
    double messages_per_second = 0;
    // Called with every write of the server's game stream before it is cut
    // into segments: its time, its bytes and the number of game messages in
    // it (a container's content counted message by message). A fake server
    // sends these over a real connection.
    std::function<void(double t, const std::vector<std::uint8_t>& bytes, std::size_t messages)> on_server_write;
};

// One fight of a scene, as the combat meter must show it.
struct SceneFight {
    std::string target;                 // catalog name of the monster, or the player's name
    std::optional<std::uint32_t> npc;   // template id of a monster target
    bool pvp = false;                   // the target is a player
    std::uint32_t players = 0;          // players with counted damage
    bool complete = false;              // closed (in the meter's history) by the end
    double from = 0, to = 0;            // first and last counted hit, seconds after the first packet
};

// A monster in view at the end of a scene whose pet still needs souls.
struct ScenePet {
    std::uint32_t npc = 0;
    std::uint32_t pet = 0;
};

// What a scene is meant to show (the views at its end, the meter's fights).
struct SceneFacts {
    std::string name;        // "raid"
    double seconds = 0;      // length of play
    std::string world;       // world key of the spawn catalog (the tiles' folder)
    std::string map;         // Portuguese map name
    std::string region;      // Portuguese region name
    std::string own_name;
    std::uint32_t own_entity = 0;
    std::vector<ScenePet> pets_in_view;  // by npc, then pet
    ScenePet best;                       // the radar's monster needing the fewest kills at the end
    std::vector<SceneFight> fights;      // in the order they were fought
};

// What the pipeline must report after the whole capture.
struct Expected {
    messages::Stats stats;
    std::vector<protocol::TimedEvent> events;  // when keep_events
    bool events_kept = false;                  // keep_events: `events` holds them all
    std::uint64_t event_count = 0;
    std::uint64_t capture_packets = 0;  // every frame written, game or not
    std::uint64_t capture_bytes = 0;    // their frame bytes
    std::optional<SceneFacts> scene;    // scripted scenes
};

class Generator {
public:
    // The table names the opcodes the scenario uses (by layout and entry id).
    Generator(const Options& options, const protocol::OpcodeTable& table);
    ~Generator();
    Generator(Generator&&) noexcept;

    // The next captured frame (Ethernet link type); false once the session is over.
    bool next(capture::CapturedPacket& out);

    // Final once next() returned false.
    const Expected& expected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Mapping of raw mt19937_64 output, identical on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    // Uniform-ish in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n) { return engine_() % n; }
    std::uint64_t range(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
    // In [0, 1).
    double unit() { return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    float coordinate(float lo, float hi) { return lo + static_cast<float>(below(1u << 20)) * ((hi - lo) / 1048576.0f); }

private:
    std::mt19937_64 engine_;
};

}  // namespace trafficgen
