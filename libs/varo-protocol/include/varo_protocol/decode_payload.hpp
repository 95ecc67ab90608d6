// Layout dispatch and event conversion: decode_payload picks the decoder an
// opcode-table entry's layout names; publish_decoded turns the result into
// zero, one or two timed game events.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "support/result.hpp"
#include "varo_protocol/decode_error.hpp"
#include "varo_protocol/decoded.hpp"
#include "varo_protocol/layout.hpp"
#include "varo_protocol/reader.hpp"

namespace protocol {

// One game event with the capture time (Unix seconds) of the packet that
// completed its message.
struct TimedEvent {
    double t = 0;
    messages::GameEvent event;
    bool operator==(const TimedEvent&) const = default;
};

// Decodes one payload (the message body after its opcode) with the named
// layout. A name that is not exactly one of the twenty layouts gives
// DecodeError::NoDecoder holding a copy of it, and no byte is read.
support::Result<Decoded, DecodeError> decode_payload(std::string_view layout, std::uint16_t opcode, Bytes payload);

// The same with the layout already resolved (a table entry's layout resolves
// once, when the table is loaded).
support::Result<Decoded, DecodeError> decode_payload(Layout layout, std::uint16_t opcode, Bytes payload);

// Appends the events of one decoded value, each stamped with t. entry_id is
// the opcode-table entry's "id"; exactly "Self" marks a `character` as the
// user's own. Two-event values append `character` first.
void publish_decoded(std::string_view entry_id, Decoded&& decoded, double t, std::vector<TimedEvent>& out);

}  // namespace protocol
