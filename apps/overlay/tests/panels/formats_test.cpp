/*
 * Pins the number formatting helpers used by the panels to a table of inputs and outputs. Metres,
 * compact counts, thousands, meter amounts and distances are written with a decimal comma and a
 * dot between thousands, and localise_number swaps those marks for English and for no other
 * language. The cases mark each boundary where a format changes unit or precision and the rounding
 * rule used. They also show that infinite, NaN and huge values still produce text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panels/formats.hpp"

namespace overlay {
namespace {

TEST(PanelFormats, TheTableOfExamples) {
    EXPECT_EQ(format_metres(3.46f), "3,5 m");
    EXPECT_EQ(format_metres(9.96f), "10,0 m");  // the branch looks at the value before rounding
    EXPECT_EQ(format_metres(10.0f), "10 m");
    EXPECT_EQ(format_metres(12.5f), "12 m");    // an exact half goes to the even neighbour
    EXPECT_EQ(format_metres(13.5f), "14 m");
    // 0.25 is exactly halfway, so it goes to the even neighbour 0,2.
    EXPECT_EQ(format_metres(0.25f), "0,2 m");
    EXPECT_EQ(format_compact(999), "999");
    EXPECT_EQ(format_compact(1099), "1,0K");    // tenths truncated
    EXPECT_EQ(format_compact(12'345), "12,3K");
    EXPECT_EQ(format_compact(999'999), "999,9K");
    EXPECT_EQ(format_compact(25'750'000), "25,7M");
    // UINT64_MAX / 1e6 is 18446744073709.55…, truncated to ,5: the M form has no upper limit.
    EXPECT_EQ(format_compact(UINT64_MAX), "18446744073709,5M");
    EXPECT_EQ(format_thousands(0), "0");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_thousands(1000), "1.000");
    EXPECT_EQ(format_thousands(1'234'567), "1.234.567");
    EXPECT_EQ(format_meter_amount(999.4), "999");
    EXPECT_EQ(format_meter_amount(999.6), "1000");
    EXPECT_EQ(format_meter_amount(12'345.6), "12,3k");
    // 999,999.96 rounds to 1000,0k instead of moving to M, so the unit depends on the value before
    // rounding.
    EXPECT_EQ(format_meter_amount(999'999.96), "1000,0k");
    EXPECT_EQ(format_meter_amount(1'234'567), "1,23M");
    // 0.5 and 2.5 go to the even neighbour, as in format_metres.
    EXPECT_EQ(format_meter_amount(0.5), "0");
    EXPECT_EQ(format_meter_amount(2.5), "2");
    EXPECT_EQ(format_distance(440.0f), "440 m");
    // 999.6 rounds to 1000 but is below 1000, so it stays in metres; 1250 is 1.25 km and goes to
    // the even 1,2.
    EXPECT_EQ(format_distance(999.6f), "1000 m");
    EXPECT_EQ(format_distance(1000.0f), "1,0 km");
    EXPECT_EQ(format_distance(1250.0f), "1,2 km");
    EXPECT_EQ(format_distance(1760.0f), "1,8 km");
    EXPECT_EQ(format_distance(7040.0f), "7,0 km");
}

TEST(PanelFormats, HugeAndNonFiniteInputsStayText) {
    const float inf = std::numeric_limits<float>::infinity();
    // An undefined value prints a dash and keeps its unit.
    EXPECT_EQ(format_metres(std::nanf("")), "— m");
    EXPECT_EQ(format_distance(inf), "— km");
    EXPECT_EQ(format_meter_amount(std::numeric_limits<double>::infinity()), "—M");
    // Only the leading digits are checked; the value is far past any integer type yet is still
    // formatted.
    EXPECT_EQ(format_meter_amount(1e300).substr(0, 4), "1000");
    EXPECT_EQ(format_metres(3e38f).size(), 41u);  // every digit of the value, no conversion to an integer
}

TEST(PanelFormats, LocaliseSwapsOnlyForEnglish) {
    // English swaps comma and dot in both directions within one string; Spanish and Portuguese
    // leave the text as it is.
    EXPECT_EQ(localise_number(model::lang_en, "1.234.567"), "1,234,567");
    EXPECT_EQ(localise_number(model::lang_en, "12,3K"), "12.3K");
    EXPECT_EQ(localise_number(model::lang_en, "12,3k/s · 1,23M"), "12.3k/s · 1.23M");
    EXPECT_EQ(localise_number(model::lang_es, "3,5 m"), "3,5 m");
    EXPECT_EQ(localise_number(model::lang_pt_br, "3,5 m"), "3,5 m");
}

}  // namespace
}  // namespace overlay
