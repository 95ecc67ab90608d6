/*
 * Writes JSON text into out_ through chained calls, one per key or value, in document order.
 * stack_ holds one Level per open array or object, and its has_value flag lets before_value put a
 * comma before every value but the first. In Pretty style, before_value also starts each value on
 * a new line indented two spaces per open level. after_key_ lets the value after a key follow its
 * colon directly. Callers must pair each key with one value and close every container they open.
 */
#include "json/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "json/json_number.hpp"
#include "json/json_reader.hpp"
#include "support/utf8.hpp"

namespace support {
namespace {

// Copies runs of bytes that need no escape with one append each, and escapes only '"', '\\' and
// bytes below 0x20. Bytes from 0x7f up pass through unchanged, so UTF-8 sequences are kept as they
// are.
void append_escaped(std::string& out, std::string_view s) {
    static const char* const kHex = "0123456789abcdef";
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(start, i - start));
        start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(s.substr(start));
}

template <class I>
void append_integer(std::string& out, I v) {
    // 24 bytes hold the 20 digits of UINT64_MAX, or the sign and 19 digits of INT64_MIN.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    // Text that is not valid UTF-8 is written in the form utf8_repair returns, and it is escaped
    // the same way.
    if (is_valid_utf8(s)) {
        append_escaped(out, s);
    } else {
        append_escaped(out, utf8_repair(s));
    }
    out.push_back('"');
}

void JsonWriter::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // Top-level values need no separator.
    if (stack_.empty()) return;
    Level& top = stack_.back();
    if (top.has_value) out_.push_back(',');
    // Each value gets an indent of depth equal to the number of open containers, so a member of
    // the outermost object gets two spaces.
    if (style_ == Style::Pretty) newline_indent(stack_.size());
    top.has_value = true;
}

JsonWriter& JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    stack_.push_back(Level{false, false});
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    // An empty container closes right after its opening bracket, giving "{}" or "[]" even in
    // Pretty style. Otherwise the closing bracket goes on its own line, at the depth left after
    // the pop.
    bool had = !stack_.empty() && stack_.back().has_value;
    if (!stack_.empty()) stack_.pop_back();
    if (style_ == Style::Pretty && had) newline_indent(stack_.size());
    out_.push_back('}');
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    stack_.push_back(Level{true, false});
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    bool had = !stack_.empty() && stack_.back().has_value;
    if (!stack_.empty()) stack_.pop_back();
    if (style_ == Style::Pretty && had) newline_indent(stack_.size());
    out_.push_back(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    before_value();
    append_json_string(out_, k);
    out_ += style_ == Style::Pretty ? ": " : ":";
    // The next value call sees after_key_ and adds no comma or newline of its own.
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
    before_value();
    append_json_string(out_, s);
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
    before_value();
    append_integer(out_, v);
    return *this;
}

JsonWriter& JsonWriter::f64(double v) {
    before_value();
    // JSON has no NaN or infinity, so those values are written as null.
    if (std::isfinite(v)) {
        append_json_f64(out_, v);
    } else {
        out_ += "null";
    }
    return *this;
}

JsonWriter& JsonWriter::f32(float v) {
    before_value();
    if (std::isfinite(v)) {
        append_json_f32(out_, v);
    } else {
        out_ += "null";
    }
    return *this;
}

// Integers keep their exact digits through u64 and i64, and members are written in the order
// v.members holds them. Pretty trace of {"a":[1]}: "{", then a newline and two spaces, "\"a\": [",
// then a newline and four spaces, "1", then a newline and two spaces, "]", then a newline and "}".
JsonWriter& JsonWriter::value(const JsonValue& v) {
    switch (v.type) {
        case JsonType::Null: return null();
        case JsonType::Bool: return boolean(v.boolean);
        case JsonType::Number:
            switch (v.number.kind) {
                case JsonNumber::Kind::Unsigned: return u64(v.number.u);
                case JsonNumber::Kind::Negative: return i64(v.number.i);
                case JsonNumber::Kind::Float: return f64(v.number.f);
            }
            // A number kind other than the three listed is written as null.
            return null();
        case JsonType::String: return string(v.string);
        case JsonType::Array:
            begin_array();
            for (const auto& item : v.items) value(item);
            return end_array();
        case JsonType::Object:
            begin_object();
            for (const auto& m : v.members) {
                key(m.first);
                value(m.second);
            }
            return end_object();
    }
    return *this;
}

std::string to_json(const JsonValue& v, JsonWriter::Style style) {
    JsonWriter w(style);
    w.value(v);
    return w.take();
}

}  // namespace support
