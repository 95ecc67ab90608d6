// The JSON pull parser. Error texts and the points at which they are
// reported follow one fixed scheme, so that messages stay comparable with
// the other readers of the same files:
//   - "after" errors are reported at the position just past the last byte
//     consumed (a byte that is plainly wrong is consumed first: "nux" reports
//     "expected ident" after the x);
//   - "peek" errors are reported one byte further, counting the byte that
//     was looked at but not consumed ("expected value", commas, colons,
//     "trailing characters", "recursion limit exceeded"), but never past the
//     end of the text (an empty text reports column 0);
//   - type and value errors are reported after the offending scalar (which
//     is consumed to describe it), or before an offending '[' or '{'.
#include "support/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "support/json_number.hpp"
#include "support/utf8.hpp"

namespace support {
namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidUnicode = "invalid unicode code point";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters written as \u{..} when a string is described: control and
// format characters, separators other than the space, private use, and
// combining marks (which would otherwise join the quote before them).
bool needs_unicode_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
    if (c >= 0x300 && c <= 0x36F) return true;                       // combining diacritics
    if (c == 0x1680 || c == 0x180E) return true;
    if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
    if (c >= 0x205F && c <= 0x206F) return true;
    if (c == 0x3000 || c == 0xFEFF) return true;
    if (c >= 0xFFF0 && c <= 0xFFFB) return true;
    if (c == 0xFFFE || c == 0xFFFF) return true;
    if (c >= 0xE000 && c <= 0xF8FF) return true;                     // private use
    if (c >= 0xF0000) return true;                                   // private use planes
    if (c >= 0xE0000 && c <= 0xE0FFF) return true;                   // tags, variation selectors
    return false;
}

}  // namespace

// ---------------------------------------------------------------- JsonError

std::string JsonError::display() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// --------------------------------------------------------------- JsonNumber

JsonNumber JsonNumber::from_u64(std::uint64_t v) {
    JsonNumber n;
    n.kind = Kind::Unsigned;
    n.u = v;
    n.f = static_cast<double>(v);
    return n;
}

JsonNumber JsonNumber::from_i64(std::int64_t v) {
    if (v >= 0) return from_u64(static_cast<std::uint64_t>(v));
    JsonNumber n;
    n.kind = Kind::Negative;
    n.i = v;
    n.f = static_cast<double>(v);
    return n;
}

JsonNumber JsonNumber::from_f64(double v) {
    JsonNumber n;
    n.kind = Kind::Float;
    n.f = v;
    return n;
}

double JsonNumber::as_f64() const {
    switch (kind) {
        case Kind::Unsigned: return static_cast<double>(u);
        case Kind::Negative: return static_cast<double>(i);
        case Kind::Float: break;
    }
    return f;
}

std::string JsonNumber::describe() const {
    switch (kind) {
        case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
        case Kind::Negative: return "integer `" + std::to_string(i) + "`";
        case Kind::Float: break;
    }
    return "floating point `" + format_message_f64(f) + "`";
}

// ---------------------------------------------------------------- JsonValue

JsonValue JsonValue::from_bool(bool b) {
    JsonValue v;
    v.type = JsonType::Bool;
    v.boolean = b;
    return v;
}

JsonValue JsonValue::from_number(JsonNumber n) {
    JsonValue v;
    v.type = JsonType::Number;
    v.number = std::move(n);
    return v;
}

JsonValue JsonValue::from_string(std::string s) {
    JsonValue v;
    v.type = JsonType::String;
    v.string = std::move(s);
    return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
    JsonValue v;
    v.type = JsonType::Array;
    v.items = std::move(items);
    return v;
}

JsonValue JsonValue::object(std::vector<std::pair<std::string, JsonValue>> members) {
    JsonValue v;
    v.type = JsonType::Object;
    v.members = std::move(members);
    return v;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonValue* found = nullptr;
    for (const auto& m : members) {
        if (m.first == key) found = &m.second;
    }
    return found;
}

std::string JsonValue::describe() const {
    switch (type) {
        case JsonType::Null: return "null";
        case JsonType::Bool: return boolean ? "boolean `true`" : "boolean `false`";
        case JsonType::Number: return number.describe();
        case JsonType::String: return describe_json_string(string);
        case JsonType::Array: return "sequence";
        case JsonType::Object: return "map";
    }
    return "null";
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case JsonType::Null: return true;
        case JsonType::Bool: return a.boolean == b.boolean;
        case JsonType::Number:
            if (a.number.kind != b.number.kind) return false;
            switch (a.number.kind) {
                case JsonNumber::Kind::Unsigned: return a.number.u == b.number.u;
                case JsonNumber::Kind::Negative: return a.number.i == b.number.i;
                case JsonNumber::Kind::Float:
                    return a.number.f == b.number.f && std::signbit(a.number.f) == std::signbit(b.number.f);
            }
            return false;
        case JsonType::String: return a.string == b.string;
        case JsonType::Array: return a.items == b.items;
        case JsonType::Object: return a.members == b.members;
    }
    return false;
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
            out.append(s.substr(start, pos - start));
        }
    }
    out += "\"";
    return out;
}

std::string json_one_of(std::span<const std::string_view> names) {
    std::string out;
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

std::string json_invalid_length(std::size_t len, std::string_view expected) {
    return "invalid length " + std::to_string(len) + ", expected " + std::string(expected);
}

// --------------------------------------------------------------- JsonReader

JsonReader::JsonReader(std::string_view text) : text_(text) {}

JsonReader::JsonReader(const JsonValue& root) : value_root_(&root), pending_(&root) {}

std::string JsonReader::path() const {
    std::string out;
    for (const Frame& f : frames_) {
        if (!f.in_value) continue;
        if (f.object) {
            if (!out.empty()) out += ".";
            out += f.key;
        } else {
            out += "[" + std::to_string(f.index) + "]";
        }
    }
    if (out.empty()) out = ".";
    return out;
}

JsonError JsonReader::error_at(std::size_t index, std::string message) const {
    JsonError e;
    e.message = std::move(message);
    e.path = path();
    if (!reads_text()) return e;
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    e.line = line;
    e.column = column;
    return e;
}

JsonError JsonReader::peek_error(std::string message) const {
    return error_at(pos_ + 1 < text_.size() ? pos_ + 1 : text_.size(), std::move(message));
}

JsonError JsonReader::value_error(std::string message) const {
    JsonError e;
    e.message = std::move(message);
    e.path = path();
    return e;
}

JsonError JsonReader::error(std::string message) const {
    if (reads_text()) return error_here(std::move(message));
    return value_error(std::move(message));
}

int JsonReader::skip_ws() {
    while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ >= text_.size()) return -1;
    return static_cast<unsigned char>(text_[pos_]);
}

Result<void, JsonError> JsonReader::prepare_value() {
    if (colon_pending_) {
        int c = skip_ws();
        if (c == ':') {
            ++pos_;
            colon_pending_ = false;
        } else if (c < 0) {
            return err(peek_error(kEofObject));
        } else {
            return err(peek_error(kExpectedColon));
        }
    }
    if (!frames_.empty()) frames_.back().in_value = true;
    return {};
}

const JsonValue* JsonReader::take_node() {
    if (!frames_.empty()) frames_.back().in_value = true;
    const JsonValue* n = pending_;
    pending_ = nullptr;
    return n;
}

Result<const JsonValue*, JsonError> JsonReader::take_typed(JsonType type, std::string_view expected) {
    const JsonValue* n = take_node();
    if (!n) return err(value_error(kEofValue));
    if (n->type != type) return err(value_error(json_invalid_type(n->describe(), expected)));
    return n;
}

Result<int, JsonError> JsonReader::start_value() {
    if (auto r = prepare_value(); !r) return err(std::move(r.error()));
    int c = skip_ws();
    if (c < 0) return err(peek_error(kEofValue));
    return c;
}

Result<void, JsonError> JsonReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return err(error_here(kEofValue));
        char c = text_[pos_++];
        if (c != expected) return err(error_here(kExpectedIdent));
    }
    return {};
}

Result<void, JsonError> JsonReader::parse_string_body(std::string& out) {
    out.clear();
    auto decode_hex = [this](unsigned& n) -> Result<void, JsonError> {
        if (pos_ + 4 > text_.size()) {
            pos_ = text_.size();
            return err(error_here(kEofString));
        }
        n = 0;
        for (int i = 0; i < 4; ++i) {
            int v = hex_value(static_cast<unsigned char>(text_[pos_]));
            ++pos_;
            if (v < 0) return err(error_here(kInvalidEscape));
            n = (n << 4) | static_cast<unsigned>(v);
        }
        return {};
    };
    for (;;) {
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        out.append(text_.substr(start, pos_ - start));
        if (pos_ >= text_.size()) return err(error_here(kEofString));
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            break;
        }
        if (c < 0x20) {
            ++pos_;
            return err(error_here(kControlCharacter));
        }
        // Backslash.
        ++pos_;
        if (pos_ >= text_.size()) return err(error_here(kEofString));
        char e = text_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned n1 = 0;
                if (auto r = decode_hex(n1); !r) return r;
                if (n1 >= 0xDC00 && n1 <= 0xDFFF) return err(error_here(kLoneSurrogate));
                if (n1 >= 0xD800 && n1 <= 0xDBFF) {
                    if (pos_ >= text_.size()) return err(error_here(kEofString));
                    if (text_[pos_++] != '\\') return err(error_here(kEndOfHexEscape));
                    if (pos_ >= text_.size()) return err(error_here(kEofString));
                    if (text_[pos_++] != 'u') return err(error_here(kEndOfHexEscape));
                    unsigned n2 = 0;
                    if (auto r = decode_hex(n2); !r) return r;
                    if (n2 < 0xDC00 || n2 > 0xDFFF) return err(error_here(kLoneSurrogate));
                    char32_t cp = static_cast<char32_t>((((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
                    utf8_append(out, cp);
                } else {
                    utf8_append(out, static_cast<char32_t>(n1));
                }
                break;
            }
            default: return err(error_here(kInvalidEscape));
        }
    }
    if (!is_valid_utf8(out)) return err(error_here(kInvalidUnicode));
    return {};
}

Result<void, JsonError> JsonReader::ignore_string_body() {
    for (;;) {
        while (pos_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        if (pos_ >= text_.size()) return err(error_here(kEofString));
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c < 0x20) return err(error_here(kControlCharacter));
        ++pos_;
        if (pos_ >= text_.size()) return err(error_here(kEofString));
        char e = text_[pos_++];
        switch (e) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u': {
                if (pos_ + 4 > text_.size()) {
                    pos_ = text_.size();
                    return err(error_here(kEofString));
                }
                for (int i = 0; i < 4; ++i) {
                    int v = hex_value(static_cast<unsigned char>(text_[pos_]));
                    ++pos_;
                    if (v < 0) return err(error_here(kInvalidEscape));
                }
                break;
            }
            default: return err(error_here(kInvalidEscape));
        }
    }
}

Result<JsonNumber, JsonError> JsonReader::parse_number_text() {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    auto peek_byte = [this]() -> int {
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
    };

    if (pos_ >= text_.size()) return err(error_here(kEofValue));
    const char first = text_[pos_++];
    std::uint64_t significand = 0;
    bool overflowed = false;      // more integer digits than a u64 holds
    bool nonzero = false;         // some mantissa digit is not 0
    if (first == '0') {
        if (is_digit(peek_byte())) return err(peek_error(kInvalidNumber));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        nonzero = true;
        while (is_digit(peek_byte())) {
            std::uint64_t d = static_cast<std::uint64_t>(peek_byte() - '0');
            if (!overflowed && significand > (UINT64_MAX - d) / 10) overflowed = true;
            if (!overflowed) significand = significand * 10 + d;
            ++pos_;
        }
    } else {
        return err(error_here(kInvalidNumber));
    }

    bool is_float = overflowed;
    if (peek_byte() == '.') {
        ++pos_;
        std::size_t digits = 0;
        while (is_digit(peek_byte())) {
            if (peek_byte() != '0') nonzero = true;
            ++pos_;
            ++digits;
        }
        if (digits == 0) return err(peek_error(pos_ < text_.size() ? kInvalidNumber : kEofValue));
        is_float = true;
    }
    if (peek_byte() == 'e' || peek_byte() == 'E') {
        ++pos_;
        bool positive_exp = true;
        if (peek_byte() == '+') {
            ++pos_;
        } else if (peek_byte() == '-') {
            positive_exp = false;
            ++pos_;
        }
        if (pos_ >= text_.size()) return err(error_here(kEofValue));
        char c = text_[pos_++];
        if (!is_digit(c)) return err(error_here(kInvalidNumber));
        std::int64_t exp = c - '0';
        while (is_digit(peek_byte())) {
            int d = peek_byte() - '0';
            ++pos_;
            if (exp * 10 + d > INT32_MAX) {
                if (nonzero && positive_exp) return err(error_here(kNumberOutOfRange));
                while (is_digit(peek_byte())) ++pos_;
                JsonNumber n = JsonNumber::from_f64(negative ? -0.0 : 0.0);
                n.literal = std::string(text_.substr(start, pos_ - start));
                return n;
            }
            exp = exp * 10 + d;
        }
        is_float = true;
    }

    std::string_view literal = text_.substr(start, pos_ - start);
    JsonNumber n;
    if (!is_float) {
        if (!negative) {
            n = JsonNumber::from_u64(significand);
        } else if (significand == 0) {
            n = JsonNumber::from_f64(-0.0);
        } else if (significand <= (std::uint64_t(1) << 63)) {
            n = JsonNumber::from_i64(static_cast<std::int64_t>(0 - significand));
        } else {
            is_float = true;
        }
    }
    if (is_float) {
        double value = 0;
        auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (res.ec == std::errc::result_out_of_range) {
            // Beyond the double range one way or the other: find the decimal
            // magnitude of the first significant digit.
            std::size_t i = negative ? 1 : 0;
            long long int_digits = 0, lead_zero_frac = 0;
            bool seen = false;
            for (; i < literal.size() && is_digit(literal[i]); ++i) {
                if (literal[i] != '0') seen = true;
                if (seen) ++int_digits;
            }
            if (i < literal.size() && literal[i] == '.') {
                for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
                    if (seen) continue;
                    if (literal[i] != '0') seen = true;
                    else ++lead_zero_frac;
                }
            }
            long long exp = 0;
            if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
                ++i;
                bool neg_exp = literal[i] == '-';
                if (literal[i] == '+' || literal[i] == '-') ++i;
                for (; i < literal.size(); ++i) exp = exp * 10 + (literal[i] - '0');
                if (neg_exp) exp = -exp;
            }
            long long magnitude = (int_digits > 0 ? int_digits - 1 : -(lead_zero_frac + 1)) + exp;
            if (magnitude > 0) return err(error_here(kNumberOutOfRange));
            value = negative ? -0.0 : 0.0;
        } else if (res.ec != std::errc() || std::isinf(value)) {
            return err(error_here(kNumberOutOfRange));
        }
        n = JsonNumber::from_f64(value);
    }
    n.literal = std::string(literal);
    return n;
}

Result<void, JsonError> JsonReader::ignore_number_text() {
    auto peek_byte = [this]() -> int {
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
    };
    int c = peek_byte();
    if (pos_ < text_.size()) ++pos_;
    if (c == '0') {
        if (is_digit(peek_byte())) return err(peek_error(kInvalidNumber));
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek_byte())) ++pos_;
    } else {
        return err(error_here(kInvalidNumber));
    }
    if (peek_byte() == '.') {
        ++pos_;
        bool digit = false;
        while (is_digit(peek_byte())) {
            ++pos_;
            digit = true;
        }
        if (!digit) return err(peek_error(kInvalidNumber));
    }
    if (peek_byte() == 'e' || peek_byte() == 'E') {
        ++pos_;
        if (peek_byte() == '+' || peek_byte() == '-') ++pos_;
        int d = peek_byte();
        if (pos_ < text_.size()) ++pos_;
        if (!is_digit(d)) return err(error_here(kInvalidNumber));
        while (is_digit(peek_byte())) ++pos_;
    }
    return {};
}

// Skips one value without recursion; nesting is kept in a byte stack.
Result<void, JsonError> JsonReader::ignore_text_value() {
    std::string stack;
    int enclosing = 0;
    for (;;) {
        int peek = skip_ws();
        if (peek < 0) return err(peek_error(kEofValue));
        int frame = 0;
        switch (peek) {
            case 'n': ++pos_; if (auto r = parse_ident("ull"); !r) return r; break;
            case 't': ++pos_; if (auto r = parse_ident("rue"); !r) return r; break;
            case 'f': ++pos_; if (auto r = parse_ident("alse"); !r) return r; break;
            case '-': ++pos_; if (auto r = ignore_number_text(); !r) return r; break;
            case '"': ++pos_; if (auto r = ignore_string_body(); !r) return r; break;
            case '[':
            case '{':
                if (enclosing) stack.push_back(static_cast<char>(enclosing));
                enclosing = 0;
                ++pos_;
                frame = peek;
                break;
            default:
                if (is_digit(peek)) {
                    if (auto r = ignore_number_text(); !r) return r;
                    break;
                }
                return err(peek_error(kExpectedValue));
        }
        bool accept_comma;
        if (frame) {
            accept_comma = false;
        } else if (enclosing) {
            accept_comma = true;
            frame = enclosing;
            enclosing = 0;
        } else if (!stack.empty()) {
            accept_comma = true;
            frame = static_cast<unsigned char>(stack.back());
            stack.pop_back();
        } else {
            return {};
        }
        for (;;) {
            int c = skip_ws();
            if (c == ',' && accept_comma) {
                ++pos_;
                break;
            }
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                ++pos_;
                if (stack.empty()) return {};
                frame = static_cast<unsigned char>(stack.back());
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (c >= 0) {
                if (accept_comma) {
                    return err(peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
                }
                break;
            }
            return err(peek_error(frame == '[' ? kEofList : kEofObject));
        }
        if (frame == '{') {
            int c = skip_ws();
            if (c == '"') {
                ++pos_;
            } else if (c >= 0) {
                return err(peek_error(kKeyMustBeString));
            } else {
                return err(peek_error(kEofObject));
            }
            if (auto r = ignore_string_body(); !r) return r;
            c = skip_ws();
            if (c == ':') {
                ++pos_;
            } else if (c >= 0) {
                return err(peek_error(kExpectedColon));
            } else {
                return err(peek_error(kEofObject));
            }
        }
        enclosing = frame;
    }
}

JsonError JsonReader::text_invalid_type(std::string_view expected) {
    int c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
    std::string unexpected;
    switch (c) {
        case 'n':
            ++pos_;
            if (auto r = parse_ident("ull"); !r) return std::move(r.error());
            unexpected = "null";
            break;
        case 't':
            ++pos_;
            if (auto r = parse_ident("rue"); !r) return std::move(r.error());
            unexpected = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (auto r = parse_ident("alse"); !r) return std::move(r.error());
            unexpected = "boolean `false`";
            break;
        case '"': {
            ++pos_;
            std::string s;
            if (auto r = parse_string_body(s); !r) return std::move(r.error());
            unexpected = describe_json_string(s);
            break;
        }
        case '[': unexpected = "sequence"; break;
        case '{': unexpected = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                auto n = parse_number_text();
                if (!n) return std::move(n.error());
                unexpected = n->describe();
                break;
            }
            return peek_error(kExpectedValue);
    }
    return error_here(json_invalid_type(unexpected, expected));
}

Result<void, JsonError> JsonReader::open_container(bool object) {
    if (depth_ + 1 >= kDepthLimit) return err(peek_error(kRecursionLimit));
    ++pos_;
    ++depth_;
    Frame f;
    f.object = object;
    frames_.push_back(std::move(f));
    return {};
}

Result<JsonType, JsonError> JsonReader::peek() {
    if (!reads_text()) {
        if (!frames_.empty()) frames_.back().in_value = true;
        if (!pending_) return err(value_error(kEofValue));
        return pending_->type;
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    const int c = *start;
    switch (c) {
        case 'n': return JsonType::Null;
        case 't': case 'f': return JsonType::Bool;
        case '"': return JsonType::String;
        case '[': return JsonType::Array;
        case '{': return JsonType::Object;
        default: break;
    }
    if (c == '-' || is_digit(c)) return JsonType::Number;
    return err(peek_error(kExpectedValue));
}

Result<void, JsonError> JsonReader::skip_value() {
    if (!reads_text()) {
        if (!take_node()) return err(value_error(kEofValue));
        return {};
    }
    if (auto r = prepare_value(); !r) return r;
    return ignore_text_value();
}

Result<bool, JsonError> JsonReader::take_null() {
    if (!reads_text()) {
        if (!frames_.empty()) frames_.back().in_value = true;
        if (pending_ && pending_->type == JsonType::Null) {
            pending_ = nullptr;
            return true;
        }
        return false;
    }
    if (auto r = prepare_value(); !r) return err(std::move(r.error()));
    if (skip_ws() != 'n') return false;
    ++pos_;
    if (auto r = parse_ident("ull"); !r) return err(std::move(r.error()));
    return true;
}

Result<JsonValue, JsonError> JsonReader::read_value() { return read_value_at_depth(); }

Result<JsonValue, JsonError> JsonReader::read_value_at_depth() {
    auto t = peek();
    if (!t) return err(std::move(t.error()));
    switch (*t) {
        case JsonType::Null: {
            auto r = read_null();
            if (!r) return err(std::move(r.error()));
            return JsonValue::null();
        }
        case JsonType::Bool: {
            auto r = read_bool();
            if (!r) return err(std::move(r.error()));
            return JsonValue::from_bool(*r);
        }
        case JsonType::Number: {
            auto r = read_number();
            if (!r) return err(std::move(r.error()));
            return JsonValue::from_number(std::move(*r));
        }
        case JsonType::String: {
            auto r = read_string();
            if (!r) return err(std::move(r.error()));
            return JsonValue::from_string(std::move(*r));
        }
        case JsonType::Array: {
            if (auto r = begin_array(); !r) return err(std::move(r.error()));
            JsonValue v = JsonValue::array();
            for (;;) {
                auto more = next_element();
                if (!more) return err(std::move(more.error()));
                if (!*more) break;
                auto item = read_value_at_depth();
                if (!item) return err(std::move(item.error()));
                v.items.push_back(std::move(*item));
            }
            return v;
        }
        case JsonType::Object: {
            if (auto r = begin_object(); !r) return err(std::move(r.error()));
            JsonValue v = JsonValue::object();
            std::string key;
            for (;;) {
                auto more = next_key(key);
                if (!more) return err(std::move(more.error()));
                if (!*more) break;
                auto item = read_value_at_depth();
                if (!item) return err(std::move(item.error()));
                v.members.emplace_back(key, std::move(*item));
            }
            return v;
        }
    }
    return JsonValue::null();
}

Result<void, JsonError> JsonReader::read_null(std::string_view expected) {
    if (!reads_text()) {
        const JsonValue* n = take_node();
        if (!n) return err(value_error(kEofValue));
        if (n->type == JsonType::Null) return {};
        if (n->type == JsonType::Object && n->members.empty()) return {};
        return err(value_error(json_invalid_type(n->describe(), expected)));
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    if (*start == 'n') {
        ++pos_;
        return parse_ident("ull");
    }
    return err(text_invalid_type(expected));
}

Result<bool, JsonError> JsonReader::read_bool(std::string_view expected) {
    if (!reads_text()) {
        auto n = take_typed(JsonType::Bool, expected);
        if (!n) return err(std::move(n.error()));
        return (*n)->boolean;
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    const int c = *start;
    if (c == 't' || c == 'f') {
        ++pos_;
        if (auto r = parse_ident(c == 't' ? "rue" : "alse"); !r) return err(std::move(r.error()));
        return c == 't';
    }
    return err(text_invalid_type(expected));
}

Result<std::string, JsonError> JsonReader::read_string(std::string_view expected) {
    if (!reads_text()) {
        auto n = take_typed(JsonType::String, expected);
        if (!n) return err(std::move(n.error()));
        return (*n)->string;
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    if (*start == '"') {
        ++pos_;
        std::string s;
        if (auto r = parse_string_body(s); !r) return err(std::move(r.error()));
        return s;
    }
    return err(text_invalid_type(expected));
}

Result<JsonNumber, JsonError> JsonReader::read_number(std::string_view expected) {
    if (!reads_text()) {
        auto n = take_typed(JsonType::Number, expected);
        if (!n) return err(std::move(n.error()));
        return (*n)->number;
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    if (*start == '-' || is_digit(*start)) return parse_number_text();
    return err(text_invalid_type(expected));
}

Result<std::uint64_t, JsonError> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    switch (n->kind) {
        case JsonNumber::Kind::Unsigned:
            if (n->u <= max) return n->u;
            return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Negative: return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Float: break;
    }
    return err(error(json_invalid_type(n->describe(), expected)));
}

Result<std::int64_t, JsonError> JsonReader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    switch (n->kind) {
        case JsonNumber::Kind::Unsigned:
            if (max >= 0 && n->u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(n->u);
            return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Negative:
            if (n->i >= min && n->i <= max) return n->i;
            return err(error(json_invalid_value(n->describe(), expected)));
        case JsonNumber::Kind::Float: break;
    }
    return err(error(json_invalid_type(n->describe(), expected)));
}

Result<std::int32_t, JsonError> JsonReader::read_i32() {
    auto r = read_signed(INT32_MIN, INT32_MAX, "i32");
    if (!r) return err(std::move(r.error()));
    return static_cast<std::int32_t>(*r);
}

Result<std::int64_t, JsonError> JsonReader::read_i64() { return read_signed(INT64_MIN, INT64_MAX, "i64"); }

Result<double, JsonError> JsonReader::read_f64(std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    return n->as_f64();
}

Result<float, JsonError> JsonReader::read_f32(std::string_view expected) {
    auto n = read_number(expected);
    if (!n) return err(std::move(n.error()));
    return static_cast<float>(n->as_f64());
}

Result<std::size_t, JsonError> JsonReader::read_unit_variant(std::span<const std::string_view> names) {
    auto find = [&](std::string_view s) -> std::size_t {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == s) return i;
        }
        return names.size();
    };
    if (!reads_text()) {
        const JsonValue* n = take_node();
        if (!n) return err(value_error(kEofValue));
        if (n->type == JsonType::String) {
            std::size_t i = find(n->string);
            if (i == names.size()) return err(value_error(json_unknown_variant(n->string, names)));
            return i;
        }
        if (n->type == JsonType::Object) {
            if (n->members.size() != 1) return err(value_error(json_invalid_value("map", "map with a single key")));
            const auto& m = n->members[0];
            std::size_t i = find(m.first);
            if (i == names.size()) return err(value_error(json_unknown_variant(m.first, names)));
            bool unit = m.second.type == JsonType::Null ||
                        (m.second.type == JsonType::Object && m.second.members.empty());
            if (!unit) return err(value_error(json_invalid_type(m.second.describe(), "unit")));
            return i;
        }
        return err(value_error(json_invalid_type(n->describe(), "string or map")));
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    int c = *start;
    if (c == '"') {
        ++pos_;
        std::string s;
        if (auto r = parse_string_body(s); !r) return err(std::move(r.error()));
        std::size_t i = find(s);
        if (i == names.size()) return err(error_here(json_unknown_variant(s, names)));
        return i;
    }
    if (c != '{') return err(peek_error(kExpectedValue));
    if (depth_ + 1 >= kDepthLimit) return err(peek_error(kRecursionLimit));
    ++pos_;
    c = skip_ws();
    if (c < 0) return err(peek_error(kEofValue));
    if (c != '"') return err(text_invalid_type("variant identifier"));
    ++pos_;
    std::string s;
    if (auto r = parse_string_body(s); !r) return err(std::move(r.error()));
    std::size_t i = find(s);
    if (i == names.size()) return err(error_here(json_unknown_variant(s, names)));
    c = skip_ws();
    if (c != ':') return err(peek_error(c < 0 ? kEofObject : kExpectedColon));
    ++pos_;
    c = skip_ws();
    if (c < 0) return err(peek_error(kEofValue));
    if (c == 'n') {
        ++pos_;
        if (auto r = parse_ident("ull"); !r) return err(std::move(r.error()));
    } else {
        return err(text_invalid_type("unit"));
    }
    c = skip_ws();
    if (c == '}') {
        ++pos_;
        return i;
    }
    return err(error_here(c < 0 ? kEofObject : kExpectedValue));
}

Result<void, JsonError> JsonReader::begin_container(bool object, std::string_view expected) {
    const JsonType type = object ? JsonType::Object : JsonType::Array;
    if (!reads_text()) {
        auto n = take_typed(type, expected);
        if (!n) return err(std::move(n.error()));
        Frame f;
        f.object = object;
        f.node = *n;
        frames_.push_back(std::move(f));
        return {};
    }
    auto start = start_value();
    if (!start) return err(std::move(start.error()));
    if (*start == (object ? '{' : '[')) return open_container(object);
    return err(text_invalid_type(expected));
}

Result<void, JsonError> JsonReader::begin_object(std::string_view expected) { return begin_container(true, expected); }

Result<void, JsonError> JsonReader::begin_array(std::string_view expected) { return begin_container(false, expected); }

Result<int, JsonError> JsonReader::advance_member() {
    Frame& f = frames_.back();
    const char close = f.object ? '}' : ']';
    int c = skip_ws();
    if (c == close) {
        ++pos_;
        frames_.pop_back();
        --depth_;
        return kClosed;
    }
    if (c == ',' && !f.first) {
        ++pos_;
        c = skip_ws();
    } else if (c >= 0) {
        if (!f.first) return err(peek_error(f.object ? kExpectedObjectCommaOrEnd : kExpectedListCommaOrEnd));
        f.first = false;
    } else {
        return err(peek_error(f.object ? kEofObject : kEofList));
    }
    if (c == close) return err(peek_error(kTrailingComma));
    if (c < 0) return err(peek_error(kEofValue));
    return c;
}

Result<bool, JsonError> JsonReader::next_key(std::string& key) {
    if (frames_.empty() || !frames_.back().object) return err(error("no object is open"));
    Frame& f = frames_.back();
    f.in_value = false;
    if (!reads_text()) {
        if (f.next >= f.node->members.size()) {
            frames_.pop_back();
            return false;
        }
        const auto& m = f.node->members[f.next++];
        key = m.first;
        f.key = m.first;
        pending_ = &m.second;
        return true;
    }
    colon_pending_ = false;
    auto c = advance_member();
    if (!c) return err(std::move(c.error()));
    if (*c == kClosed) return false;
    if (*c != '"') return err(peek_error(kKeyMustBeString));
    ++pos_;
    if (auto r = parse_string_body(key); !r) return err(std::move(r.error()));
    frames_.back().key = key;
    colon_pending_ = true;
    return true;
}

Result<bool, JsonError> JsonReader::next_element() {
    if (frames_.empty() || frames_.back().object) return err(error("no array is open"));
    Frame& f = frames_.back();
    f.in_value = false;
    if (!reads_text()) {
        if (f.next >= f.node->items.size()) {
            frames_.pop_back();
            return false;
        }
        f.index = f.next;
        pending_ = &f.node->items[f.next++];
        return true;
    }
    auto c = advance_member();
    if (!c) return err(std::move(c.error()));
    if (*c == kClosed) return false;
    Frame& open = frames_.back();
    open.index = open.next++;
    return true;
}

std::size_t JsonReader::element_count() const {
    if (frames_.empty() || frames_.back().object) return 0;
    return frames_.back().next;
}

Result<void, JsonError> JsonReader::end_array() {
    if (frames_.empty() || frames_.back().object) return err(error("no array is open"));
    Frame& f = frames_.back();
    f.in_value = false;
    if (!reads_text()) {
        std::size_t total = f.node->items.size();
        if (f.next < total) {
            std::string expected = f.next == 1 ? "1 element in sequence" : std::to_string(f.next) + " elements in sequence";
            return err(value_error(json_invalid_length(total, expected)));
        }
        frames_.pop_back();
        return {};
    }
    int c = skip_ws();
    if (c == ']') {
        ++pos_;
        frames_.pop_back();
        --depth_;
        return {};
    }
    if (c == ',') {
        ++pos_;
        c = skip_ws();
        return err(peek_error(c == ']' ? kTrailingComma : kTrailingCharacters));
    }
    if (c >= 0) return err(peek_error(kTrailingCharacters));
    return err(peek_error(kEofList));
}

Result<void, JsonError> JsonReader::finish() {
    if (!reads_text()) return {};
    if (skip_ws() >= 0) return err(peek_error(kTrailingCharacters));
    return {};
}

}  // namespace support
