/*
 * Parses an unsigned decimal string, with an optional leading '+', into a 64-bit value no larger
 * than a caller-given maximum. It also maps each parse error to a fixed message.
 */
#include "support/numbers.hpp"

namespace support {

const char* number_error_text(NumberError e) {
    switch (e) {
        case NumberError::Empty: return "cannot parse integer from empty string";
        case NumberError::InvalidDigit: return "invalid digit found in string";
        case NumberError::Overflow: return "number too large to fit in target type";
    }
    // Reached only for a value outside the three named enumerators.
    return "";
}

Result<std::uint64_t, NumberError> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) return err(NumberError::Empty);
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone "+" is reported as an invalid digit, not as empty input.
    if (digits.empty()) return err(NumberError::InvalidDigit);
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return err(NumberError::InvalidDigit);
        const auto d = static_cast<std::uint64_t>(c - '0');
        // value * 10 + d exceeds max exactly when value > (max - d) / 10. With max 255: value 25
        // and d 6 give 249 / 10 = 24, so it overflows, while d 5 gives 25 and 255 is accepted.
        if (!overflow && (value > (max - d) / 10)) overflow = true;
        // After an overflow the loop keeps checking characters, so a later non-digit still reports
        // InvalidDigit rather than Overflow.
        if (!overflow) value = value * 10 + d;
    }
    if (overflow) return err(NumberError::Overflow);
    return value;
}

}  // namespace support
