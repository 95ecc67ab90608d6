#include "varo_protocol/opcode_text.hpp"

namespace protocol {

namespace {

int upper_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int hex_byte(std::string_view two) {
    const int hi = upper_hex_digit(two[0]);
    const int lo = upper_hex_digit(two[1]);
    if (hi < 0 || lo < 0) return -1;
    return hi * 16 + lo;
}

}  // namespace

support::Result<std::uint16_t, std::string> parse_opcode_text(std::string_view text) {
    // Exactly two pieces of two bytes around one U+0020: "LL HH".
    if (text.size() == 5 && text[2] == ' ') {
        const int low = hex_byte(text.substr(0, 2));
        const int high = hex_byte(text.substr(3, 2));
        if (low >= 0 && high >= 0) return static_cast<std::uint16_t>(low + 256 * high);
    }
    return support::err("opcode '" + std::string(text) + "' fora do formato 'LL HH' em hexadecimal maiúsculo");
}

std::string opcode_text(std::uint16_t opcode) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const unsigned low = opcode & 0xFF;
    const unsigned high = opcode >> 8;
    return {digits[low >> 4], digits[low & 15], ' ', digits[high >> 4], digits[high & 15]};
}

}  // namespace protocol
