/*
 * Parses RFC 3339 date-times into Unix seconds by hand. Fixed-position fields are read with digits
 * and range-checked, then the optional fraction and the zone are scanned from index 19 onward.
 * days_from_civil turns the date into a day count, and nothing is kept between calls.
 */
#include "update/rfc3339.hpp"

namespace update {

namespace {

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    // Bounds are checked before any index is read, so a short string fails instead of reading past
    // its end. With n at most 4 the value always fits an int.
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of its shifted year. For
    // 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097 + 135080
    // - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

support::Result<std::int64_t, std::string> parse_rfc3339(std::string_view s) {
    auto invalid = [&] { return support::err("data inválida: \"" + std::string(s) + "\""); };
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return invalid();
    }
    // The month test comes first and short-circuits, so days_in_month always indexes kDays with a
    // month in 1..12. Second 60 is simply added, so 23:59:60Z gives the same value as the next
    // day's 00:00:00Z.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return invalid();
    }
    std::size_t pos = 19;
    if (s[pos] == '.') {
        const std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) return invalid();
    }
    if (pos >= s.size()) return invalid();
    int offset = 0;  // seconds east of UTC
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59) {
            return invalid();
        }
        // The offset is subtracted at the end. For example, "1970-01-02T00:00:00+01:00" gives
        // 1*86400 - 3600 = 82800.
        offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return invalid();
    }
    if (pos != s.size()) return invalid();
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second - offset;
}

}  // namespace update
