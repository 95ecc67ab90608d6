/*
 * Fills an OpcodeMap in one pass over the table's event entries, filing each entry's opcodes by
 * layout. It then collects candidate opcodes that the table does not know, for the unknown-message
 * cases.
 */
#include "game_messages.hpp"

namespace trafficgen {

namespace {

// Opcode high bytes that the stream framer believes in; unknown opcodes keep
// to them so that the stream stays framed.
constexpr std::uint8_t kPlausibleHigh[] = {0x36, 0x37, 0x38, 0x39, 0x56, 0x8A, 0x8D, 0x92, 0x96, 0x97};

}  // namespace

OpcodeMap::OpcodeMap(const protocol::OpcodeTable& table) {
    using protocol::Layout;
    for (const protocol::EventEntry& e : table.file().events) {
        if (!e.layout) {
            no_layout_opcodes.push_back(e.opcodes.front());
            continue;
        }
        const auto layout = protocol::layout_from_name(*e.layout);
        if (!layout) continue;
        if (*layout == Layout::character) {
            (e.id == "Self" ? self_character_opcode : other_character_opcode) = e.opcodes.front();
            continue;
        }
        if (*layout == Layout::move) move_opcodes.insert(move_opcodes.end(), e.opcodes.begin(), e.opcodes.end());
        // try_emplace keeps the first entry of each layout, which is the opcode of() returns.
        by_layout_.try_emplace(*layout, e.opcodes.front());
    }
    // Ten high bytes with low bytes 0xF0 to 0xF3 give up to 40 candidates, for example 0x36F0.
    for (std::uint8_t high : kPlausibleHigh) {
        for (std::uint32_t low = 0xF0; low <= 0xF3; ++low) {
            const auto op = static_cast<std::uint16_t>(high << 8 | low);
            if (!table.lookup(op)) unknown_opcodes.push_back(op);
        }
    }
}

std::uint16_t OpcodeMap::of(protocol::Layout layout) const {
    const auto it = by_layout_.find(layout);
    return it == by_layout_.end() ? 0 : it->second;
}

}  // namespace trafficgen
