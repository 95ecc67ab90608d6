#include "varo_protocol/layout.hpp"

#include <cstring>

namespace protocol {

namespace {

template <std::size_t N>
bool is(std::string_view name, const char (&literal)[N]) {
    return std::memcmp(name.data(), literal, N - 1) == 0;  // the sizes are known equal
}

}  // namespace

std::optional<Layout> layout_from_name(std::string_view name) {
    // Runs once per decoded message: dispatch on the length, then compare
    // whole names of that length; nothing is allocated.
    switch (name.size()) {
        case 3:
            if (is(name, "hit")) return Layout::hit;
            if (is(name, "dot")) return Layout::dot;
            break;
        case 4:
            if (is(name, "cast")) return Layout::cast;
            if (is(name, "move")) return Layout::move;
            if (is(name, "buff")) return Layout::buff;
            if (is(name, "zone")) return Layout::zone;
            break;
        case 5:
            if (is(name, "death")) return Layout::death;
            if (is(name, "spawn")) return Layout::spawn;
            break;
        case 6:
            if (is(name, "gauges")) return Layout::gauges;
            if (is(name, "player")) return Layout::player;
            if (is(name, "object")) return Layout::object;
            break;
        case 7:
            if (is(name, "despawn")) return Layout::despawn;
            break;
        case 9:
            if (is(name, "character")) return Layout::character;
            if (is(name, "pet_souls")) return Layout::pet_souls;
            if (is(name, "pet_level")) return Layout::pet_level;
            break;
        case 10:
            if (is(name, "gather_end")) return Layout::gather_end;
            break;
        case 12:
            if (is(name, "combat_power")) return Layout::combat_power;
            if (is(name, "pet_obtained")) return Layout::pet_obtained;
            break;
        case 14:
            if (is(name, "pet_collection")) return Layout::pet_collection;
            if (is(name, "self_character")) return Layout::self_character;
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace protocol
