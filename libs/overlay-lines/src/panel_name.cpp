/*
 * Maps each Panel to its fixed text, and text back to a Panel by exact, case-sensitive comparison.
 */
#include "overlay_lines/panel_name.hpp"

namespace overlay_lines {

std::string_view panel_key(Panel p) {
    switch (p) {
        case Panel::personagens: return "personagens";
        case Panel::mascotes: return "mascotes";
        case Panel::dps: return "dps";
    }
    // Reached only for a value outside the three enumerators, which is written as "dps".
    return "dps";
}

std::optional<Panel> panel_from_key(std::string_view key) {
    for (Panel p : kPanels) {
        if (panel_key(p) == key) return p;
    }
    return std::nullopt;
}

}  // namespace overlay_lines
