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
#include "json/json_reader.hpp"

#include <cmath>
#include <cstring>

#include "json_syntax.hpp"
#include "support/utf8.hpp"

namespace support {

using namespace json_syntax;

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

// Scans every member without stopping early, so with duplicate keys the last one wins. It returns
// nullptr when no member matches.
const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonValue* found = nullptr;
    for (const auto& m : members) {
        if (m.first == key) found = &m.second;
    }
    return found;
}

// These texts are the same ones text_invalid_type builds, so type errors read alike in text mode
// and value mode.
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

// --------------------------------------------------------------- JsonReader

JsonReader::JsonReader(std::string_view text) : text_(text) {}

// In value mode the reader walks an existing tree instead of text, and pending_ is the next node
// to hand out. Only the root's address is kept, so the root must outlive the reader.
JsonReader::JsonReader(const JsonValue& root) : value_root_(&root), pending_(&root) {}

// Only frames with in_value set contribute, so between members the path names the container
// itself. For example, key "a" holding an array whose element 2 has key "b" gives "a[2].b". With
// nothing contributing, the path is ".".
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

// line is 1-based, and column counts bytes since the last newline within the first index bytes,
// clamped to the text length. Value-mode errors carry only the message and the path.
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
    // Points one byte past pos_, counting the byte that was looked at but not consumed, and is
    // clamped to the text end. An empty text therefore reports column 0.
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

// Returns the next non-whitespace byte as 0..255 without consuming it, or -1 at the end of the
// text. pos_ is left on that byte.
int JsonReader::skip_ws() {
    while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ >= text_.size()) return -1;
    return static_cast<unsigned char>(text_[pos_]);
}

// After next_key the ':' is still unread, so it is consumed here, just before the member's value.
// Setting in_value makes the current key or index part of the path from this point on.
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

// Hands out pending_ only once. A second take without next_key or next_element in between returns
// nullptr, which callers report as an end-of-value error.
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

// Consumes a pending colon and whitespace but not the value's first byte, which is returned so the
// caller can dispatch on it.
Result<int, JsonError> JsonReader::start_value() {
    if (auto r = prepare_value(); !r) return err(std::move(r.error()));
    int c = skip_ws();
    if (c < 0) return err(peek_error(kEofValue));
    return c;
}

// Each byte is consumed before it is compared, so for "nux" the error is placed after the 'x'.
// Running out of text gives the EOF error instead.
Result<void, JsonError> JsonReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return err(error_here(kEofValue));
        char c = text_[pos_++];
        if (c != expected) return err(error_here(kExpectedIdent));
    }
    return {};
}

// Expects pos_ just past the opening quote and leaves it after the closing quote. Plain runs are
// copied in bulk, and only escapes are decoded one at a time.
Result<void, JsonError> JsonReader::parse_string_body(std::string& out) {
    out.clear();
    auto decode_hex = [this](unsigned& n) -> Result<void, JsonError> {
        // With fewer than four bytes left, pos_ jumps to the end, so the EOF error points at the
        // end of the text.
        if (pos_ + 4 > text_.size()) {
            pos_ = text_.size();
            return err(error_here(kEofString));
        }
        n = 0;
        for (int i = 0; i < 4; ++i) {
            // Each hex digit is consumed before it is checked, so a bad digit is reported after
            // itself.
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
            // Raw bytes below 0x20 must be escaped inside JSON strings, so they end the run just
            // as a quote or backslash does.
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
        // The control byte is consumed first, so the error is reported after it.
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
                // A low surrogate on its own cannot start a pair.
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
    // Raw bytes were copied without checks, so the whole decoded string is validated once at the
    // end.
    if (!is_valid_utf8(out)) return err(error_here(kInvalidUnicode));
    return {};
}

// Follows the same grammar as parse_string_body without building the string. Escapes are checked
// for form only, and neither surrogate pairing nor UTF-8 validity is checked.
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

// Skips one value without recursion; nesting is kept in a byte stack.
Result<void, JsonError> JsonReader::ignore_text_value() {
    // enclosing is the innermost open container ('[' or '{', or 0 when none), and stack holds the
    // containers around it, outermost first. Each pass reads one scalar or one opening bracket,
    // then consumes whatever must follow it.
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
                // A nested opening bracket pushes the current innermost container. The new
                // container becomes frame now and becomes enclosing at the end of the pass.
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
        // Decides what may follow. Right after an opening bracket only a close or the first
        // element is allowed, with no comma. After a scalar inside a container, a comma or a close
        // is allowed. After a top-level scalar the skip is complete.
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
            // A close ends the frame and exposes the next outer one, where a comma or close may
            // follow again. For "[[1]]", after the 1 the inner ']' pops '[' from stack, and the
            // outer ']' then returns.
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                ++pos_;
                if (stack.empty()) return {};
                frame = static_cast<unsigned char>(stack.back());
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            // In a container that was just opened, any other byte starts the first element and is
            // checked on the next pass. This is how "[,1]" fails there with expected value.
            if (c >= 0) {
                if (accept_comma) {
                    return err(peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
                }
                break;
            }
            return err(peek_error(frame == '[' ? kEofList : kEofObject));
        }
        // In an object, each member value is preceded by a string key and a colon, both consumed
        // here.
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
        // The current container becomes enclosing again, so the value read on the next pass
        // returns to it.
        enclosing = frame;
    }
}

// Consumes the offending scalar in order to describe it, so the error lands after that scalar. '['
// and '{' are not consumed, so their errors land before the bracket. A malformed scalar yields its
// own parse error instead.
JsonError JsonReader::text_invalid_type(std::string_view expected) {
    // At the end of the text c is 0, which falls through to the expected-value peek error.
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
    // The limit is checked before the bracket is consumed, so the error is a peek error that
    // counts the bracket.
    if (depth_ + 1 >= kDepthLimit) return err(peek_error(kRecursionLimit));
    ++pos_;
    ++depth_;
    Frame f;
    f.object = object;
    frames_.push_back(std::move(f));
    return {};
}

// Consumes no part of the value in either mode. In text mode it does consume a pending colon and
// leading whitespace.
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

// A non-null value is left unconsumed and false is returned, so the caller can read it another
// way. In text mode a pending colon and whitespace are still consumed.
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

// Builds a tree through the same pull calls a caller would make. In text mode, nesting depth is
// bounded by the limit in open_container.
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
                // key is reused for every member, so it is copied into the member. Duplicate keys
                // are kept in their original order.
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
        // In value mode an empty object is also accepted as null.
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

// Returns the index of the matched name. It accepts "Name" or a one-key map {"Name": null}, and
// value mode also accepts {"Name": {}}.
Result<std::size_t, JsonError> JsonReader::read_unit_variant(std::span<const std::string_view> names) {
    // names.size() serves as the not-found result.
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
    // The map form is read inline, with no frame pushed, but it is still held to the same depth
    // limit as open_container.
    if (depth_ + 1 >= kDepthLimit) return err(peek_error(kRecursionLimit));
    ++pos_;
    c = skip_ws();
    if (c < 0) return err(peek_error(kEofValue));
    // Anything other than a string key is reported as a type error against "variant identifier".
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
    // Only the closing '}' may follow the single member. This error is placed at pos_, not one
    // byte further.
    return err(error_here(c < 0 ? kEofObject : kExpectedValue));
}

Result<void, JsonError> JsonReader::begin_container(bool object, std::string_view expected) {
    const JsonType type = object ? JsonType::Object : JsonType::Array;
    // Value mode pushes a frame over the node. depth_ is only tracked when reading text.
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

// Shared text-mode step of next_key and next_element. It either consumes the close bracket,
// popping the frame and returning kClosed, or consumes the separator before the next member and
// returns that member's first byte unconsumed.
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
    // A comma is only valid after the first member, and f.first records that no member has been
    // read yet. For "[1 2]", the '2' after the 1 gives expected comma or end.
    if (c == ',' && !f.first) {
        ++pos_;
        c = skip_ws();
    } else if (c >= 0) {
        if (!f.first) return err(peek_error(f.object ? kExpectedObjectCommaOrEnd : kExpectedListCommaOrEnd));
        f.first = false;
    } else {
        return err(peek_error(f.object ? kEofObject : kEofList));
    }
    // For "[1,]", the ']' right after the comma is a trailing-comma error.
    if (c == close) return err(peek_error(kTrailingComma));
    if (c < 0) return err(peek_error(kEofValue));
    return c;
}

Result<bool, JsonError> JsonReader::next_key(std::string& key) {
    if (frames_.empty() || !frames_.back().object) return err(error("no object is open"));
    Frame& f = frames_.back();
    // Clearing in_value makes errors between members report the object's own path, not the
    // previous key.
    f.in_value = false;
    // Value mode walks members by index and pops the frame when they run out, so no closing call
    // is needed.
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
    // The ':' is left unread, and the next value read consumes it in prepare_value.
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
    // index is the zero-based position shown in the path, and next counts the elements started so
    // far.
    open.index = open.next++;
    return true;
}

// Counts the elements started in the innermost open array, including the one being read. It
// returns 0 when the innermost frame is an object or no frame is open.
std::size_t JsonReader::element_count() const {
    if (frames_.empty() || frames_.back().object) return 0;
    return frames_.back().next;
}

// Lets a caller stop before the array is exhausted, provided nothing is left.
Result<void, JsonError> JsonReader::end_array() {
    if (frames_.empty() || frames_.back().object) return err(error("no array is open"));
    Frame& f = frames_.back();
    f.in_value = false;
    if (!reads_text()) {
        std::size_t total = f.node->items.size();
        if (f.next < total) {
            // For example, an array of 3 items with 2 read reports length 3 against "2 elements in
            // sequence".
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
    // After a ',' the next byte decides the error: ']' means a trailing comma, and anything else
    // counts as trailing characters.
    if (c == ',') {
        ++pos_;
        c = skip_ws();
        return err(peek_error(c == ']' ? kTrailingComma : kTrailingCharacters));
    }
    if (c >= 0) return err(peek_error(kTrailingCharacters));
    return err(peek_error(kEofList));
}

// Only text can hold anything after the root, and any non-whitespace byte left there is an error.
Result<void, JsonError> JsonReader::finish() {
    if (!reads_text()) return {};
    if (skip_ws() >= 0) return err(peek_error(kTrailingCharacters));
    return {};
}

}  // namespace support
