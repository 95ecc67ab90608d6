// The server's game messages as the scenarios make them: an opcode, a payload
// and what the collector's decoder will make of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "payload_builders.hpp"
#include "varo_protocol/decoded.hpp"
#include "varo_protocol/layout.hpp"
#include "varo_protocol/table.hpp"

namespace trafficgen {

struct GameMsg {
    enum class Outcome : std::uint8_t {
        Decodes,     // the entry's layout decodes it to `decoded`
        Fallback,    // the entry's layout refuses it; layout character gives `decoded`
        NotDecoded,  // the entry has no layout
        Unknown,     // the opcode is not in the table
    };
    std::uint16_t opcode = 0;
    std::vector<std::uint8_t> payload;
    Outcome outcome = Outcome::Unknown;
    std::optional<protocol::Decoded> decoded;
};

// The opcodes of an opcode table that the scenarios send, by layout.
class OpcodeMap {
public:
    explicit OpcodeMap(const protocol::OpcodeTable& table);

    // The first opcode of the first entry with that layout; 0 when none.
    std::uint16_t of(protocol::Layout layout) const;

    // Appends the message when the table has the payload's layout and the
    // payload decodes back to what its builder expects (a few field values
    // read as structure by themselves). False when nothing was appended.
    template <class P>
    bool emit(const P& payload, std::vector<GameMsg>& out) const {
        const std::uint16_t opcode = of(P::layout);
        return opcode != 0 && emit_as(opcode, payload, out);
    }
    template <class P>
    static bool emit_as(std::uint16_t opcode, const P& payload, std::vector<GameMsg>& out) {
        if (!protocol::testsupport::round_trips(payload, opcode)) return false;
        GameMsg m;
        m.opcode = opcode;
        m.payload = payload.build();
        m.outcome = GameMsg::Outcome::Decodes;
        m.decoded = protocol::Decoded{payload.expected()};
        out.push_back(std::move(m));
        return true;
    }

    std::vector<std::uint16_t> move_opcodes;               // every opcode of layout move
    std::optional<std::uint16_t> self_character_opcode;    // entry "Self" (layout character)
    std::optional<std::uint16_t> other_character_opcode;   // another entry of layout character
    std::vector<std::uint16_t> no_layout_opcodes;          // entries without a layout
    std::vector<std::uint16_t> unknown_opcodes;            // plausible opcodes the table lacks

private:
    std::map<protocol::Layout, std::uint16_t> by_layout_;
};

}  // namespace trafficgen
