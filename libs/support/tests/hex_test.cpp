#include <gtest/gtest.h>

#include "support/hex.hpp"

using namespace support;

TEST(Hex, DecodesEitherCaseAndRoundTrips) {
    auto r = hex_decode("00ff7Fa0");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::string("\x00\xff\x7f\xa0", 4));
    EXPECT_EQ(hex_encode(*r), "00ff7fa0");
    auto empty = hex_decode("");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->size(), 0u);
}

TEST(Hex, Errors) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"abc", "Odd number of digits"},
        {"0g", "Invalid character 'g' at position 1"},
        {" 00", "Invalid character ' ' at position 0"},
        {"0x00", "Invalid character 'x' at position 1"},
        // A character error is found before an odd length.
        {"abz", "Invalid character 'z' at position 2"},
        // A non-ASCII byte is shown as the code point of the same value.
        {"00\xC3\xA9", "Invalid character '\xC3\x83' at position 2"},
    };
    for (const auto& c : cases) {
        auto r = hex_decode(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().display(), c.message) << c.text;
    }
}
