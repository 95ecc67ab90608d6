/*
 * Holds the fixed title, creation size and default position of each of the three panels.
 */
#include "core/panel.hpp"

namespace overlay {

std::string_view panel_title(Panel p) {
    switch (p) {
        case Panel::personagens: return "korvanix · Personagens";
        case Panel::mascotes: return "korvanix · Mascotes";
        case Panel::dps: return "korvanix";
    }
    // Reached only for a value outside the enum, which gets the dps title, as in
    // panel_default_position.
    return "korvanix";
}

Vec2 panel_initial_size(Panel p) {
    return p == Panel::mascotes ? Vec2{456, 60} : Vec2{416, 60};
}

Vec2 panel_default_position(Panel p) {
    switch (p) {
        case Panel::personagens: return {40, 120};
        case Panel::mascotes: return {470, 120};
        case Panel::dps: return {40, 440};
    }
    return {40, 440};
}

}  // namespace overlay
