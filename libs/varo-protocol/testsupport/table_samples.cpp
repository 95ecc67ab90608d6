/*
 * Builds table documents as JSON text for tests. sample_table_json splices the region, build and
 * version into a fixed document with two events. It can also append a third event. chat_table_json
 * returns one constant document.
 */
#include "table_samples.hpp"

namespace protocol::testing {

std::string sample_table_json(std::uint64_t build, std::uint64_t version, const std::string& region,
                              const std::string& extra_event_id) {
    std::string s = "{\n  \"format\": 1,\n  \"game\": \"varo2\",\n  \"region\": \"" + region +
                    "\",\n  \"build\": " + std::to_string(build) + ",\n  \"version\": " + std::to_string(version) +
                    ",\n  \"events\": [\n"
                    "    {\"id\": \"Hit\", \"opcodes\": [\"01 36\"], \"layout\": \"hit\", \"confidence\": \"observed\", "
                    "\"sources\": []},\n"
                    "    {\"id\": \"Self\", \"opcodes\": [\"10 37\", \"11 37\"], \"layout\": \"character\", "
                    "\"confidence\": \"verified\", \"sources\": [\"captura\"]}";
    // An empty extra_event_id adds nothing, so calls with the same build, version and region give
    // identical text. Any other id appends an event on opcode 20 56 with no layout.
    if (!extra_event_id.empty()) {
        s += ",\n    {\"id\": \"" + extra_event_id +
             "\", \"opcodes\": [\"20 56\"], \"confidence\": \"third_party\", \"sources\": []}";
    }
    s += "\n  ],\n  \"unmapped\": [{\"opcode\": \"00 96\", \"count\": 4, \"size_min\": 10, \"size_max\": 2}]\n}\n";
    return s;
}

std::string chat_table_json() {
    return R"({
  "format": 1, "game": "varo2", "region": "global", "build": 1, "version": 1,
  "events": [{"id": "Chat", "opcodes": ["01 92"], "confidence": "observed", "sources": []}],
  "unmapped": []
})";
}

}  // namespace protocol::testing
