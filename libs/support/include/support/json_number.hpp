// Text forms of floating-point numbers for JSON output and error messages.
//
// `format_json_f64` / `format_json_f32` give the shortest decimal text that
// reads back to the same value of that width (f64 or f32), laid out like
// this:
//   - zero: "0.0" (negative zero: "-0.0");
//   - plain notation with at least one digit after the point while the
//     decimal exponent is moderate: 1500.0, 1000000.0, 0.1, 0.001234;
//   - exponent notation otherwise: the digits, "e", the exponent's sign and
//     the exponent without leading zeros, and no ".0" when the mantissa has
//     one digit: 1e+16, 1.5e-7, 1.7976931348623157e+308, 5e-324.
// The plain range is 1e-5 <= |v| < 1e16 for f64 and 1e-6 <= |v| < 1e13 for
// f32 (measured on the shortest digits), e.g. f64: 1e15 -> 1000000000000000.0,
// 1e16 -> 1e+16, 0.00001 -> 0.00001, 0.000001 -> 1e-6;
// f32: 1e12 -> 1000000000000.0, 1e13 -> 1e+13, 1e-6 -> 0.000001, 1e-7 -> 1e-7.
// Non-finite values give "NaN", "inf" and "-inf" (JSON writers emit null
// instead; see json_writer.hpp).
//
// `format_message_f64` is the f64 form that error messages quote a number in
// (the JSON reader's "floating point `…`"): the same digits, with no '+' in
// the exponent (1e16, 1.5e-7).
#pragma once

#include <string>

namespace support {

std::string format_json_f64(double v);
std::string format_json_f32(float v);
std::string format_message_f64(double v);

// Appending forms of the above.
void append_json_f64(std::string& out, double v);
void append_json_f32(std::string& out, float v);

}  // namespace support
