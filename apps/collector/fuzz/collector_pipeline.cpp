// The whole pipeline fed arbitrary frames. Each record: a link-type selector
// byte, a u16 little-endian length, then the frame. Frames that parse as TCP
// on the game port go through reassembly, framing and decoding.
#include <cstdlib>
#include <string_view>

#include "collector/pipeline.hpp"

namespace {

// The opcode table every input is decoded with: one two-byte opcode per event, each with a layout
// except Chat, whose entry has none and is therefore only recognised, not decoded.
constexpr std::string_view kTable = R"({
  "format": 1, "game": "varo2", "region": "global", "build": 1, "version": 1,
  "events": [
    {"id": "Hit", "opcodes": ["01 36"], "layout": "hit", "confidence": "observed", "sources": []},
    {"id": "Dot", "opcodes": ["02 36"], "layout": "dot", "confidence": "observed", "sources": []},
    {"id": "Gauges", "opcodes": ["03 36"], "layout": "gauges", "confidence": "observed", "sources": []},
    {"id": "Cast", "opcodes": ["04 36"], "layout": "cast", "confidence": "observed", "sources": []},
    {"id": "Death", "opcodes": ["05 36"], "layout": "death", "confidence": "observed", "sources": []},
    {"id": "Spawn", "opcodes": ["01 37"], "layout": "spawn", "confidence": "observed", "sources": []},
    {"id": "Self", "opcodes": ["02 37"], "layout": "character", "confidence": "observed", "sources": []},
    {"id": "Character", "opcodes": ["03 37"], "layout": "character", "confidence": "observed", "sources": []},
    {"id": "CombatPower", "opcodes": ["04 37"], "layout": "combat_power", "confidence": "observed", "sources": []},
    {"id": "Player", "opcodes": ["05 37"], "layout": "player", "confidence": "observed", "sources": []},
    {"id": "Despawn", "opcodes": ["06 37"], "layout": "despawn", "confidence": "observed", "sources": []},
    {"id": "Move", "opcodes": ["01 38"], "layout": "move", "confidence": "observed", "sources": []},
    {"id": "Buff", "opcodes": ["03 38"], "layout": "buff", "confidence": "observed", "sources": []},
    {"id": "Object", "opcodes": ["01 39"], "layout": "object", "confidence": "observed", "sources": []},
    {"id": "GatherEnd", "opcodes": ["02 39"], "layout": "gather_end", "confidence": "observed", "sources": []},
    {"id": "PetCollection", "opcodes": ["01 56"], "layout": "pet_collection", "confidence": "observed", "sources": []},
    {"id": "PetObtained", "opcodes": ["02 56"], "layout": "pet_obtained", "confidence": "observed", "sources": []},
    {"id": "PetSouls", "opcodes": ["03 56"], "layout": "pet_souls", "confidence": "observed", "sources": []},
    {"id": "PetLevel", "opcodes": ["04 56"], "layout": "pet_level", "confidence": "observed", "sources": []},
    {"id": "SelfCharacter", "opcodes": ["10 8A"], "layout": "self_character", "confidence": "observed", "sources": []},
    {"id": "Zone", "opcodes": ["01 8D"], "layout": "zone", "confidence": "observed", "sources": []},
    {"id": "Chat", "opcodes": ["01 92"], "confidence": "observed", "sources": []}
  ],
  "unmapped": []
})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parsed once per process and kept; a table that no longer validates aborts at once, so every
    // run reports it instead of fuzzing a pipeline with no table.
    static const protocol::OpcodeTable table = [] {
        auto t = protocol::OpcodeTable::from_json(kTable);
        if (!t.ok()) std::abort();
        return std::move(t).value();
    }();
    // A new pipeline for each input, so flows, the own entity and the counters never carry over
    // from one input to the next; the port equals kDefaultPort.
    collector::Pipeline pipeline(table, 13328);
    std::vector<protocol::TimedEvent> out;
    capture::CapturedPacket packet;
    // The selector byte picks one of these five link types by remainder, e.g. byte 7 gives 7 % 5 =
    // 2, link type 105.
    static constexpr std::uint32_t kTypes[] = {1, 101, 105, 0, 228};
    std::size_t pos = 0;
    double t = 1000.0;
    // A record needs its three header bytes; one or two trailing bytes are ignored.
    while (pos + 3 <= size) {
        packet.link = kTypes[data[pos] % std::size(kTypes)];
        // Little-endian: length bytes 0x10 0x02 give 0x0210 = 528.
        std::size_t n = data[pos + 1] | (data[pos + 2] << 8);
        pos += 3;
        // A length past the end is cut to the bytes left, so the last frame may be short or empty.
        if (n > size - pos) n = size - pos;
        packet.data.assign(data + pos, data + pos + n);
        // Capture times rise by 1 ms per record from 1000 s, so the idle and eviction logic always
        // sees time move forward.
        packet.t = t;
        t += 0.001;
        pos += n;
        pipeline.process_packet(packet, out);
        // Events are dropped after each frame so the vector does not grow with the input.
        out.clear();
    }
    const messages::Stats s = pipeline.stats();
    // Invariants that every input must keep: coverage never above 1000, and the frame count at
    // least the decoded frames plus those with unknown opcodes; a breach aborts, which the fuzzer
    // reports as a crash.
    if (s.coverage > 1000 || s.frames < s.decoded + s.unknown_opcodes) std::abort();
    return 0;
}
