#include <gtest/gtest.h>

#include "support/utf8.hpp"

using namespace support;

TEST(Utf8, ValidityTable) {
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    const Case cases[] = {
        {"", true, "empty"},
        {"plain ascii", true, "ascii"},
        {"Templ\xC3\xA1rio", true, "two-byte"},
        {"\xE2\x82\xAC", true, "three-byte euro"},
        {"\xF0\x9F\x98\x80", true, "four-byte"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xC0\xAF", false, "overlong two-byte"},
        {"\xC1\xBF", false, "overlong C1"},
        {"\xE0\x80\xAF", false, "overlong three-byte"},
        {"\xF0\x80\x80\xAF", false, "overlong four-byte"},
        {"\xED\xA0\x80", false, "high surrogate"},
        {"\xED\xBF\xBF", false, "low surrogate"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "F5 lead"},
        {"\x80", false, "lone continuation"},
        {"\xC3", false, "cut two-byte"},
        {"\xE2\x82", false, "cut three-byte"},
        {"\xFF", false, "FF"},
        {std::string("a\0b", 3), true, "NUL is valid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
    }
}

TEST(Utf8, RepairReplacesMaximalSubparts) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"abc", "abc"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x82" "x", r + "x"},               // one replacement for a cut sequence
        {"\xF0\x9F\x98", r},                     // cut four-byte at the end
        {"\xC0\xAF", r + r},                     // C0 is never a lead: two replacements
        {"\xED\xA0\x80", r + r + r},             // surrogate: each byte apart
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"ok\xC3\xA9", "ok\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_repair(c.in), c.out);
    }
}

TEST(Utf8, NextAppendAndCount) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::size_t pos = 0;
    char32_t cp = 0;
    std::u32string got;
    while (pos < s.size()) {
        ASSERT_TRUE(utf8_next(s, pos, cp));
        got.push_back(cp);
    }
    EXPECT_EQ(got, U"a\u00E9\u20AC\U0001F600");
    std::string back;
    for (char32_t c : got) utf8_append(back, c);
    EXPECT_EQ(back, s);
    EXPECT_EQ(utf8_count(s), 4u);
}

TEST(Utf16, ConvertsBothWaysAndRepairs) {
    EXPECT_EQ(utf8_to_utf16(""), u"");
    EXPECT_EQ(utf8_to_utf16("a\xC3\xA7\xF0\x9F\x98\x80"), u"a\u00E7\U0001F600");
    EXPECT_EQ(utf8_to_utf16("x\xC3\x28"), u"x\uFFFD(");
    EXPECT_EQ(utf16_to_utf8(u"a\u00E7\U0001F600"), "a\xC3\xA7\xF0\x9F\x98\x80");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(utf16_to_utf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}
