#include "support/small_vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using support::SmallVector;
using Small = SmallVector<std::uint32_t, 4>;

namespace {

Small filled(std::uint32_t n) {
    Small v;
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(i * 7 + 1);
    return v;
}

std::vector<std::uint32_t> expected(std::uint32_t n) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(i * 7 + 1);
    return v;
}

}  // namespace

// Values survive the move from the inline array to the heap and every copy,
// move and assignment, for sizes on both sides of the inline capacity.
TEST(SmallVectorTest, KeepsItsValuesAcrossGrowthCopiesAndMoves) {
    for (const std::uint32_t n : {0u, 1u, 4u, 5u, 9u, 100u}) {
        SCOPED_TRACE(n);
        Small v = filled(n);
        EXPECT_EQ(v, expected(n));
        EXPECT_EQ(v.size(), n);
        EXPECT_GE(v.capacity(), n);

        const Small copy = v;
        EXPECT_EQ(copy, v);
        EXPECT_NE(copy.data(), v.data());

        Small moved = std::move(v);
        EXPECT_EQ(moved, expected(n));
        EXPECT_TRUE(v.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
        v.push_back(3);          // and usable
        EXPECT_EQ(v, (std::vector<std::uint32_t>{3}));

        // Assignments over lists of both kinds, larger and smaller.
        for (const std::uint32_t m : {0u, 3u, 50u}) {
            Small target = filled(m);
            target = copy;
            EXPECT_EQ(target, expected(n));
            Small moved_into = filled(m);
            moved_into = Small(copy);
            EXPECT_EQ(moved_into, expected(n));
            Small from_vector = filled(m);
            from_vector = expected(n);
            EXPECT_EQ(from_vector, expected(n));
        }
        Small self = copy;
        self = *&self;
        EXPECT_EQ(self, expected(n));
    }
    EXPECT_FALSE(filled(5) == filled(4));
    EXPECT_FALSE(filled(3) == expected(4));
}
