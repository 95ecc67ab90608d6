// What the JSON reader's files share: the syntax error texts (the reader's
// texts, compared with those of the other readers of the same files) and
// the byte classes of the grammar.
#pragma once

namespace support::json_syntax {

// The messages carry no position; the tests show each one displayed followed by " at line L column
// C".
inline constexpr const char* kEofValue = "EOF while parsing a value";
inline constexpr const char* kEofList = "EOF while parsing a list";
inline constexpr const char* kEofObject = "EOF while parsing an object";
inline constexpr const char* kEofString = "EOF while parsing a string";
inline constexpr const char* kExpectedValue = "expected value";
inline constexpr const char* kExpectedIdent = "expected ident";
inline constexpr const char* kExpectedColon = "expected `:`";
inline constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr const char* kKeyMustBeString = "key must be a string";
inline constexpr const char* kTrailingComma = "trailing comma";
inline constexpr const char* kTrailingCharacters = "trailing characters";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kNumberOutOfRange = "number out of range";
inline constexpr const char* kInvalidUnicode = "invalid unicode code point";
inline constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Only these four bytes count as whitespace; form feed and vertical tab do not.
inline bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
// Takes an int, so the 0 that peek_byte returns at end of text and bytes widened from unsigned
// char both test without a cast.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Gives a hex digit's value in either case, or -1 for any other byte: 'b' gives 11, 'F' gives 15
// and 'g' gives -1.
inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace support::json_syntax
