// JSON text writer for the records the programs emit. Keys come out in the
// order the caller writes them.
//
// Two layouts:
//   - Compact: no white space at all: {"a":1,"b":[true,null]}
//   - Pretty: every member of an object or array on its own line, indented
//     two spaces per level, ": " between key and value, each closing bracket
//     on its own line at the indentation of its opening line; an empty array
//     or object is written [] or {}; no line feed after the last bracket.
// Strings: the quotation mark and the backslash are escaped, U+0008, U+0009,
// U+000A, U+000C and U+000D become \b \t \n \f \r, every other character
// below U+0020 becomes \u00XX (lower-case hex); everything else, U+007F and
// non-ASCII characters included, is written as its own UTF-8 bytes. Bytes
// that are not UTF-8 are replaced by U+FFFD.
// Numbers: integers in decimal; f64 and f32 in the shortest form that reads
// back to the same value of that width (json_number.hpp: 1500.0, 0.1, 1e16);
// a non-finite float is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct JsonValue;

// Appends `s` as a JSON string (with its quotes).
void append_json_string(std::string& out, std::string_view s);

class JsonWriter {
public:
    enum class Style { Compact, Pretty };

    explicit JsonWriter(Style style = Style::Compact) : style_(style) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The key of the next member of the open object.
    JsonWriter& key(std::string_view k);

    JsonWriter& null();
    JsonWriter& boolean(bool b);
    JsonWriter& string(std::string_view s);
    JsonWriter& u64(std::uint64_t v);
    JsonWriter& i64(std::int64_t v);
    JsonWriter& f64(double v);
    JsonWriter& f32(float v);
    JsonWriter& value(const JsonValue& v);

    // Shorthands for a member: key(k) then the value.
    JsonWriter& member(std::string_view k, std::string_view s) { return key(k).string(s); }
    JsonWriter& member(std::string_view k, const char* s) { return key(k).string(s); }
    JsonWriter& member(std::string_view k, bool b) { return key(k).boolean(b); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Level {
        bool array = false;
        bool has_value = false;
    };
    void before_value();
    void newline_indent(std::size_t depth);

    Style style_;
    std::string out_;
    std::vector<Level> stack_;
    bool after_key_ = false;
};

// The value as compact or pretty text.
std::string to_json(const JsonValue& v, JsonWriter::Style style = JsonWriter::Style::Compact);

}  // namespace support
