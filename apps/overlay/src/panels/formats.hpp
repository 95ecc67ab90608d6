// The number texts of the overlay panels. Every number is first written in
// the Brazilian way (decimal comma, a dot between thousands) and the finished
// text is turned into the English way by swapping dots and commas.
// Rounding always works on the exact binary value, an exact half going to
// the even neighbour, the same on every build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "varo_model/language.hpp"

namespace overlay {

// English: every "." becomes "," and every "," becomes "."; the other
// languages: unchanged.
std::string localise_number(model::Language lang, std::string_view text);

// Below 10 m one decimal ("3,5 m"), from 10 m whole metres ("12 m").
std::string format_metres(float metres);

// Below 1000 the digits; then "{},{}K" (thousands and tenths, truncated) and
// "{},{}M" (millions and tenths, truncated).
std::string format_compact(std::uint64_t n);

// The digits with a dot between groups of three: 1.234.567.
std::string format_thousands(std::uint64_t n);

// From 1,000,000: millions with two decimals and "M"; from 1000: thousands
// with one decimal and "k"; below: the whole number, no unit.
std::string format_meter_amount(double x);

// Below 1000 m whole metres ("440 m"); otherwise kilometres with one decimal
// ("1,8 km"), the division made in single precision.
std::string format_distance(float metres);

}  // namespace overlay
