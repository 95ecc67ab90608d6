// Helpers shared by the decoder tests: hex vectors and error expectations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varo_protocol/decode_error.hpp"

namespace protocol::test {

// "01 0a FF" -> {0x01, 0x0A, 0xFF}; blanks are ignored.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    EXPECT_LT(hi, 0) << "odd number of hex digits in " << text;
    return out;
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
