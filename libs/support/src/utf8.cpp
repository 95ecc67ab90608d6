/*
 * Decodes, validates, repairs and encodes UTF-8 and converts between UTF-8 and UTF-16. Everything
 * rests on sequence_at, which checks one sequence against the well-formed byte ranges and reports
 * how many bytes an invalid one spans. utf8_next advances past valid or invalid sequences alike,
 * and the scanning functions call it in a loop so they always make progress.
 */
#include "support/utf8.hpp"

namespace support {

namespace {

// Returns the length of a valid sequence at s[pos], or 0 when invalid; on an
// invalid sequence `bad` receives the length of its maximal invalid subpart.
std::size_t sequence_at(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& bad) {
    // The caller must ensure pos < s.size().
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value;
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        // After 0xE0 the second byte must be at least 0xA0 (no overlong forms). After 0xED it must
        // be at most 0x9F, which keeps out the surrogates 0xD800-0xDFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        // After 0xF0 the second byte must be at least 0x90, and after 0xF4 at most 0x8F, which
        // caps values at 0x10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Continuation bytes and 0xF5 and above can never start a sequence.
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // For input cut short at the end, bad covers the lead byte and the continuation bytes
        // already accepted. For example, E2 82 at the very end gives bad = 2.
        if (pos + i >= s.size()) {
            bad = i;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[pos + i]);
        const unsigned char l = (i == 1) ? lo : 0x80;
        const unsigned char h = (i == 1) ? hi : 0xBF;
        // The offending byte is not counted in bad, so it starts the next scan. For example, E2 41
        // gives bad = 1, and 'A' is then read normally.
        if (b < l || b > h) {
            bad = i;
            return 0;
        }
        // Each continuation byte adds six bits. E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return need + 1;
}

}  // namespace

// Returns the byte length of the longest valid prefix, which equals s.size() when the whole string
// is valid.
std::size_t utf8_valid_prefix(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        // Fast path over ASCII.
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        std::size_t bad = 0;
        const std::size_t n = sequence_at(s, pos, cp, bad);
        if (n == 0) return pos;
        pos += n;
    }
    return pos;
}

// On failure, pos still moves by the invalid part's length (at least 1), so a loop calling this
// always ends.
bool utf8_next(std::string_view s, std::size_t& pos, char32_t& cp) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(s, pos, cp, bad);
    if (n == 0) {
        pos += bad;
        return false;
    }
    pos += n;
    return true;
}

// Each maximal invalid subpart becomes one three-byte replacement sequence, while valid sequences
// are copied byte for byte.
std::string utf8_repair(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        char32_t cp;
        if (utf8_next(s, pos, cp)) {
            out.append(s.substr(start, pos - start));
        } else {
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

// Picks one to four bytes by size. For example, 0xE9 is below 0x800 and gives C3 A9.
void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Counts the bytes that are not continuation bytes (10xxxxxx) without validating anything.
std::size_t utf8_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp;
        // Undecodable sequences become U+FFFD, one per maximal invalid subpart.
        if (!utf8_next(s, pos, cp)) cp = 0xFFFD;
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Supplementary code points are split into a surrogate pair. For U+1F600, 0xF600 >> 10
            // = 0x3D gives 0xD83D and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one combines into one code point and consumes both
        // units; a surrogate without its partner becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        utf8_append(out, cp);
    }
    return out;
}

}  // namespace support
