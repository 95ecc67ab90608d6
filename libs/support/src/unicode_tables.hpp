// Unicode property tables, generated from ICU by tools/unicode-tables.
#pragma once

#include <cstddef>

namespace support::unicode_tables {

struct CodeRange {
    char32_t first, last;
};
struct LowerPair {
    char32_t from, to;
};

extern const CodeRange alphabetic[];
extern const std::size_t alphabetic_count;
extern const CodeRange numeric[];
extern const std::size_t numeric_count;
extern const LowerPair lower[];
extern const std::size_t lower_count;

}  // namespace support::unicode_tables
