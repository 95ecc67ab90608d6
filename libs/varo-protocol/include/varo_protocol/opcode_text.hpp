// The text form of an opcode in opcode tables: two upper-case hexadecimal
// bytes, low byte first, one space between ("1A 2B" is 0x2B1A).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace protocol {

// The opcode of a text in the "LL HH" form, or the message
// "opcode '<text>' fora do formato 'LL HH' em hexadecimal maiúsculo".
support::Result<std::uint16_t, std::string> parse_opcode_text(std::string_view text);

// "LL HH" for an opcode.
std::string opcode_text(std::uint16_t opcode);

}  // namespace protocol
