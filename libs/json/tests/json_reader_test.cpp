// Reader tables: texts, and the exact error each gives (message with its
// position), or "" when the text is accepted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "json/json_reader.hpp"

using namespace support;

namespace {

// One row of a text table: the input and the full displayed error, message and position together.
struct TextCase {
    std::string_view text;
    std::string_view error;  // "" = accepted
};

// Reads any one value; only whitespace may follow.
std::string read_any(std::string_view text) {
    // read_value reads the first value; finish then refuses anything but whitespace after it,
    // which gives the trailing characters rows.
    JsonReader in(text);
    auto v = in.read_value();
    // display() is the message followed by " at line L column C", the form every table row
    // compares against.
    if (!v) return v.error().display();
    auto end = in.finish();
    return end ? "" : end.error().display();
}

// What next_key or next_element gave: "more", "end", or the error's text.
std::string next_of(const Result<bool, JsonError>& more) {
    // An error is turned into its display text, so an ASSERT_EQ against "more" or "end" prints the
    // message when a step fails.
    if (!more) return more.error().display();
    return *more ? "more" : "end";
}

}  // namespace

TEST(JsonReader, SyntaxTable) {
    const TextCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" ", "EOF while parsing a value at line 1 column 1"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"n", "EOF while parsing a value at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"nx", "expected ident at line 1 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"true x", "trailing characters at line 1 column 6"},
        {"falsy", "expected ident at line 1 column 5"},
        {"x", "expected value at line 1 column 1"},
        {"\357\273\277{}", "expected value at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\", "EOF while parsing a string at line 1 column 3"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"a\\u12\"", "EOF while parsing a string at line 1 column 7"},
        {"\"a\\u12g4\"", "invalid escape at line 1 column 7"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\x\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud83d\\ude00\"", ""},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\001\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\177\"", ""},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1}", "expected `,` or `]` at line 1 column 3"},
        {"]", "expected value at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"[,]", "expected value at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1E5", ""},
        {"-0", ""},
        {"0.5", ""},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1e-400", ""},
        {"1e999999999999", "number out of range at line 1 column 12"},
        {"0e999999999999", ""},
        {"123456789012345678901234567890", ""},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"[]]", "trailing characters at line 1 column 3"},
        {"  {\"a\":[1,2,{\"b\":null}]}  ", ""},
        {"\"\303\277\"", ""},
        {"\"\303\203\302\251\"", ""},
        {"\303\277", "expected value at line 1 column 1"},
        {"[\n1,\n2,\n]", "trailing comma at line 4 column 1"},
        {"{\n  \"a\": 1,\n  \"b\": tru\n}", "expected ident at line 4 column 0"},
        {"\r\n[1,2", "EOF while parsing a list at line 2 column 4"},
        {"\"\\u0000\"", ""},
        {"\"\\/\"", ""},
        {"1.7976931348623157e308", ""},
        {"1.8e308", "number out of range at line 1 column 7"},
        {"4.9e-324", ""},
        {"2e-324", ""},
        {"-9223372036854775808", ""},
        {"-9223372036854775809", ""},
        {"18446744073709551615", ""},
        {"18446744073709551616", ""},
    };
    // Each row runs on a fresh reader, and the text is printed so a failing row can be found.
    for (const auto& c : cases) {
        // The whole display string is compared, so both the message and the position must match.
        EXPECT_EQ(read_any(c.text), c.error) << "text: " << c.text;
    }
}

// At most 127 nested containers are accepted. The error on nested(128) sits at column 128, on the
// bracket that would open the 128th level.
TEST(JsonReader, NestingLimitIs128Levels) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(read_any(nested(127)), "");
    EXPECT_EQ(read_any(nested(128)), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    // Each prefix is 5 bytes. With 128 of them, the 128th '{' sits at 127 * 5 + 1 = 636, the
    // column the error reports.
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    // 127 nested objects are accepted, matching the array case, finish included.
    EXPECT_EQ(read_any(objects + "1" + std::string(127, '}')), "");
    EXPECT_EQ(read_any("{\"a\":" + objects + "1" + std::string(128, '}')), "recursion limit exceeded at line 1 column 636");
}

// read_value is called without finish, so anything after the first value stays unread: "{\"a\":1}
// x" succeeds. Errors inside the first value are the same as in SyntaxTable.
TEST(JsonReader, FirstValueLeavesTheRestUnread) {
    const TextCase cases[] = {
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"\"a\001\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"{\"a\":1} x", ""},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
    };
    for (const auto& c : cases) {
        JsonReader in(c.text);
        auto v = in.read_value();
        // A successful read maps to "", so each row compares one string either way.
        EXPECT_EQ(v ? std::string() : v.error().display(), c.error) << "text: " << c.text;
    }
}

// Every scalar reader meets the same inputs. Integers outside a type's range give invalid value.
// Any number read as a double gives invalid type: floating point, even for "1.0" or "1e2"; this
// covers fractions, exponents, "-0" and integers beyond u64. Non-numbers give invalid type with
// their description. Type errors on scalars point just past the value, those on arrays and maps at
// column 0.
TEST(JsonReader, ScalarTable) {
    struct Case {
        std::string_view type;
        std::string_view text;
        std::string_view error;
    };
    // Worked rows: "18446744073709551616" is one past UINT64_MAX, so it becomes the double
    // 1.8446744073709552e19, and every integer type refuses it by type, not by range.
    // "-2147483648" is Negative, so each unsigned type refuses it as a value, while i32 accepts
    // it.
    const Case cases[] = {
        {"u8", "0", ""},
        {"u8", "255", ""},
        {"u8", "256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
        {"u8", "65535", "invalid value: integer `65535`, expected u8 at line 1 column 5"},
        {"u8", "65536", "invalid value: integer `65536`, expected u8 at line 1 column 5"},
        {"u8", "4294967295", "invalid value: integer `4294967295`, expected u8 at line 1 column 10"},
        {"u8", "4294967296", "invalid value: integer `4294967296`, expected u8 at line 1 column 10"},
        {"u8", "18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8 at line 1 column 20"},
        {"u8", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u8 at line 1 column 20"},
        {"u8", "-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
        {"u8", "-0", "invalid type: floating point `-0.0`, expected u8 at line 1 column 2"},
        {"u8", "1.0", "invalid type: floating point `1.0`, expected u8 at line 1 column 3"},
        {"u8", "80.0", "invalid type: floating point `80.0`, expected u8 at line 1 column 4"},
        {"u8", "1e2", "invalid type: floating point `100.0`, expected u8 at line 1 column 3"},
        {"u8", "-2147483648", "invalid value: integer `-2147483648`, expected u8 at line 1 column 11"},
        {"u8", "-2147483649", "invalid value: integer `-2147483649`, expected u8 at line 1 column 11"},
        {"u8", "2147483647", "invalid value: integer `2147483647`, expected u8 at line 1 column 10"},
        {"u8", "2147483648", "invalid value: integer `2147483648`, expected u8 at line 1 column 10"},
        {"u8", "null", "invalid type: null, expected u8 at line 1 column 4"},
        {"u8", "true", "invalid type: boolean `true`, expected u8 at line 1 column 4"},
        {"u8", "false", "invalid type: boolean `false`, expected u8 at line 1 column 5"},
        {"u8", "\"80\"", "invalid type: string \"80\", expected u8 at line 1 column 4"},
        {"u8", "\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected u8 at line 1 column 8"},
        {"u8", "[1]", "invalid type: sequence, expected u8 at line 1 column 0"},
        {"u8", "{}", "invalid type: map, expected u8 at line 1 column 0"},
        {"u8", "x", "expected value at line 1 column 1"},
        {"u8", "", "EOF while parsing a value at line 1 column 0"},
        {"u8", " 5 ", ""},
        {"u8", "5 x", "trailing characters at line 1 column 3"},
        {"u8", "nul", "EOF while parsing a value at line 1 column 3"},
        {"u8", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"u8", "-x", "invalid number at line 1 column 2"},
        {"u16", "0", ""},
        {"u16", "255", ""},
        {"u16", "256", ""},
        {"u16", "65535", ""},
        {"u16", "65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
        {"u16", "4294967295", "invalid value: integer `4294967295`, expected u16 at line 1 column 10"},
        {"u16", "4294967296", "invalid value: integer `4294967296`, expected u16 at line 1 column 10"},
        {"u16", "18446744073709551615", "invalid value: integer `18446744073709551615`, expected u16 at line 1 column 20"},
        {"u16", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u16 at line 1 column 20"},
        {"u16", "-1", "invalid value: integer `-1`, expected u16 at line 1 column 2"},
        {"u16", "-0", "invalid type: floating point `-0.0`, expected u16 at line 1 column 2"},
        {"u16", "1.0", "invalid type: floating point `1.0`, expected u16 at line 1 column 3"},
        {"u16", "80.0", "invalid type: floating point `80.0`, expected u16 at line 1 column 4"},
        {"u16", "1e2", "invalid type: floating point `100.0`, expected u16 at line 1 column 3"},
        {"u16", "-2147483648", "invalid value: integer `-2147483648`, expected u16 at line 1 column 11"},
        {"u16", "-2147483649", "invalid value: integer `-2147483649`, expected u16 at line 1 column 11"},
        {"u16", "2147483647", "invalid value: integer `2147483647`, expected u16 at line 1 column 10"},
        {"u16", "2147483648", "invalid value: integer `2147483648`, expected u16 at line 1 column 10"},
        {"u16", "null", "invalid type: null, expected u16 at line 1 column 4"},
        {"u16", "true", "invalid type: boolean `true`, expected u16 at line 1 column 4"},
        {"u16", "false", "invalid type: boolean `false`, expected u16 at line 1 column 5"},
        {"u16", "\"80\"", "invalid type: string \"80\", expected u16 at line 1 column 4"},
        {"u16", "\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected u16 at line 1 column 8"},
        {"u16", "[1]", "invalid type: sequence, expected u16 at line 1 column 0"},
        {"u16", "{}", "invalid type: map, expected u16 at line 1 column 0"},
        {"u16", "x", "expected value at line 1 column 1"},
        {"u16", "", "EOF while parsing a value at line 1 column 0"},
        {"u16", " 5 ", ""},
        {"u16", "5 x", "trailing characters at line 1 column 3"},
        {"u16", "nul", "EOF while parsing a value at line 1 column 3"},
        {"u16", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"u16", "-x", "invalid number at line 1 column 2"},
        {"u32", "0", ""},
        {"u32", "255", ""},
        {"u32", "256", ""},
        {"u32", "65535", ""},
        {"u32", "65536", ""},
        {"u32", "4294967295", ""},
        {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"u32", "18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 20"},
        {"u32", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 20"},
        {"u32", "-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"u32", "-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
        {"u32", "1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
        {"u32", "80.0", "invalid type: floating point `80.0`, expected u32 at line 1 column 4"},
        {"u32", "1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
        {"u32", "-2147483648", "invalid value: integer `-2147483648`, expected u32 at line 1 column 11"},
        {"u32", "-2147483649", "invalid value: integer `-2147483649`, expected u32 at line 1 column 11"},
        {"u32", "2147483647", ""},
        {"u32", "2147483648", ""},
        {"u32", "null", "invalid type: null, expected u32 at line 1 column 4"},
        {"u32", "true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
        {"u32", "false", "invalid type: boolean `false`, expected u32 at line 1 column 5"},
        {"u32", "\"80\"", "invalid type: string \"80\", expected u32 at line 1 column 4"},
        {"u32", "\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected u32 at line 1 column 8"},
        {"u32", "[1]", "invalid type: sequence, expected u32 at line 1 column 0"},
        {"u32", "{}", "invalid type: map, expected u32 at line 1 column 0"},
        {"u32", "x", "expected value at line 1 column 1"},
        {"u32", "", "EOF while parsing a value at line 1 column 0"},
        {"u32", " 5 ", ""},
        {"u32", "5 x", "trailing characters at line 1 column 3"},
        {"u32", "nul", "EOF while parsing a value at line 1 column 3"},
        {"u32", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"u32", "-x", "invalid number at line 1 column 2"},
        {"u64", "0", ""},
        {"u64", "255", ""},
        {"u64", "256", ""},
        {"u64", "65535", ""},
        {"u64", "65536", ""},
        {"u64", "4294967295", ""},
        {"u64", "4294967296", ""},
        {"u64", "18446744073709551615", ""},
        {"u64", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
        {"u64", "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"u64", "-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
        {"u64", "1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
        {"u64", "80.0", "invalid type: floating point `80.0`, expected u64 at line 1 column 4"},
        {"u64", "1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
        {"u64", "-2147483648", "invalid value: integer `-2147483648`, expected u64 at line 1 column 11"},
        {"u64", "-2147483649", "invalid value: integer `-2147483649`, expected u64 at line 1 column 11"},
        {"u64", "2147483647", ""},
        {"u64", "2147483648", ""},
        {"u64", "null", "invalid type: null, expected u64 at line 1 column 4"},
        {"u64", "true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
        {"u64", "false", "invalid type: boolean `false`, expected u64 at line 1 column 5"},
        {"u64", "\"80\"", "invalid type: string \"80\", expected u64 at line 1 column 4"},
        {"u64", "\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected u64 at line 1 column 8"},
        {"u64", "[1]", "invalid type: sequence, expected u64 at line 1 column 0"},
        {"u64", "{}", "invalid type: map, expected u64 at line 1 column 0"},
        {"u64", "x", "expected value at line 1 column 1"},
        {"u64", "", "EOF while parsing a value at line 1 column 0"},
        {"u64", " 5 ", ""},
        {"u64", "5 x", "trailing characters at line 1 column 3"},
        {"u64", "nul", "EOF while parsing a value at line 1 column 3"},
        {"u64", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"u64", "-x", "invalid number at line 1 column 2"},
        {"i32", "0", ""},
        {"i32", "255", ""},
        {"i32", "256", ""},
        {"i32", "65535", ""},
        {"i32", "65536", ""},
        {"i32", "4294967295", "invalid value: integer `4294967295`, expected i32 at line 1 column 10"},
        {"i32", "4294967296", "invalid value: integer `4294967296`, expected i32 at line 1 column 10"},
        {"i32", "18446744073709551615", "invalid value: integer `18446744073709551615`, expected i32 at line 1 column 20"},
        {"i32", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i32 at line 1 column 20"},
        {"i32", "-1", ""},
        {"i32", "-0", "invalid type: floating point `-0.0`, expected i32 at line 1 column 2"},
        {"i32", "1.0", "invalid type: floating point `1.0`, expected i32 at line 1 column 3"},
        {"i32", "80.0", "invalid type: floating point `80.0`, expected i32 at line 1 column 4"},
        {"i32", "1e2", "invalid type: floating point `100.0`, expected i32 at line 1 column 3"},
        {"i32", "-2147483648", ""},
        {"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {"i32", "2147483647", ""},
        {"i32", "2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {"i32", "null", "invalid type: null, expected i32 at line 1 column 4"},
        {"i32", "true", "invalid type: boolean `true`, expected i32 at line 1 column 4"},
        {"i32", "false", "invalid type: boolean `false`, expected i32 at line 1 column 5"},
        {"i32", "\"80\"", "invalid type: string \"80\", expected i32 at line 1 column 4"},
        {"i32", "\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected i32 at line 1 column 8"},
        {"i32", "[1]", "invalid type: sequence, expected i32 at line 1 column 0"},
        {"i32", "{}", "invalid type: map, expected i32 at line 1 column 0"},
        {"i32", "x", "expected value at line 1 column 1"},
        {"i32", "", "EOF while parsing a value at line 1 column 0"},
        {"i32", " 5 ", ""},
        {"i32", "5 x", "trailing characters at line 1 column 3"},
        {"i32", "nul", "EOF while parsing a value at line 1 column 3"},
        {"i32", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"i32", "-x", "invalid number at line 1 column 2"},
        {"f64", "1", ""},
        {"f64", "-1", ""},
        {"f64", "1.5", ""},
        {"f64", "1e39", ""},
        {"f64", "1e400", "number out of range at line 1 column 5"},
        {"f64", "\"1\"", "invalid type: string \"1\", expected f64 at line 1 column 3"},
        {"f64", "null", "invalid type: null, expected f64 at line 1 column 4"},
        {"f64", "3.4028235e38", ""},
        {"f64", "0.1", ""},
        {"f32", "1", ""},
        {"f32", "-1", ""},
        {"f32", "1.5", ""},
        {"f32", "1e39", ""},
        {"f32", "1e400", "number out of range at line 1 column 5"},
        {"f32", "\"1\"", "invalid type: string \"1\", expected f32 at line 1 column 3"},
        {"f32", "null", "invalid type: null, expected f32 at line 1 column 4"},
        {"f32", "3.4028235e38", ""},
        {"f32", "0.1", ""},
    };
    // Each row reads one scalar and then calls finish, so " 5 " is accepted and "5 x" fails with
    // trailing characters.
    for (const auto& c : cases) {
        JsonReader in(c.text);
        // r starts out as success, since rows with "" expect it; keep stores only an error and
        // drops the value read.
        Result<void, JsonError> r;
        auto keep = [&](auto&& x) {
            if (!x) r = err(x.error());
        };
        // A type name matching none of these branches reads nothing, and only finish runs.
        if (c.type == "u8") keep(in.read_u8());
        else if (c.type == "u16") keep(in.read_u16());
        else if (c.type == "u32") keep(in.read_u32());
        else if (c.type == "u64") keep(in.read_u64());
        else if (c.type == "i32") keep(in.read_i32());
        else if (c.type == "f64") keep(in.read_f64());
        else if (c.type == "f32") keep(in.read_f32());
        // finish runs only after a successful read, so each row reports its first error.
        if (r) r = in.finish();
        EXPECT_EQ(r ? std::string() : r.error().display(), c.error) << c.type << " text: " << c.text;
    }
}

namespace {

// Like TextCase, plus the name of the read read_typed performs.
struct TypedCase {
    std::string_view type;
    std::string_view text;
    std::string_view error;
};

// The variant names read_unit_variant matches against, compared exactly as the "KR" row shows.
constexpr std::string_view kRegions[] = {"global", "kr", "tw"};

// Performs the read named by type, then finish; returns "" on success or the displayed error.
std::string read_typed(std::string_view type, std::string_view text) {
    JsonReader in(text);
    Result<void, JsonError> r;
    auto keep = [&](auto&& x) {
        if (!x) r = err(x.error());
    };
    if (type == "bool") {
        keep(in.read_bool());
    } else if (type == "string") {
        keep(in.read_string());
    } else if (type == "unit") {
        // read_null already returns Result<void, JsonError>, so it is assigned directly.
        r = in.read_null();
    } else if (type == "opt_u8") {
        // Reads an optional u8 the way read_record treats nullable fields: take_null consumes a
        // null and reports it, and read_u8 runs only when the value is not null.
        auto null = in.take_null();
        if (!null) r = err(null.error());
        else if (!*null) keep(in.read_u8());
    } else if (type == "region") {
        keep(in.read_unit_variant(kRegions));
    } else if (type == "vec_u32") {
        // Walks the array as read_array does. A false from next_element means the array is closed,
        // which is why finish then succeeds on "[1,2]".
        r = in.begin_array();
        // keep turns r into an error on a failed read_u32, which also ends the loop.
        while (r) {
            auto more = in.next_element();
            if (!more) {
                r = err(more.error());
                break;
            }
            if (!*more) break;
            keep(in.read_u32());
        }
    }
    if (r) r = in.finish();
    return r ? "" : r.error().display();
}

}  // namespace

// A boolean, string or unit read refuses every other kind with invalid type. A unit variant is
// either a string naming a variant or a one-key object mapping that name to null; anything else,
// including numbers and null, fails with expected value. Element errors in vec_u32 are located
// inside the array.
TEST(JsonReader, TypedTable) {
    // Worked rows: "\"KR\"" is refused because names compare exactly. The escaped spelling of
    // global is accepted, so names are compared after unescaping. "{\"kr\":null,\"tw\":null}"
    // fails at column 10, just after the first null.
    const TypedCase cases[] = {
        {"bool", "true", ""},
        {"bool", "false", ""},
        {"bool", "null", "invalid type: null, expected a boolean at line 1 column 4"},
        {"bool", "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {"bool", "\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
        {"bool", "[]", "invalid type: sequence, expected a boolean at line 1 column 0"},
        {"bool", "{}", "invalid type: map, expected a boolean at line 1 column 0"},
        {"bool", "tx", "expected ident at line 1 column 2"},
        {"string", "\"x\"", ""},
        {"string", "null", "invalid type: null, expected a string at line 1 column 4"},
        {"string", "1", "invalid type: integer `1`, expected a string at line 1 column 1"},
        {"string", "1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
        {"string", "-2", "invalid type: integer `-2`, expected a string at line 1 column 2"},
        {"string", "true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
        {"string", "[]", "invalid type: sequence, expected a string at line 1 column 0"},
        {"string", "{}", "invalid type: map, expected a string at line 1 column 0"},
        {"string", "\"\\u00e9\\t\\\"\\\\\\u0001\\u007f\\u00a0\303\251\\u0301\"", ""},
        {"string", "x", "expected value at line 1 column 1"},
        {"string", "", "EOF while parsing a value at line 1 column 0"},
        {"string", "\"x", "EOF while parsing a string at line 1 column 2"},
        {"string", "[\"x\"]", "invalid type: sequence, expected a string at line 1 column 0"},
        {"unit", "null", ""},
        {"unit", "nul", "EOF while parsing a value at line 1 column 3"},
        {"unit", "1", "invalid type: integer `1`, expected unit at line 1 column 1"},
        {"unit", "{}", "invalid type: map, expected unit at line 1 column 0"},
        {"unit", "[]", "invalid type: sequence, expected unit at line 1 column 0"},
        {"opt_u8", "null", ""},
        {"opt_u8", "5", ""},
        {"opt_u8", "300", "invalid value: integer `300`, expected u8 at line 1 column 3"},
        {"opt_u8", "nul", "EOF while parsing a value at line 1 column 3"},
        {"opt_u8", "", "EOF while parsing a value at line 1 column 0"},
        {"opt_u8", "\"x\"", "invalid type: string \"x\", expected u8 at line 1 column 3"},
        {"region", "\"global\"", ""},
        {"region", "\"kr\"", ""},
        {"region", "\"KR\"", "unknown variant `KR`, expected one of `global`, `kr`, `tw` at line 1 column 4"},
        {"region", "\"x\"", "unknown variant `x`, expected one of `global`, `kr`, `tw` at line 1 column 3"},
        {"region", "5", "expected value at line 1 column 1"},
        {"region", "null", "expected value at line 1 column 1"},
        {"region", "{\"kr\":null}", ""},
        {"region", "{\"kr\":1}", "invalid type: integer `1`, expected unit at line 1 column 7"},
        {"region", "{\"x\":null}", "unknown variant `x`, expected one of `global`, `kr`, `tw` at line 1 column 4"},
        {"region", "{\"kr\":null,\"tw\":null}", "expected value at line 1 column 10"},
        {"region", "{\"kr\":null", "EOF while parsing an object at line 1 column 10"},
        {"region", "{}", "expected value at line 1 column 2"},
        {"region", "{5:null}", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
        {"region", "[]", "expected value at line 1 column 1"},
        {"region", "\"gl\\u006fbal\"", ""},
        {"region", "{\"kr\" null}", "expected `:` at line 1 column 7"},
        {"region", "", "EOF while parsing a value at line 1 column 0"},
        {"vec_u32", "[]", ""},
        {"vec_u32", "[1,2]", ""},
        {"vec_u32", "[1,2,]", "trailing comma at line 1 column 6"},
        {"vec_u32", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"vec_u32", "[1,\"x\"]", "invalid type: string \"x\", expected u32 at line 1 column 6"},
        {"vec_u32", "{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"vec_u32", "null", "invalid type: null, expected a sequence at line 1 column 4"},
        {"vec_u32", "[1,-1]", "invalid value: integer `-1`, expected u32 at line 1 column 5"},
        {"vec_u32", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"vec_u32", "5", "invalid type: integer `5`, expected a sequence at line 1 column 1"},
    };
    // The row's type and text are printed with any mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(read_typed(c.type, c.text), c.error) << c.type << " text: " << c.text;
    }
}

TEST(JsonReader, StringsAreUnescaped) {
    JsonReader in(R"("\u00e9\t\"\\\/\u0001\u007f\ud83d\ude00\b\f\n\r")");
    auto s = in.read_string();
    // ASSERT stops the test before *s is read on failure.
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "\xc3\xa9\t\"\\/\x01\x7f\xf0\x9f\x98\x80\b\f\n\r");
    // Bytes that are not UTF-8 inside a string.
    JsonReader bad("\"a\xff\" ");
    auto b = bad.read_string();
    ASSERT_FALSE(b);
    // The bad byte is at column 3, but the error is placed at column 4, on the closing quote.
    EXPECT_EQ(b.error().display(), "invalid unicode code point at line 1 column 4");
}

// Checks each number's kind, exact literal and double value. Worked rows: "-1e-400" underflows to
// -0.0 and stays Float, and "0e99999999999" keeps its full literal although its value is 0.
TEST(JsonReader, NumbersKeepTheirLiteralAndKind) {
    const struct {
        std::string_view text;
        JsonNumber::Kind kind;
        double value;
    } cases[] = {
        {"0", JsonNumber::Kind::Unsigned, 0},
        {"18446744073709551615", JsonNumber::Kind::Unsigned, 18446744073709551615.0},
        {"18446744073709551616", JsonNumber::Kind::Float, 18446744073709551616.0},
        {"-1", JsonNumber::Kind::Negative, -1},
        {"-9223372036854775808", JsonNumber::Kind::Negative, -9223372036854775808.0},
        {"-9223372036854775809", JsonNumber::Kind::Float, -9223372036854775809.0},
        {"-0", JsonNumber::Kind::Float, -0.0},
        {"1.25", JsonNumber::Kind::Float, 1.25},
        {"1E2", JsonNumber::Kind::Float, 100},
        {"2.5e-3", JsonNumber::Kind::Float, 0.0025},
        {"1e-400", JsonNumber::Kind::Float, 0},
        {"-1e-400", JsonNumber::Kind::Float, -0.0},
        {"0e99999999999", JsonNumber::Kind::Float, 0},
        {"0.1", JsonNumber::Kind::Float, 0.1},
        {"2.2250738585072011e-308", JsonNumber::Kind::Float, 2.2250738585072011e-308},
    };
    for (const auto& c : cases) {
        JsonReader in(c.text);
        auto n = in.read_number();
        // ASSERT prints the error text when a row fails to parse, and stops before n is
        // dereferenced.
        ASSERT_TRUE(n) << c.text << ": " << n.error().display();
        EXPECT_EQ(n->kind, c.kind) << c.text;
        // The literal must equal the input byte for byte, even for forms such as "1E2" that
        // printing the value would not reproduce.
        EXPECT_EQ(n->literal, c.text);
        EXPECT_EQ(n->as_f64(), c.value) << c.text;
        // -0.0 == 0.0, so EXPECT_EQ alone would pass with either sign; signbit tells them apart.
        EXPECT_EQ(std::signbit(n->as_f64()), std::signbit(c.value)) << c.text;
    }
}

TEST(JsonReader, Descriptions) {
    const struct {
        std::string_view text;
        std::string_view description;
    } cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"2", "integer `2`"},
        {"-2", "integer `-2`"},
        {"80.0", "floating point `80.0`"},
        {"1e300", "floating point `1e300`"},
        {"-0", "floating point `-0.0`"},
        {"18446744073709551616", "floating point `1.8446744073709552e19`"},
        {"[1]", "sequence"},
        {"{}", "map"},
        {R"("x")", "string \"x\""},
        {R"("a\"b\\c\n\t\r\u0000'")", R"(string "a\"b\\c\n\t\r\0'")"},
        {R"("\u0001\u007f\u00a0\u00ad\u200b\ufeff\u0301")", R"(string "\u{1}\u{7f}\u{a0}\u{ad}\u{200b}\u{feff}\u{301}")"},
        {"\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\"", "string \"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        JsonReader in(c.text);
        auto v = in.read_value();
        ASSERT_TRUE(v) << c.text;
        // Only the description is compared; the value was read by read_value without finish.
        EXPECT_EQ(v->describe(), c.description) << c.text;
    }
}

TEST(JsonReader, PathsFollowTheValueBeingRead) {
    JsonReader in(R"({"a":[10,{"b":"x"}],"c":5})");
    ASSERT_TRUE(in.begin_object());
    // At the root object the path is ".".
    EXPECT_EQ(in.path(), ".");
    std::string key;
    ASSERT_EQ(next_of(in.next_key(key)), "more");
    EXPECT_EQ(in.path(), ".");  // a key alone is located at its object
    ASSERT_TRUE(in.begin_array());
    // Entering a's array makes the path "a".
    EXPECT_EQ(in.path(), "a");
    ASSERT_EQ(next_of(in.next_element()), "more");
    ASSERT_TRUE(in.read_u8());
    // Once the first element is read, the path names it as a[0].
    EXPECT_EQ(in.path(), "a[0]");
    ASSERT_EQ(next_of(in.next_element()), "more");
    ASSERT_TRUE(in.begin_object());
    ASSERT_EQ(next_of(in.next_key(key)), "more");
    auto custom = [&] { return in.error("custom"); };
    // Key "b" has been read but not its value, so an error made now sits at the inner object a[1].
    EXPECT_EQ(custom().path, "a[1]");
    ASSERT_TRUE(in.read_string());
    EXPECT_EQ(custom().path, "a[1].b");
    EXPECT_EQ(custom().display(), "custom at line 1 column 17");
    // next_key reporting the end closes the inner object, and the path returns to the array
    // element a[1].
    ASSERT_EQ(next_of(in.next_key(key)), "end");
    EXPECT_EQ(in.path(), "a[1]");
    ASSERT_EQ(next_of(in.next_element()), "end");
    // The array's end brings the path back to a, the member that holds it.
    EXPECT_EQ(in.path(), "a");
    ASSERT_EQ(next_of(in.next_key(key)), "more");
    auto c = in.read_i64();
    ASSERT_TRUE(c);
    // read_i64 accepts the Unsigned 5, which lies within its range.
    EXPECT_EQ(*c, 5);
    EXPECT_EQ(in.path(), "c");
    ASSERT_EQ(next_of(in.next_key(key)), "end");
    // After the outer object ends, the path is back at the root.
    EXPECT_EQ(in.path(), ".");
    // finish succeeds because every value, the outer object's end included, has been consumed.
    EXPECT_TRUE(in.finish());
}
