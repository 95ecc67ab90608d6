/*
 * Formats floating-point values as text for JSON output and for error messages, and builds the
 * tagged numbers the reader returns. append_float takes the shortest round-trip digits from
 * shortest_digits and chooses plain or scientific notation from per-type limits on the decimal
 * exponent. The JSON and message entry points differ only in those limits and in whether a
 * non-negative exponent gets a '+'. JsonNumber keeps a kind tag, the exact integer for integer
 * kinds, and a double in f.
 */
#include "json/json_number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace support {
namespace {

// Shortest round-trip digits of a finite, non-zero, positive value: the
// digits without a point, and the decimal exponent of the first digit
// (value = 0.d1d2d3... * 10^(exp10 + 1)).
template <class F>
void shortest_digits(F v, std::string& digits, int& exp10) {
    // to_chars with a format but no precision yields the shortest text that round-trips, e.g.
    // 123.45 gives "1.2345e+02".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    // Scientific output always contains 'e'; the digits before it are kept without the point, so
    // "1.2345e+02" gives "12345".
    std::size_t e = text.find('e');
    digits.clear();
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') digits.push_back(text[i]);
    }
    // atoi accepts the leading sign, so "+02" gives 2 and "-03" gives -3.
    exp10 = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// How the exponent of scientific notation is written: JSON text carries its
// sign ("1e+16", "1.5e-7"), messages only a minus ("1e16").
enum class ExponentSign { always, minus_only };

// plain_max is the largest kk still written without an exponent, and plain_min is an exclusive
// lower bound on kk for the "0.000ddd" form.
template <class F>
void append_float(std::string& out, F v, int plain_max, int plain_min, ExponentSign sign) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    // signbit also catches -0.0, so negative zero prints as "-0.0". v is then made positive
    // because shortest_digits expects a positive value.
    if (std::signbit(v)) {
        out.push_back('-');
        v = -v;
    }
    if (v == 0) {
        out += "0.0";
        return;
    }
    std::string digits;
    int e = 0;
    shortest_digits(v, digits, e);
    const int length = static_cast<int>(digits.size());
    const int kk = e + 1;        // 10^(kk-1) <= v < 10^kk
    const int k = kk - length;   // v = digits * 10^k
    // With the double limits (16, -5): 1500 gives digits "15", kk 4 and k 2, so "1500.0". 123.45
    // gives kk 3 and k -2, so "123.45". 0.00123 gives kk -2, so "0.00123". 1e16 has kk 17, which
    // is above 16, so it becomes "1e+16".
    if (0 <= k && kk <= plain_max) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= plain_max) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(kk), std::string::npos);
    } else if (plain_min < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        // kk - 1 is the exponent of the first digit. Negative exponents get their '-' from
        // to_string.
        if (sign == ExponentSign::always && kk - 1 >= 0) out.push_back('+');
        out += std::to_string(kk - 1);
    }
}

}  // namespace

// Doubles stay plain up to 16 integer digits and floats up to 13. Floats also stay plain one
// decade further down.
void append_json_f64(std::string& out, double v) { append_float(out, v, 16, -5, ExponentSign::always); }
void append_json_f32(std::string& out, float v) { append_float(out, v, 13, -6, ExponentSign::always); }

std::string format_json_f64(double v) {
    std::string s;
    append_json_f64(s, v);
    return s;
}

std::string format_json_f32(float v) {
    std::string s;
    append_json_f32(s, v);
    return s;
}

// Uses the same limits as append_json_f64 but writes no '+' in the exponent.
std::string format_message_f64(double v) {
    std::string s;
    append_float(s, v, 16, -5, ExponentSign::minus_only);
    return s;
}

// The reader's numbers.

JsonNumber JsonNumber::from_u64(std::uint64_t v) {
    JsonNumber n;
    n.kind = Kind::Unsigned;
    n.u = v;
    // f mirrors the integer but may be rounded for values above 2^53.
    n.f = static_cast<double>(v);
    return n;
}

JsonNumber JsonNumber::from_i64(std::int64_t v) {
    // Non-negative inputs become Unsigned, so Negative only ever holds values below zero.
    // operator== relies on this, because it compares kinds first.
    if (v >= 0) return from_u64(static_cast<std::uint64_t>(v));
    JsonNumber n;
    n.kind = Kind::Negative;
    n.i = v;
    n.f = static_cast<double>(v);
    return n;
}

JsonNumber JsonNumber::from_f64(double v) {
    JsonNumber n;
    n.kind = Kind::Float;
    n.f = v;
    return n;
}

double JsonNumber::as_f64() const {
    switch (kind) {
        // Integer kinds convert from the exact integer field rather than returning the stored f.
        case Kind::Unsigned: return static_cast<double>(u);
        case Kind::Negative: return static_cast<double>(i);
        case Kind::Float: break;
    }
    return f;
}

std::string JsonNumber::describe() const {
    switch (kind) {
        case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
        case Kind::Negative: return "integer `" + std::to_string(i) + "`";
        case Kind::Float: break;
    }
    // Floats are shown in message form, so 1e16 is described as "floating point `1e16`".
    return "floating point `" + format_message_f64(f) + "`";
}

}  // namespace support
