#include "support/hex.hpp"

#include "support/utf8.hpp"

namespace support {

namespace {

int digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HexError::display() const {
    if (kind == Kind::OddLength) return "Odd number of digits";
    std::string c;
    utf8_append(c, character);
    return "Invalid character '" + c + "' at position " + std::to_string(position);
}

Result<std::string, HexError> hex_decode(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (digit_value(c) < 0) return err(HexError{HexError::Kind::InvalidCharacter, char32_t(c), i});
    }
    if (text.size() % 2 != 0) return err(HexError{HexError::Kind::OddLength, 0, 0});
    std::string out(text.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(digit_value(static_cast<unsigned char>(text[2 * i])) * 16 +
                                   digit_value(static_cast<unsigned char>(text[2 * i + 1])));
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace support
