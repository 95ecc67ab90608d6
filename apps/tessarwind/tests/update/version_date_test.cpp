#include <gtest/gtest.h>

#include "update/rfc3339.hpp"
#include "update/semver.hpp"

using namespace update;

namespace {

int precedence(const char* a, const char* b) {
    auto x = parse_semver(a);
    auto y = parse_semver(b);
    EXPECT_TRUE(x.ok()) << a;
    EXPECT_TRUE(y.ok()) << b;
    if (!x || !y) return 99;
    return compare_precedence(*x, *y);
}

}  // namespace

TEST(SemVer, PrecedenceFollowsTheRules) {
    // Each version is below the next one.
    const char* ascending[] = {
        "0.1.0-beta.4", "0.1.0-beta.10", "0.1.0", "0.1.1",
        "1.0.0-0", "1.0.0-1", "1.0.0-9", "1.0.0-10", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
        "1.9.0", "1.10.0", "1.10.1", "2.0.0", "18446744073709551615.0.0",
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(precedence(ascending[i], ascending[i + 1]), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(precedence(ascending[i + 1], ascending[i]), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata is ignored; long numeric identifiers compare by value.
    EXPECT_EQ(precedence("1.0.0+build.1", "1.0.0+other"), 0);
    EXPECT_EQ(precedence("0.1.0-beta.4+x", "0.1.0-beta.4"), 0);
    EXPECT_LT(precedence("1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000"), 0);

    auto v = parse_semver("1.2.3-rc.1+sha.5114f85");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "sha.5114f85");
}

TEST(SemVer, MalformedVersionsAreRefused) {
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3", "1.2.3 ",
                            "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01", "1.2.3-a_b", "1.2.3+a..b", "1.2.-3",
                            "18446744073709551616.0.0", "1.2.3-é", "-1.2.3"}) {
        auto r = parse_semver(bad);
        ASSERT_FALSE(r.ok()) << '"' << bad << '"';
        EXPECT_EQ(r.error(), "versão inválida: \"" + std::string(bad) + "\"");
    }
    EXPECT_TRUE(parse_semver("1.2.3-0a").ok());  // alphanumeric, not numeric: a leading zero is fine
}

TEST(Rfc3339, InstantsInUnixSeconds) {
    const struct {
        const char* text;
        std::int64_t seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-03-01T12:00:00Z", 1772366400},
        {"2026-03-01t12:00:00z", 1772366400},
        {"2026-03-01T09:00:00-03:00", 1772366400},
        {"2026-03-01T17:30:00+05:30", 1772366400},
        {"2026-03-01T12:00:00.999999Z", 1772366400},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2016-12-31T23:59:60Z", 1483228800},  // a leap second reads as the next second
        {"1969-12-31T23:59:59Z", -1},
        {"0001-01-01T00:00:00Z", -62135596800},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const auto& c : cases) {
        auto r = parse_rfc3339(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.seconds) << c.text;
    }
}

TEST(Rfc3339, MalformedDatesAreRefused) {
    for (const char* bad : {"", "2026-03-01", "2026-03-01T12:00:00", "2026-03-01 12:00:00Z", "2026-3-01T12:00:00Z",
                            "2026-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                            "2026-00-01T00:00:00Z", "2026-04-31T00:00:00Z", "2026-03-01T24:00:00Z",
                            "2026-03-01T12:60:00Z", "2026-03-01T12:00:61Z", "2026-03-01T12:00:00.Z",
                            "2026-03-01T12:00:00+0300", "2026-03-01T12:00:00+24:00", "2026-03-01T12:00:00+03:60",
                            "2026-03-01T12:00:00Zjunk", "+2026-03-01T12:00:00Z", "2026-03-01T12:00:00 Z"}) {
        auto r = parse_rfc3339(bad);
        ASSERT_FALSE(r.ok()) << '"' << bad << '"';
        EXPECT_EQ(r.error(), "data inválida: \"" + std::string(bad) + "\"");
    }
}
