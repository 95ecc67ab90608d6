// The texts of the JSON errors: how an error shows with its position, how
// a value, a string and a list of names are described, and the record
// readers' common errors (json_reader.hpp).
#include <charconv>
#include <cstdint>
#include <string>

#include "json/json_reader.hpp"
#include "support/utf8.hpp"

namespace support {
namespace {

// Characters written as \u{..} when a string is described: control and
// format characters, separators other than the space, private use, and
// combining marks (which would otherwise join the quote before them).
bool needs_unicode_escape(char32_t c) {
    // Each test returns on its own, so their order does not matter. This first one covers C0
    // controls, DEL through U+00A0 (the C1 controls and the no-break space), and the soft hyphen.
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
    if (c >= 0x300 && c <= 0x36F) return true;                       // combining diacritics
    if (c == 0x1680 || c == 0x180E) return true;
    if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
    if (c >= 0x205F && c <= 0x206F) return true;
    if (c == 0x3000 || c == 0xFEFF) return true;
    if (c >= 0xFFF0 && c <= 0xFFFB) return true;
    if (c == 0xFFFE || c == 0xFFFF) return true;
    if (c >= 0xE000 && c <= 0xF8FF) return true;                     // private use
    // Planes 15 and 16 (private use) in one test. The tag and variation-selector block just below
    // them is tested separately on the next line.
    if (c >= 0xF0000) return true;                                   // private use planes
    if (c >= 0xE0000 && c <= 0xE0FFF) return true;                   // tags, variation selectors
    return false;
}

}  // namespace

std::string JsonError::display() const {
    // A line of 0 marks an error read from a value tree, which has no position, so only the bare
    // message is shown.
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_json_string(std::string_view s) {
    std::string out = "string \"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        char32_t cp = 0;
        if (!utf8_next(s, pos, cp)) {
            out += "\\u{fffd}";
            continue;
        }
        switch (cp) {
            case U'\0': out += "\\0"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\\': out += "\\\\"; continue;
            case U'"': out += "\\\""; continue;
            default: break;
        }
        if (needs_unicode_escape(cp)) {
            char buf[16];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(cp), 16);
            out += "\\u{";
            out.append(buf, r.ptr);
            out += "}";
        } else {
            // A character that needs no escape keeps its original bytes from start to pos.
            out.append(s.substr(start, pos - start));
        }
    }
    out += "\"";
    return out;
}

std::string json_one_of(std::span<const std::string_view> names) {
    std::string out;
    // One name gives "`a`", two give "`a` or `b`", and three or more give "one of `a`, `b`, `c`".
    // An empty span gives just "one of ".
    if (names.size() == 1) return "`" + std::string(names[0]) + "`";
    if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`";
        out += names[i];
        out += "`";
    }
    return out;
}

std::string json_missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string json_duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

std::string json_unknown_field(std::string_view field, std::span<const std::string_view> expected) {
    std::string out = "unknown field `" + std::string(field) + "`, ";
    // An empty declared list is worded "there are no fields" and never reaches json_one_of.
    if (expected.empty()) return out + "there are no fields";
    return out + "expected " + json_one_of(expected);
}

std::string json_unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
    std::string out = "unknown variant `" + std::string(variant) + "`, ";
    if (expected.empty()) return out + "there are no variants";
    return out + "expected " + json_one_of(expected);
}

std::string json_invalid_type(std::string_view unexpected, std::string_view expected) {
    return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string json_invalid_value(std::string_view unexpected, std::string_view expected) {
    return "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected);
}

// For example, (1, "an array of length 2") gives "invalid length 1, expected an array of length
// 2".
std::string json_invalid_length(std::size_t len, std::string_view expected) {
    return "invalid length " + std::to_string(len) + ", expected " + std::string(expected);
}

}  // namespace support
