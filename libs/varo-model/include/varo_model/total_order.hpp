// IEEE 754 total order of floats: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
// Values from the network may be NaN; sorts must still see a strict weak order.
#pragma once

#include <bit>
#include <cstdint>

namespace model {

constexpr std::int32_t total_order_key(float f) {
    const auto k = std::bit_cast<std::int32_t>(f);
    return k ^ ((k >> 31) & 0x7FFFFFFF);
}

constexpr std::int64_t total_order_key(double d) {
    const auto k = std::bit_cast<std::int64_t>(d);
    return k ^ ((k >> 63) & 0x7FFFFFFFFFFFFFFF);
}

constexpr bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }
constexpr bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

}  // namespace model
