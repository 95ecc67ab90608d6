// Helpers shared by the decoder tests: hex vectors and error expectations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/hex.hpp"
#include "varo_protocol/decode_error.hpp"

namespace protocol::test {

// "01 0a FF" -> {0x01, 0x0A, 0xFF}; blanks between the digits are ignored.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\n') digits += c;
    auto bytes = support::hex_decode(digits);
    EXPECT_TRUE(bytes.ok()) << text;
    if (!bytes.ok()) return {};
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

inline void PrintTo(const DecodeError& e, std::ostream* os) { *os << describe(e); }

// Expects a field failure with this reason and offset; the size is checked too
// when given.
template <class R>
::testing::AssertionResult fails_with(const R& result, std::string_view why, std::size_t offset,
                                      std::size_t size = SIZE_MAX) {
    if (result.ok()) return ::testing::AssertionFailure() << "decoded, expected \"" << why << "\"";
    const DecodeError e{result.error()};
    const auto* f = e.field();
    if (!f) return ::testing::AssertionFailure() << "got " << describe(e);
    if (f->reason != why || f->offset != offset || (size != SIZE_MAX && f->size != size))
        return ::testing::AssertionFailure() << "got \"" << f->reason << "\" at " << f->offset << " of " << f->size
                                             << ", expected \"" << why << "\" at " << offset;
    return ::testing::AssertionSuccess();
}

}  // namespace protocol::test
