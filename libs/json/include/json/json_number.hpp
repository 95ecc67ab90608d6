// JSON numbers: the reader's classification of a number (JsonNumber), and
// the text forms of floating-point numbers for JSON output and error messages.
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

#include <cstdint>
#include <string>

namespace support {

// A JSON number, classified as the reader sees it: an integer literal that
// fits u64 is Unsigned; a negative integer literal that fits i64 is Negative;
// everything else (a fraction or exponent, "-0", integers beyond those
// ranges) is Float.
struct JsonNumber {
    enum class Kind { Unsigned, Negative, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;   // Unsigned
    std::int64_t i = 0;    // Negative
    double f = 0;          // Float (and the value of the other kinds as a double)
    std::string literal;   // the text as written (empty for numbers not read from text)

    static JsonNumber from_u64(std::uint64_t v);
    static JsonNumber from_i64(std::int64_t v);   // non-negative values become Unsigned
    static JsonNumber from_f64(double v);

    double as_f64() const;
    // "integer `5`", "integer `-5`" or "floating point `1.5`".
    std::string describe() const;
};

std::string format_json_f64(double v);
std::string format_json_f32(float v);
std::string format_message_f64(double v);

// Appending forms of the above.
void append_json_f64(std::string& out, double v);
void append_json_f32(std::string& out, float v);

}  // namespace support
