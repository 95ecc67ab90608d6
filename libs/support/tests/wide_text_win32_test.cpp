#include <gtest/gtest.h>

#include "support/wide_text.hpp"

TEST(WideText, RoundTripsAndReplacesWhatUtf16CannotHold) {
    const std::string text = "Ação \xF0\x9F\x90\x89 Varo2.exe";  // a pair of surrogates in UTF-16
    const std::wstring wide = support::widen(text);
    EXPECT_EQ(wide, L"A\u00e7\u00e3o \xD83D\xDC09 Varo2.exe");
    EXPECT_EQ(support::narrow(wide), text);
    EXPECT_EQ(support::widen(""), L"");
    EXPECT_EQ(support::widen("a\xFF"), L"a\uFFFD");
    EXPECT_EQ(support::narrow(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}
