// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF are
// invalid. Repair replaces each maximal invalid subsequence with U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// Length of the longest valid UTF-8 prefix of `s`.
std::size_t utf8_valid_prefix(std::string_view s);

inline bool is_valid_utf8(std::string_view s) { return utf8_valid_prefix(s) == s.size(); }

// Decodes one scalar value at `s[pos]`. On success stores it in `cp`, advances
// `pos` and returns true; on an invalid sequence returns false and advances
// `pos` past the maximal invalid subsequence (at least one byte).
bool utf8_next(std::string_view s, std::size_t& pos, char32_t& cp);

// `s` with every maximal invalid subsequence replaced by U+FFFD.
std::string utf8_repair(std::string_view s);

// Appends the UTF-8 form of a scalar value (cp must not be a surrogate).
void utf8_append(std::string& out, char32_t cp);

// Number of scalar values in a valid UTF-8 text.
std::size_t utf8_count(std::string_view s);

// UTF-16 form of a text; invalid UTF-8 sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view s);

// UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);

}  // namespace support
