/*
 * Builds the panels' number texts: decimals through fixed_comma, counts through integer
 * arithmetic, and localise_number swaps the separators for English.
 */
#include "panels/formats.hpp"

#include <charconv>
#include <cmath>

namespace overlay {

namespace {

// `x` with `decimals` decimals, rounded on the exact value (ties to even),
// the point as a comma. A value that is not finite gives "—".
template <class F>
std::string fixed_comma(F x, int decimals) {
    if (!std::isfinite(x)) return "—";
    char buf[512];
    // A conversion that fails, for example one that does not fit the buffer, gives "—".
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    if (r.ec != std::errc{}) return "—";
    std::string s(buf, r.ptr);
    for (char& c : s) {
        if (c == '.') c = ',';
    }
    return s;
}

}  // namespace

std::string localise_number(model::Language lang, std::string_view text) {
    std::string out(text);
    if (lang != model::lang_en) return out;
    for (char& c : out) {
        if (c == '.') {
            c = ',';
        } else if (c == ',') {
            c = '.';
        }
    }
    return out;
}

std::string format_metres(float metres) {
    // The test comes before rounding: 9.96 is below 10 yet prints as "10,0 m".
    if (metres < 10.0f) return fixed_comma(metres, 1) + " m";
    return fixed_comma(metres, 0) + " m";
}

std::string format_compact(std::uint64_t n) {
    if (n < 1000) return std::to_string(n);
    // Tenths are truncated: 12345 gives "12,3K" and 999999 gives "999,9K".
    if (n < 1'000'000) return std::to_string(n / 1000) + "," + std::to_string((n / 100) % 10) + "K";
    return std::to_string(n / 1'000'000) + "," + std::to_string((n / 100'000) % 10) + "M";
}

std::string format_thousands(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes before each digit that leaves a multiple of three after it: "1234567" becomes
        // "1.234.567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

std::string format_meter_amount(double x) {
    if (x >= 1'000'000.0) return fixed_comma(x / 1'000'000.0, 2) + "M";
    // Rounding can reach the next unit's number: 999999 gives "1000,0k".
    if (x >= 1000.0) return fixed_comma(x / 1000.0, 1) + "k";
    return fixed_comma(x, 0);
}

std::string format_distance(float metres) {
    if (metres < 1000.0f) return fixed_comma(metres, 0) + " m";
    // Kilometres are divided in float, as the header states.
    return fixed_comma(metres / 1000.0f, 1) + " km";
}

}  // namespace overlay
