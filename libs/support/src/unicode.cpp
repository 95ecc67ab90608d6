/*
 * Answers Unicode property questions (white space, alphabetic, numeric), trims Unicode white space
 * and lower-cases UTF-8 text. ASCII is decided inline, and other code points are looked up by
 * binary search in generated tables of sorted ranges and case pairs. All decoding goes through
 * utf8_next and all encoding through utf8_append.
 */
#include "support/unicode.hpp"

#include <algorithm>
#include <vector>

#include "support/utf8.hpp"
#include "unicode_tables.hpp"

namespace support {

namespace {

// Needs the table sorted by first with no overlaps. upper_bound finds the first range starting
// after c, and the one before it is the only range that can hold c. For example, with ranges
// 0x100-0x17F and 0x180-0x24F, c = 0x17F steps back to the first range.
bool in_ranges(const unicode_tables::CodeRange* ranges, std::size_t count, char32_t c) {
    const auto* end = ranges + count;
    const auto* it = std::upper_bound(ranges, end, c,
                                      [](char32_t v, const unicode_tables::CodeRange& r) { return v < r.first; });
    if (it == ranges) return false;
    --it;
    return c <= it->last;
}

// ASCII capitals move by 32 ('A' 0x41 to 'a' 0x61). Other code points are binary-searched in the
// table sorted by from, and those not found come back unchanged.
char32_t simple_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const auto* begin = unicode_tables::lower;
    const auto* end = begin + unicode_tables::lower_count;
    const auto* it = std::lower_bound(begin, end, c,
                                      [](const unicode_tables::LowerPair& p, char32_t v) { return p.from < v; });
    return (it != end && it->from == c) ? it->to : c;
}

// Cased letters for the final-sigma rule (approximated by letters that have
// a case mapping in either direction, or are themselves lower case).
bool is_cased(char32_t c) { return is_unicode_alphabetic(c); }

}  // namespace

// The 0x2000-0x200A range is handled in default so the listed cases stay short.
bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_unicode_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return in_ranges(unicode_tables::alphabetic, unicode_tables::alphabetic_count, c);
}

bool is_unicode_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return in_ranges(unicode_tables::numeric, unicode_tables::numeric_count, c);
}

std::string_view trim_unicode_white_space(std::string_view s) {
    // From the front.
    std::size_t start = 0;
    // Skips leading white space, stopping at the first non-space or undecodable sequence.
    while (start < s.size()) {
        std::size_t pos = start;
        char32_t c;
        if (!utf8_next(s, pos, c) || !is_unicode_white_space(c)) break;
        start = pos;
    }
    // From the back: find the last non-space scalar's end.
    std::size_t end = start;
    std::size_t pos = start;
    // Walks forward and records the end after every non-space or invalid sequence, so only
    // trailing white space is cut. For " a" followed by U+3000, start is 1 and end is 2.
    while (pos < s.size()) {
        char32_t c;
        const bool ok = utf8_next(s, pos, c);
        if (!ok || !is_unicode_white_space(c)) end = pos;
    }
    return s.substr(start, end - start);
}

std::string unicode_lower(std::string_view s) {
    // All code points are decoded first so the sigma rule can look at both neighbours; undecodable
    // sequences become U+FFFD.
    std::vector<char32_t> cps;
    cps.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c;
        cps.push_back(utf8_next(s, pos, c) ? c : char32_t(0xFFFD));
    }
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == 0x130) {
            out.push_back('i');
            utf8_append(out, 0x307);
        } else if (c == 0x3A3) {
            // Capital sigma becomes final sigma (U+03C2) when preceded by a cased letter and not
            // followed by one, and U+03C3 otherwise. Only the immediate neighbours are checked, so
            // at the end of a word it gives the final form.
            const bool after_cased = i > 0 && is_cased(cps[i - 1]);
            const bool before_cased = i + 1 < cps.size() && is_cased(cps[i + 1]);
            utf8_append(out, (after_cased && !before_cased) ? char32_t(0x3C2) : char32_t(0x3C3));
        } else {
            utf8_append(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace support
