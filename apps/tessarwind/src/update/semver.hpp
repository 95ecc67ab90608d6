// Semantic versions (semver.org 2.0.0): parsing and precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace update {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
    std::string build;                     // after "+"; no part of precedence
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]": numbers without leading zeros that fit
// 64 bits, identifiers of [0-9A-Za-z-], none empty, numeric pre-release
// identifiers without leading zeros. Error: "versão inválida: \"{}\"".
support::Result<SemVer, std::string> parse_semver(std::string_view text);

// Negative, zero or positive as `a` has lower, the same or higher precedence
// than `b`: numbers first, then a pre-release is lower than none, then the
// identifiers one by one (numeric ones by value and below alphanumeric ones,
// alphanumeric ones in ASCII order, more identifiers above fewer). Build
// metadata is ignored.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace update
