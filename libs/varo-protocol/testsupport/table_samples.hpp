// Small valid table documents for tests.
#pragma once

#include <cstdint>
#include <string>

namespace protocol::testing {

// A valid table document for the region text and build, with `version`.
// `extra_event_id` adds one more event (to make otherwise equal tables differ).
std::string sample_table_json(std::uint64_t build, std::uint64_t version, const std::string& region = "global",
                              const std::string& extra_event_id = "");

// The smallest useful table: build 1, one event "Chat" on opcode 01 92 with no
// layout (its messages are counted, not decoded).
std::string chat_table_json();

}  // namespace protocol::testing
