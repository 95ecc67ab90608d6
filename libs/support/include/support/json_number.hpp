// Text forms of floating-point numbers for JSON output and error messages.
//
// `format_json_f64` / `format_json_f32` give the shortest decimal text that
// reads back to the same value of that width (f64 or f32), laid out like
// this:
//   - zero: "0.0" (negative zero: "-0.0");
//   - plain notation with at least one digit after the point while the
//     decimal exponent is moderate: 1500.0, 1000000.0, 0.1, 0.001234;
//   - exponent notation otherwise, with no '+' and no leading zeros in the
//     exponent, and no ".0" when the mantissa has one digit: 1e16, 1.5e-7,
//     1.7976931348623157e308, 5e-324.
// The plain range is 1e-5 <= |v| < 1e16 for f64 and 1e-6 <= |v| < 1e13 for
// f32 (measured on the shortest digits), e.g. f64: 1e15 -> 1000000000000000.0,
// 1e16 -> 1e16, 0.00001 -> 0.00001, 0.000001 -> 1e-6;
// f32: 1e12 -> 1000000000000.0, 1e13 -> 1e13, 1e-6 -> 0.000001, 1e-7 -> 1e-7.
// Non-finite values give "NaN", "inf" and "-inf" (JSON writers emit null
// instead; see json_writer.hpp).
#pragma once

#include <string>

namespace support {

std::string format_json_f64(double v);
std::string format_json_f32(float v);

// Appending forms of the above.
void append_json_f64(std::string& out, double v);
void append_json_f32(std::string& out, float v);

}  // namespace support
