#include <gtest/gtest.h>

#include "support/unicode.hpp"

using namespace support;

TEST(Unicode, Properties) {
    EXPECT_TRUE(is_unicode_alphabetic(U'a'));
    EXPECT_TRUE(is_unicode_alphabetic(U'é'));
    EXPECT_TRUE(is_unicode_alphabetic(U'Ж'));
    EXPECT_TRUE(is_unicode_alphabetic(U'漢'));
    EXPECT_FALSE(is_unicode_alphabetic(U'.'));
    EXPECT_FALSE(is_unicode_alphabetic(U'_'));
    EXPECT_FALSE(is_unicode_alphabetic(U' '));
    EXPECT_TRUE(is_unicode_numeric(U'7'));
    EXPECT_TRUE(is_unicode_numeric(U'٣'));   // Arabic-Indic three (Nd)
    EXPECT_TRUE(is_unicode_numeric(U'Ⅻ'));   // Roman numeral (Nl)
    EXPECT_TRUE(is_unicode_numeric(U'½'));   // No
    EXPECT_FALSE(is_unicode_numeric(U'x'));
    for (char32_t c : {U'\t', U'\n', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028',
                       U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
    }
    EXPECT_FALSE(is_unicode_white_space(U'\uFEFF'));
    EXPECT_FALSE(is_unicode_white_space(U'\u200B'));
}

TEST(Unicode, TrimAndLower) {
    struct Case {
        std::string in, trimmed, lower;
    };
    const Case cases[] = {
        {"  Raflésia ", "Raflésia", "  raflésia "},
        {"\u3000\u00A0ÁGUA\u2003", "ÁGUA", "\u3000\u00A0água\u2003"},
        {"\uFEFFx", "\uFEFFx", "\uFEFFx"},
        {"   ", "", "   "},
        {"", "", ""},
        {"İ", "İ", "i\u0307"},
        {"ΟΔΟΣ", "ΟΔΟΣ", "οδος"},
        {"ΣΑ", "ΣΑ", "σα"},
        {"ЖУК", "ЖУК", "жук"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_unicode_white_space(c.in), c.trimmed) << c.in;
        EXPECT_EQ(unicode_lower(c.in), c.lower) << c.in;
    }
}
