#include <gtest/gtest.h>

#include "support/numbers.hpp"

using namespace support;

TEST(Numbers, ParseUnsignedTable) {
    struct Case {
        const char* text;
        std::uint64_t max;
        bool ok;
        std::uint64_t value;
        NumberError error;
    };
    const Case cases[] = {
        {"0", UINT64_MAX, true, 0, {}},
        {"+42", UINT64_MAX, true, 42, {}},
        {"0007", UINT64_MAX, true, 7, {}},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX, {}},
        {"18446744073709551616", UINT64_MAX, false, 0, NumberError::Overflow},
        {"99999999999999999999999", UINT64_MAX, false, 0, NumberError::Overflow},
        {"65535", 65535, true, 65535, {}},
        {"65536", 65535, false, 0, NumberError::Overflow},
        {"", UINT64_MAX, false, 0, NumberError::Empty},
        {"+", UINT64_MAX, false, 0, NumberError::InvalidDigit},
        {"-1", UINT64_MAX, false, 0, NumberError::InvalidDigit},
        {" 1", UINT64_MAX, false, 0, NumberError::InvalidDigit},
        {"1 ", UINT64_MAX, false, 0, NumberError::InvalidDigit},
        {"++1", UINT64_MAX, false, 0, NumberError::InvalidDigit},
        {"0x10", UINT64_MAX, false, 0, NumberError::InvalidDigit},
        {"1e3", UINT64_MAX, false, 0, NumberError::InvalidDigit},
    };
    for (const auto& c : cases) {
        auto r = parse_unsigned(c.text, c.max);
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.value(), c.value) << c.text;
        } else {
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    EXPECT_STREQ(number_error_text(NumberError::Overflow), "number too large to fit in target type");
}
