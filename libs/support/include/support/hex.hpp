// Hexadecimal text <-> bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {

struct HexError {
    enum class Kind {
        InvalidCharacter,  // "Invalid character 'c' at position N"
        OddLength,         // "Odd number of digits"
    };
    Kind kind = Kind::OddLength;
    char32_t character = 0;  // the offending byte, shown as the code point of the same value
    std::size_t position = 0;

    std::string display() const;
};

// Decodes pairs of hexadecimal digits (either case) into bytes. Nothing but
// digits is accepted: no white space, no "0x" prefix.
Result<std::string, HexError> hex_decode(std::string_view text);

// Lower-case hexadecimal form of `bytes`.
std::string hex_encode(std::string_view bytes);

}  // namespace support
