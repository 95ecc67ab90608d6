// Writer and number-format tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "json/json_number.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"

using namespace support;

// Each case checks both the exact text and that the text parses back to the same double. Fixed
// notation holds up to 1e15 ("1000000000000000.0") and switches to an exponent from 1e16. Small
// values stay fixed down to 1e-5 and switch at 1e-6. The shortest round-tripping digits are kept,
// so 0.1234567890123456789 prints as 0.12345678901234568 and 2^53+1 prints as 2^53.
TEST(JsonNumber, F64Table) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {1500.0, "1500.0"},
        {1000000.0, "1000000.0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {1.5e16, "1.5e+16"},
        {1e-5, "0.00001"},
        {0.00001234, "0.00001234"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e21, "1e+21"},
        {1e22, "1e+22"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {0.1234567890123456789, "0.12345678901234568"},
        {100.0, "100.0"},
        {12345.678, "12345.678"},
        {1e100, "1e+100"},
        {-1.5, "-1.5"},
        {9007199254740993.0, "9007199254740992.0"},
        {4294967295.0, "4294967295.0"},
        {3.0000000000000004, "3.0000000000000004"},
        {-1500.0, "-1500.0"},
        {-0.0, "-0.0"},
        {-1e-7, "-1e-7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_json_f64(c.value), c.text);
        // The text reads back to the same value.
        EXPECT_EQ(std::strtod(std::string(c.text).c_str(), nullptr), c.value) << c.text;
    }
    // Non-finite values get these texts from the formatter, but JsonWriter writes null for them
    // instead, as the compact and pretty layouts show.
    EXPECT_EQ(format_json_f64(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_json_f64(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(format_json_f64(std::nan("")), "NaN");
}

// The float cutoffs differ from the double ones: fixed notation up to 1e12f and an exponent from
// 1e13f; small values are fixed at 1e-6f and use an exponent from 1e-7f. The digits are the
// shortest for a float, so 0.1f gives "0.1", not the longer double expansion.
TEST(JsonNumber, F32Table) {
    struct Case {
        float value;
        std::string_view text;
    };
    const Case cases[] = {
        {0.0f, "0.0"},
        {1.0f, "1.0"},
        {1500.0f, "1500.0"},
        {0.1f, "0.1"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1.5e13f, "1.5e+13"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {1.2e-7f, "1.2e-7"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {16777216.0f, "16777216.0"},
        {0.3f, "0.3"},
        {440.0f, "440.0"},
        {40.0f, "40.0"},
        {123456.7f, "123456.7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_json_f32(c.value), c.text);
        // strtof is used, not strtod, so the check is that the text round-trips at float
        // precision.
        EXPECT_EQ(std::strtof(std::string(c.text).c_str(), nullptr), c.value) << c.text;
    }
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string_view("x\x01\x1f\x7f\b\f\n\r\t/", 10), "\"x\\u0001\\u001f\x7f\\b\\f\\n\\r\\t/\""},
        {std::string_view("\0", 1), "\"\\u0000\""},
        {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8 become U+FFFD, one per maximal invalid subsequence.
        {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
        {"\xe6\x97", "\"\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        // A fresh string per case, because append_json_string appends rather than overwrites.
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// Compact output has no whitespace at all. member(k, v) writes a key and a string value in one
// call. Each call returns the writer so calls can chain. NaN and infinity, whether f64 or f32,
// become null.
TEST(JsonWriter, CompactLayout) {
    JsonWriter w;
    w.begin_object();
    w.member("evento", "painel");
    w.key("ligado").boolean(true);
    w.key("n").null();
    w.key("list").begin_array().u64(1).i64(-2).f64(1.5).f32(440.0f).end_array();
    w.key("empty").begin_object().end_object();
    w.key("none").begin_array().end_array();
    w.key("nan").f64(std::nan(""));
    w.key("inf").f32(std::numeric_limits<float>::infinity());
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\"evento\":\"painel\",\"ligado\":true,\"n\":null,\"list\":[1,-2,1.5,440.0],"
              "\"empty\":{},\"none\":[],\"nan\":null,\"inf\":null}");
}

// Pretty output indents two spaces per level and puts ": " after keys. Commas end the line, and
// the closing bracket sits at the parent's indent. There is no trailing line feed.
TEST(JsonWriter, PrettyLayout) {
    // The layout of a panel positions file.
    JsonWriter w(JsonWriter::Style::Pretty);
    w.begin_object();
    w.key("paineis").begin_object();
    w.key("dps").begin_array().f32(40.0f).f32(440.0f).end_array();
    w.key("x").begin_array().f32(-1.5f).f32(std::nanf("")).end_array();
    w.end_object();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"paineis\": {\n"
              "    \"dps\": [\n"
              "      40.0,\n"
              "      440.0\n"
              "    ],\n"
              "    \"x\": [\n"
              "      -1.5,\n"
              "      null\n"
              "    ]\n"
              "  }\n"
              "}");

    // Empty containers stay on one line as {} and [] even in pretty style.
    JsonWriter empty(JsonWriter::Style::Pretty);
    empty.begin_object().key("paineis").begin_object().end_object().key("list").begin_array().end_array().end_object();
    EXPECT_EQ(empty.text(), "{\n  \"paineis\": {},\n  \"list\": []\n}");

    // A top-level array holding containers indents them like values.
    JsonWriter top(JsonWriter::Style::Pretty);
    top.begin_array().begin_array().end_array().begin_object().key("a").u64(1).end_object().end_array();
    EXPECT_EQ(top.text(), "[\n  [],\n  {\n    \"a\": 1\n  }\n]");
}

// Each text is read, written in both styles, and read again. The second read must equal the first
// and finish must find nothing after the value. The cases cover the int64 minimum, the uint64
// maximum, -0.0 and a duplicate key.
TEST(JsonWriter, ValueRoundTrip) {
    const std::string_view texts[] = {
        "{\"a\":[1,2,{}],\"b\":{},\"c\":[],\"d\":{\"e\":null}}",
        "[{\"a\":1.5e+300,\"b\":-0.0,\"c\":\"x\\u0001\\\"\",\"d\":-9223372036854775808,\"e\":18446744073709551615}]",
        "{\"k\":\"dup\",\"k\":2}",
        "[true,false,null,\"\xc3\xa9\",0.1,1e-7,123456789012345680000.0]",
    };
    for (std::string_view text : texts) {
        JsonReader in(text);
        auto v = in.read_value();
        ASSERT_TRUE(v) << v.error().display();
        for (auto style : {JsonWriter::Style::Compact, JsonWriter::Style::Pretty}) {
            std::string written = to_json(*v, style);
            JsonReader again(written);
            auto v2 = again.read_value();
            ASSERT_TRUE(v2) << written;
            EXPECT_TRUE(*v2 == *v) << written;
            EXPECT_TRUE(again.finish());
        }
    }
    JsonReader in(texts[1]);
    auto v = in.read_value();
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_EQ(to_json(*v),
              "[{\"a\":1.5e+300,\"b\":-0.0,\"c\":\"x\\u0001\\\"\",\"d\":-9223372036854775808,\"e\":18446744073709551615}]");
}
