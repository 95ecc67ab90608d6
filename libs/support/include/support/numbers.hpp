// Parsing of unsigned decimal numbers in the "[+]digits" form, without the
// leniencies of strtoull (no sign other than one leading '+', no spaces, no
// wrap-around).
#pragma once

#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace support {

enum class NumberError {
    Empty,        // "cannot parse integer from empty string"
    InvalidDigit, // "invalid digit found in string"
    Overflow,     // "number too large to fit in target type"
};

const char* number_error_text(NumberError e);

// Accepts an optional leading '+' followed by one or more ASCII digits whose
// value is at most `max`.
Result<std::uint64_t, NumberError> parse_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX);

}  // namespace support
