// The overlay's command line and start-up up to the GUI loop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/geometry.hpp"
#include "core/positions.hpp"
#include "support/result.hpp"
#include "varo_model/clock.hpp"

namespace overlay {

struct OverlayOptions {
    std::string rotulo = "Marcador";      // --rotulo TEXTO: the marker label
    bool controlado = false;              // --controlado: under the desktop application
    std::optional<std::uint64_t> segundos;  // --segundos N: close after N seconds
    bool operator==(const OverlayOptions&) const = default;
};

// Reads the arguments after the program path. The error is the text that
// follows "overlay: " on standard error (exit code 2).
support::Result<OverlayOptions, std::string> parse_overlay_args(std::span<const std::string> args);

// `start` plus `seconds` whole seconds; nullopt without seconds, and also when
// the sum would pass the clock's range (the overlay then runs without a
// deadline rather than one in the past).
std::optional<Instant> overlay_deadline(Instant start, std::optional<std::uint64_t> seconds);

// The root window (the dps panel's window) as the GUI loop creates it:
// title "korvanix", inner size 416 × 60 points, not resizable, transparent,
// undecorated, not activated, no task bar button, always on top.
struct RootWindowOptions {
    std::string_view title = "korvanix";
    Vec2 inner_size{416, 60};
    Vec2 position{40, 440};   // outer top-left corner, points
};

// The stored "dps" position when both its coordinates are finite, else (40, 440).
Vec2 root_start_position(const PanelPositions& positions);

inline constexpr std::string_view kOverlayAppName = "korvanix-overlay";

}  // namespace overlay
