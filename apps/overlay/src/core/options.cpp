/*
 * Parses the command line, computes the optional deadline without overflowing the clock, and picks
 * the root window's start position from the stored positions.
 */
#include "core/options.hpp"

#include <cmath>

#include "support/numbers.hpp"

namespace overlay {

support::Result<OverlayOptions, std::string> parse_overlay_args(std::span<const std::string> args) {
    OverlayOptions o;
    // Options may repeat, and a later value replaces an earlier one. An option that needs a value
    // fails when it is the last argument.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--rotulo") {
            if (i + 1 >= args.size()) return support::err(a + " precisa de valor");
            o.rotulo = args[++i];
        } else if (a == "--controlado") {
            o.controlado = true;
        } else if (a == "--segundos") {
            if (i + 1 >= args.size()) return support::err(a + " precisa de valor");
            auto n = support::parse_unsigned(args[++i]);
            if (!n) return support::err(std::string("segundos inválidos"));
            o.segundos = *n;
        } else {
            return support::err("opção desconhecida '" + a + "' (use --segundos N, --rotulo TEXTO, --controlado)");
        }
    }
    return o;
}

std::optional<Instant> overlay_deadline(Instant start, std::optional<std::uint64_t> seconds) {
    if (!seconds) return std::nullopt;
    using Rep = Instant::duration::rep;
    using Period = Instant::duration::period;
    // Whole seconds in clock ticks, without overflowing on the way.
    const Rep ticks_per_second = static_cast<Rep>(Period::den / Period::num);
    // The ticks left before the clock's maximum. Seconds are compared against the whole seconds
    // that fit, so the multiplication below cannot overflow; on a nanosecond clock
    // ticks_per_second is 1e9.
    const Rep room = Instant::max().time_since_epoch().count() - start.time_since_epoch().count();
    if (*seconds > static_cast<std::uint64_t>(room / ticks_per_second)) return std::nullopt;
    return start + Instant::duration(static_cast<Rep>(*seconds) * ticks_per_second);
}

Vec2 root_start_position(const PanelPositions& positions) {
    // A stored position with a NaN or infinite coordinate falls back to (40, 440), the same
    // position panel_default_position gives dps.
    if (auto p = positions.position("dps"); p && std::isfinite(p->x) && std::isfinite(p->y)) return *p;
    return {40, 440};
}

}  // namespace overlay
