// The JSON reader's numbers: the number grammar read from text (RFC 8259,
// with the range rules of json_reader.hpp), and reading a number as each
// width and kind that the records ask for.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "json/json_reader.hpp"
#include "json_syntax.hpp"

namespace support {

using namespace json_syntax;

// Reads one number starting at pos_, which must hold '-' or a digit, and leaves pos_ just past it.
// Integers that fit stay exact, as Unsigned when non-negative or Negative otherwise; everything
// else becomes a double. Every result keeps the text it was read from in literal.
Result<JsonNumber, JsonError> JsonReader::parse_number_text() {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    // peek_byte yields 0 at the end of text. 0 fails is_digit and matches none of '.', 'e', 'E',
    // '+' or '-', so each loop and check below stops at the end without a bounds test of its own.
    auto peek_byte = [this]() -> int {
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
    };

    // A lone "-" ends here, reported as EOF at column 1.
    if (pos_ >= text_.size()) return err(error_here(kEofValue));
    const char first = text_[pos_++];
    std::uint64_t significand = 0;
    bool overflowed = false;      // more integer digits than a u64 holds
    bool nonzero = false;         // some mantissa digit is not 0
    // A leading 0 must stand alone: "01" and "-01" are refused at the second digit, while "0",
    // "0.5" and "0e5" go on.
    if (first == '0') {
        if (is_digit(peek_byte())) return err(peek_error(kInvalidNumber));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        nonzero = true;
        while (is_digit(peek_byte())) {
            std::uint64_t d = static_cast<std::uint64_t>(peek_byte() - '0');
            // Tests significand * 10 + d > UINT64_MAX without overflowing. With significand
            // 1844674407370955161 and d = 5 the bound is 1844674407370955161, so
            // 18446744073709551615 still fits; with d = 6 the bound drops to 1844674407370955160
            // and overflow is flagged.
            if (!overflowed && significand > (UINT64_MAX - d) / 10) overflowed = true;
            // After overflow the digits are still consumed but the significand stays frozen; it is
            // then unused, because the double comes from from_chars on the whole literal.
            if (!overflowed) significand = significand * 10 + d;
            ++pos_;
        }
    } else {
        return err(error_here(kInvalidNumber));
    }

    // An integer part too long for u64 makes the number a double even without a fraction or
    // exponent, as with 18446744073709551616.
    bool is_float = overflowed;
    if (peek_byte() == '.') {
        ++pos_;
        std::size_t digits = 0;
        while (is_digit(peek_byte())) {
            if (peek_byte() != '0') nonzero = true;
            ++pos_;
            ++digits;
        }
        // At the end of text a missing fraction digit is an EOF error ("1." at column 2); any
        // other byte makes it an invalid number ("1.x" at column 3).
        if (digits == 0) return err(peek_error(pos_ < text_.size() ? kInvalidNumber : kEofValue));
        is_float = true;
    }
    if (peek_byte() == 'e' || peek_byte() == 'E') {
        ++pos_;
        bool positive_exp = true;
        if (peek_byte() == '+') {
            ++pos_;
        } else if (peek_byte() == '-') {
            positive_exp = false;
            ++pos_;
        }
        // At least one digit must follow the optional sign: "1e" and "1e+" end as EOF, and "1ex"
        // is an invalid number at the byte just consumed.
        if (pos_ >= text_.size()) return err(error_here(kEofValue));
        char c = text_[pos_++];
        if (!is_digit(c)) return err(error_here(kInvalidNumber));
        std::int64_t exp = c - '0';
        while (is_digit(peek_byte())) {
            int d = peek_byte() - '0';
            ++pos_;
            // exp is int64, so this sum cannot overflow. It trips on the tenth digit of
            // "1e999999999999", since 9999999999 > INT32_MAX, with pos_ then at 12.
            if (exp * 10 + d > INT32_MAX) {
                // Only a nonzero mantissa with a huge positive exponent is out of range. A huge
                // negative exponent, or an all-zero mantissa such as "0e999999999999", gives a
                // zero carrying the number's sign.
                if (nonzero && positive_exp) return err(error_here(kNumberOutOfRange));
                while (is_digit(peek_byte())) ++pos_;
                // The remaining exponent digits are consumed first, so pos_ and the literal cover
                // the whole number.
                JsonNumber n = JsonNumber::from_f64(negative ? -0.0 : 0.0);
                n.literal = std::string(text_.substr(start, pos_ - start));
                return n;
            }
            exp = exp * 10 + d;
        }
        is_float = true;
    }

    std::string_view literal = text_.substr(start, pos_ - start);
    JsonNumber n;
    if (!is_float) {
        // A non-negative integer reaching this point always fits, because u64 overflow has already
        // forced the float path.
        if (!negative) {
            n = JsonNumber::from_u64(significand);
        } else if (significand == 0) {
            n = JsonNumber::from_f64(-0.0);
        } else if (significand <= (std::uint64_t(1) << 63)) {
            n = JsonNumber::from_i64(static_cast<std::int64_t>(0 - significand));
        } else {
            is_float = true;
        }
    }
    if (is_float) {
        double value = 0;
        // from_chars reads the whole literal, sign included, so its result already carries the
        // number's sign.
        auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        // On result_out_of_range, from_chars leaves value untouched, so the code below works out
        // from the text whether the number overflowed or underflowed.
        if (res.ec == std::errc::result_out_of_range) {
            // Beyond the double range one way or the other: find the decimal
            // magnitude of the first significant digit.
            std::size_t i = negative ? 1 : 0;
            // int_digits counts integer digits from the first nonzero one. lead_zero_frac counts
            // the fraction zeros before the first nonzero digit and is used only when the integer
            // part is all zeros.
            long long int_digits = 0, lead_zero_frac = 0;
            bool seen = false;
            for (; i < literal.size() && is_digit(literal[i]); ++i) {
                if (literal[i] != '0') seen = true;
                if (seen) ++int_digits;
            }
            if (i < literal.size() && literal[i] == '.') {
                for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
                    if (seen) continue;
                    if (literal[i] != '0') seen = true;
                    else ++lead_zero_frac;
                }
            }
            long long exp = 0;
            if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
                ++i;
                bool neg_exp = literal[i] == '-';
                if (literal[i] == '+' || literal[i] == '-') ++i;
                // An exponent reaching this point is at most INT32_MAX, so this sum stays within
                // long long.
                for (; i < literal.size(); ++i) exp = exp * 10 + (literal[i] - '0');
                if (neg_exp) exp = -exp;
            }
            // Worked: "1e400" gives 0 + 400 = 400, which is out of range. "0.001e-400" gives -(2 +
            // 1) - 400 = -403, which becomes a signed zero. "1.8e308" gives 308, which is out of
            // range at column 7.
            long long magnitude = (int_digits > 0 ? int_digits - 1 : -(lead_zero_frac + 1)) + exp;
            if (magnitude > 0) return err(error_here(kNumberOutOfRange));
            value = negative ? -0.0 : 0.0;
        } else if (res.ec != std::errc() || std::isinf(value)) {
            return err(error_here(kNumberOutOfRange));
        }
        n = JsonNumber::from_f64(value);
    }
    // Integer kinds keep their exact source text here too.
    n.literal = std::string(literal);
    return n;
}

// Walks a number with the same grammar as parse_number_text but builds no value and checks no
// range, so "1e400" passes. Only a digit may start it; '-', any other byte, or the end of text is
// an invalid number. A missing fraction or exponent digit is also an invalid number, even at the
// end of text.
Result<void, JsonError> JsonReader::ignore_number_text() {
    auto peek_byte = [this]() -> int {
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
    };
    int c = peek_byte();
    if (pos_ < text_.size()) ++pos_;
    if (c == '0') {
        if (is_digit(peek_byte())) return err(peek_error(kInvalidNumber));
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek_byte())) ++pos_;
    } else {
        return err(error_here(kInvalidNumber));
    }
    if (peek_byte() == '.') {
        ++pos_;
        bool digit = false;
        while (is_digit(peek_byte())) {
            ++pos_;
            digit = true;
        }
        if (!digit) return err(peek_error(kInvalidNumber));
    }
    if (peek_byte() == 'e' || peek_byte() == 'E') {
        ++pos_;
        if (peek_byte() == '+' || peek_byte() == '-') ++pos_;
        int d = peek_byte();
        if (pos_ < text_.size()) ++pos_;
        if (!is_digit(d)) return err(error_here(kInvalidNumber));
        while (is_digit(peek_byte())) ++pos_;
    }
    return {};
}

// Gives the next value as a JsonNumber. Without text, the number comes from the value take_typed
// returns for JsonType::Number. With text, start_value supplies the value's first byte: only '-'
// or a digit leads to parse_number_text, and any other byte is a type error naming expected.
Result<JsonNumber, JsonError> JsonReader::read_number(std::string_view expected) {
    if (!reads_text()) {
        auto n = take_typed(JsonType::Number, expected);
        if (!n) return err(std::move(n.error()));
        return (*n)->number;
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    if (*start == '-' || is_digit(*start)) return parse_number_text();
    return err(text_invalid_type(expected));
}

// Accepts only Unsigned numbers up to max. A larger or a Negative number is an invalid value,
// while a Float is an invalid type even when integral. For u8, "256" and "-1" are invalid values,
// and "1.0", "1e2" and "-0" are invalid types.
Result<std::uint64_t, JsonError> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    switch (n->kind) {
        case JsonNumber::Kind::Unsigned:
            if (n->u <= max) return n->u;
            return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Negative: return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Float: break;
    }
    return err(error(json_invalid_type(n->describe(), expected)));
}

// Unsigned values are taken when max is not negative and they fit under it; Negative ones are
// taken within [min, max]. Floats are type errors. For i32, "2147483648" is an invalid value while
// "-2147483648" fits.
Result<std::int64_t, JsonError> JsonReader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    switch (n->kind) {
        case JsonNumber::Kind::Unsigned:
            // Testing max >= 0 first stops the cast to uint64 from turning a negative max into a
            // huge bound.
            if (max >= 0 && n->u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(n->u);
            return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Negative:
            if (n->i >= min && n->i <= max) return n->i;
            return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Float: break;
    }
    return err(error(json_invalid_type(n->describe(), expected)));
}

// read_signed has already held the value within INT32_MIN..INT32_MAX, so the narrowing cast keeps
// it unchanged.
Result<std::int32_t, JsonError> JsonReader::read_i32() {
    auto r = read_signed(INT32_MIN, INT32_MAX, "i32");
    if (!r) return err(std::move(r.error()));
    return static_cast<std::int32_t>(*r);
}

Result<std::int64_t, JsonError> JsonReader::read_i64() { return read_signed(INT64_MIN, INT64_MAX, "i64"); }

// Every number kind is accepted here; as_f64 supplies the double, so "1" and "-1" read as f64
// without a type error.
Result<double, JsonError> JsonReader::read_f64(std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    return n->as_f64();
}

Result<float, JsonError> JsonReader::read_f32(std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    return static_cast<float>(n->as_f64());
}

}  // namespace support
