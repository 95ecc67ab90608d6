// Strict JSON reader: a pull parser over UTF-8 text (RFC 8259), and the same
// interface over an already parsed value tree (`JsonValue`).
//
// The reader's error texts and positions are those of the JSON readers the
// other programs of this system are checked against:
//   - syntax errors: "EOF while parsing a value", "expected value",
//     "trailing comma", "recursion limit exceeded", ... (see src/json_syntax.hpp);
//   - type errors: "invalid type: {unexpected}, expected {expected}", where
//     {unexpected} is "null", "boolean `true`", "integer `5`",
//     "floating point `80.0`", "string \"x\"", "sequence" or "map";
//   - value errors: "invalid value: integer `300`, expected u8";
//   - record errors (json_record.hpp): "missing field `x`",
//     "duplicate field `x`", "unknown field `x`, expected one of `a`, `b`",
//     "unknown variant `x`, expected `a` or `b`".
// An error read from text carries the line (from 1) and column (bytes since
// the last line feed) where the fault was seen; `JsonError::display` appends
// " at line L column C". Errors from a value tree carry no position.
//
// Every error also carries the path of the value being read when it
// happened: "." for the top value, otherwise keys and array positions from
// the top, e.g. events[3].opcodes[1]. Errors about a key (unknown or repeated
// keys) and about an object as a whole (a missing field) are located at the
// object; errors inside a value at that value.
//
// Nesting is limited: an array or object opened at the 128th level (the top
// value counting as the first) is "recursion limit exceeded". Skipping a
// value (`skip_value`, undeclared keys of a record) checks its syntax only:
// no nesting limit (and no recursion), no check of surrogate escapes or UTF-8,
// no range check of numbers; a trailing comma inside it reads "expected value"
// in an array and "key must be a string" in an object.
//
// Only space, tab, line feed and carriage return are whitespace; a
// byte-order mark is "expected value". The number in "floating point `{}`"
// is written as json_number.hpp describes (80.0, 1e300).
//
// Typical use:
//   JsonReader r(text);
//   auto v = read_my_record(r);       // see json_record.hpp
//   if (v) if (auto end = r.finish(); !end) ...   // only whitespace may follow
// Callers that must not look past the first value simply do not call finish().
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_number.hpp"
#include "support/result.hpp"

namespace support {

struct JsonError {
    std::string message;     // the reader's text, without the position
    std::size_t line = 0;    // 1-based line; 0 when the error has no position
    std::size_t column = 0;  // bytes between the last line feed (or the start) and the fault
    std::string path = ".";  // location of the value that was being read

    bool has_position() const { return line != 0; }
    // The message, then " at line L column C" when the error has a position.
    std::string display() const;
};

enum class JsonType { Null, Bool, Number, String, Array, Object };

// A parsed JSON value. Objects keep their members in text order, repeated
// keys included.
struct JsonValue {
    JsonType type = JsonType::Null;
    bool boolean = false;
    JsonNumber number;
    std::string string;
    std::vector<JsonValue> items;                              // Array
    std::vector<std::pair<std::string, JsonValue>> members;    // Object

    static JsonValue null() { return {}; }
    static JsonValue from_bool(bool b);
    static JsonValue from_number(JsonNumber n);
    static JsonValue from_string(std::string s);
    static JsonValue array(std::vector<JsonValue> items = {});
    static JsonValue object(std::vector<std::pair<std::string, JsonValue>> members = {});

    // The last member with that key, or nullptr.
    const JsonValue* find(std::string_view key) const;

    // "null", "boolean `true`", "integer `2`", "floating point `80.0`",
    // "string \"x\"", "sequence" or "map".
    std::string describe() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);
};

// "string \"...\"": the text in double quotes with backslash escapes
// (\" \\ \n \r \t \0, other control and invisible characters as \u{hex}).
std::string describe_json_string(std::string_view s);

// Texts of the common record errors (no position, no path).
std::string json_missing_field(std::string_view field);
std::string json_duplicate_field(std::string_view field);
std::string json_unknown_field(std::string_view field, std::span<const std::string_view> expected);
std::string json_unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
std::string json_invalid_type(std::string_view unexpected, std::string_view expected);
std::string json_invalid_value(std::string_view unexpected, std::string_view expected);
std::string json_invalid_length(std::size_t len, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string json_one_of(std::span<const std::string_view> names);

class JsonReader {
public:
    static constexpr int kDepthLimit = 128;

    // Reads `text`, which must stay alive while the reader is used. Bytes
    // that are not UTF-8 inside a string are "invalid unicode code point".
    explicit JsonReader(std::string_view text);
    explicit JsonReader(const char* text) : JsonReader(std::string_view(text)) {}
    explicit JsonReader(std::string&&) = delete;  // the text would die before the reader
    // Walks `root`, which must stay alive while the reader is used. Errors
    // carry no position.
    explicit JsonReader(const JsonValue& root);

    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    bool reads_text() const { return value_root_ == nullptr; }

    // ---- any value ------------------------------------------------------
    // Type of the next value, without consuming it.
    Result<JsonType, JsonError> peek();
    // Consumes the next value whatever it is.
    Result<void, JsonError> skip_value();
    // Reads the next value into a tree.
    Result<JsonValue, JsonError> read_value();
    // Consumes a null and gives true; leaves any other value and gives false.
    Result<bool, JsonError> take_null();

    // ---- scalars ---------------------------------------------------------
    // A value of another type gives "invalid type: ..., expected {expected}".
    Result<void, JsonError> read_null(std::string_view expected = "unit");
    Result<bool, JsonError> read_bool(std::string_view expected = "a boolean");
    Result<std::string, JsonError> read_string(std::string_view expected = "a string");
    Result<JsonNumber, JsonError> read_number(std::string_view expected = "a number");
    // An integer literal in 0..=max. A larger or negative integer gives
    // "invalid value: integer `{}`, expected {expected}"; a float literal
    // "invalid type: floating point `{}`, expected {expected}".
    Result<std::uint64_t, JsonError> read_unsigned(std::uint64_t max, std::string_view expected);
    Result<std::int64_t, JsonError> read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
    // Any number, as a double ("f64"); read_f32 rounds it to float (a value
    // beyond the float range becomes infinite).
    Result<double, JsonError> read_f64(std::string_view expected = "f64");
    Result<float, JsonError> read_f32(std::string_view expected = "f32");

    Result<std::uint8_t, JsonError> read_u8() { return read_uint<std::uint8_t>("u8"); }
    Result<std::uint16_t, JsonError> read_u16() { return read_uint<std::uint16_t>("u16"); }
    Result<std::uint32_t, JsonError> read_u32() { return read_uint<std::uint32_t>("u32"); }
    Result<std::uint64_t, JsonError> read_u64() { return read_unsigned(UINT64_MAX, "u64"); }
    Result<std::uint64_t, JsonError> read_usize() { return read_unsigned(UINT64_MAX, "usize"); }
    Result<std::int32_t, JsonError> read_i32();
    Result<std::int64_t, JsonError> read_i64();

    // A unit enumeration value: one of `names`, given as a string (or, in
    // text, as an object {"name": null}; in a value tree as a one-key object
    // whose value is null or {}). Gives the index of the name; another text is
    // "unknown variant `{}`, expected {one of the names}".
    Result<std::size_t, JsonError> read_unit_variant(std::span<const std::string_view> names);

    // ---- containers ------------------------------------------------------
    // Opens an object; another value gives "invalid type: ..., expected {expected}".
    Result<void, JsonError> begin_object(std::string_view expected = "a map");
    // The next key of the open object, true; or false once the closing brace
    // has been consumed (the object is then closed). The member's value must
    // be read or skipped before the next call.
    Result<bool, JsonError> next_key(std::string& key);
    // Opens an array; another value gives "invalid type: ..., expected {expected}".
    Result<void, JsonError> begin_array(std::string_view expected = "a sequence");
    // True when another element follows (read or skip it next); false once
    // the closing bracket has been consumed (the array is then closed).
    Result<bool, JsonError> next_element();
    // Closes an array whose wanted elements have all been read (instead of
    // calling next_element until it gives false): a further element is
    // "trailing characters" in text, and "invalid length {total}, expected
    // {read} elements in sequence" in a value tree.
    Result<void, JsonError> end_array();
    // Number of elements already started in the innermost open array.
    std::size_t element_count() const;

    // ---- the end ---------------------------------------------------------
    // Only whitespace may follow the first value: "trailing characters".
    Result<void, JsonError> finish();

    // ---- errors made by the caller ------------------------------------
    // An error at the current point: after the value just read, at the path
    // of that value (or of the object when a key was just read).
    JsonError error(std::string message) const;
    // The current path ("." at the top).
    std::string path() const;

private:
    struct Frame {
        bool object = false;
        bool first = true;
        bool in_value = false;
        std::size_t index = 0;       // array: index of the current element
        std::string key;             // object: current key
        const JsonValue* node = nullptr;  // value tree: the container
        std::size_t next = 0;        // value tree: next member/item
    };

    template <class T>
    Result<T, JsonError> read_uint(std::string_view expected) {
        auto r = read_unsigned(std::numeric_limits<T>::max(), expected);
        if (!r) return err(std::move(r.error()));
        return static_cast<T>(*r);
    }

    // Text helpers.
    int skip_ws();
    JsonError error_at(std::size_t index, std::string message) const;
    JsonError error_here(std::string message) const { return error_at(pos_, std::move(message)); }
    JsonError peek_error(std::string message) const;
    Result<void, JsonError> prepare_value();
    Result<void, JsonError> parse_ident(std::string_view rest);
    Result<void, JsonError> parse_string_body(std::string& out);
    Result<void, JsonError> ignore_string_body();
    Result<JsonNumber, JsonError> parse_number_text();
    Result<void, JsonError> ignore_number_text();
    Result<void, JsonError> ignore_text_value();
    JsonError text_invalid_type(std::string_view expected);
    Result<void, JsonError> open_container(bool object);
    Result<void, JsonError> begin_container(bool object, std::string_view expected);
    // Text: passes the separator before the next member or element of the
    // innermost container; gives the byte that starts it, or kClosed once the
    // closing bracket has been consumed.
    static constexpr int kClosed = -2;
    Result<int, JsonError> advance_member();

    // Text: the first byte of the next value, after its colon and whitespace.
    Result<int, JsonError> start_value();

    // Value-tree helpers.
    const JsonValue* take_node();
    // The next value when it has `type`; otherwise the invalid-type error.
    Result<const JsonValue*, JsonError> take_typed(JsonType type, std::string_view expected);
    JsonError value_error(std::string message) const;

    Result<JsonValue, JsonError> read_value_at_depth();

    std::string_view text_;
    std::size_t pos_ = 0;
    const JsonValue* value_root_ = nullptr;
    const JsonValue* pending_ = nullptr;   // value tree: the next value to read
    bool colon_pending_ = false;
    int depth_ = 0;
    std::vector<Frame> frames_;
};

}  // namespace support
