/*
 * Parses semantic version text into SemVer and orders two versions by precedence. parse_semver
 * cuts the text in three steps: first build metadata after the first "+", then pre-release
 * identifiers after the first "-" of what remains, then exactly three dot-separated numbers.
 * compare_precedence reads only the numbers and the pre-release list.
 */
#include "update/semver.hpp"

#include <algorithm>

#include "support/numbers.hpp"

namespace update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// A numeric part of the version core: digits, no leading zero, fits u64.
bool read_number(std::string_view s, std::uint64_t& out) {
    // Leading zeros are refused before parsing, and an empty result from parse_unsigned rejects
    // the part too. So "01" and "" fail, while "0" gives 0.
    if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto n = support::parse_unsigned(s);
    if (!n) return false;
    out = *n;
    return true;
}

// Splits at dots; every identifier non-empty and of the allowed characters.
bool split_identifiers(std::string_view s, std::vector<std::string>& out) {
    // An empty text, or a leading, trailing or doubled dot, yields an empty identifier and fails.
    // For example, "rc.1" gives {"rc", "1"}.
    for (;;) {
        const std::size_t dot = s.find('.');
        const std::string_view id = s.substr(0, dot);
        if (id.empty()) return false;
        for (char c : id) {
            if (!is_ident_char(c)) return false;
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

// Digits only, compared by value without converting: shorter is smaller
// (no leading zeros), then digit by digit.
int compare_numeric(std::string_view a, std::string_view b) {
    // Comparing by length first is only right without leading zeros, which parse_semver refuses in
    // pre-release identifiers. "9" against "10" is -1 by length alone, and values too large for
    // u64 still compare.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_u64(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

support::Result<SemVer, std::string> parse_semver(std::string_view text) {
    auto invalid = [&] { return support::err("versão inválida: \"" + std::string(text) + "\""); };
    SemVer v;
    std::string_view rest = text;
    // "+" is searched first so that a hyphen in build metadata, as in "1.0.0+b-1", is not taken
    // for a pre-release. "1.2.3-rc.1+b.7" gives build "b.7", pre_release {"rc", "1"} and core
    // "1.2.3".
    const std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        std::vector<std::string> build;
        if (!split_identifiers(rest.substr(plus + 1), build)) return invalid();
        v.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
    }
    const std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos) {
        if (!split_identifiers(rest.substr(dash + 1), v.pre_release)) return invalid();
        for (const std::string& id : v.pre_release) {
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return invalid();
        }
        rest = rest.substr(0, dash);
    }
    const std::size_t dot1 = rest.find('.');
    if (dot1 == std::string_view::npos) return invalid();
    const std::size_t dot2 = rest.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return invalid();
    if (!read_number(rest.substr(0, dot1), v.major) || !read_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
        !read_number(rest.substr(dot2 + 1), v.patch)) {
        return invalid();
    }
    return v;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
    if (int c = compare_u64(a.major, b.major)) return c;
    if (int c = compare_u64(a.minor, b.minor)) return c;
    if (int c = compare_u64(a.patch, b.patch)) return c;
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // A release is above its pre-releases.
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    }
    // Identifiers are compared pairwise up to the shorter list. "beta.2" is below "beta.11" by
    // value, and "1" is below "alpha" because numeric identifiers rank under alphanumeric ones.
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool xn = all_digits(x);
        const bool yn = all_digits(y);
        int c = 0;
        if (xn && yn) {
            c = compare_numeric(x, y);
        } else if (xn != yn) {
            c = xn ? -1 : 1;
        } else {
            const int k = x.compare(y);
            c = k < 0 ? -1 : (k > 0 ? 1 : 0);
        }
        if (c != 0) return c;
    }
    // When every shared identifier is equal, the longer list is higher, so "alpha" is below
    // "alpha.1".
    return compare_u64(a.pre_release.size(), b.pre_release.size());
}

}  // namespace update
