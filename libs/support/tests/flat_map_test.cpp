#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/flat_map.hpp"

using support::FlatMap;

namespace {

template <class Map>
std::map<typename Map::key_type, typename Map::mapped_type> sorted(const Map& map) {
    std::map<typename Map::key_type, typename Map::mapped_type> out;
    for (const auto& [key, value] : map) {
        EXPECT_TRUE(out.emplace(key, value).second) << "key seen twice: " << key;
    }
    return out;
}

// Keys whose hashes give the same home slot in a map of 8 slots. Keys from
// 70,000 up, so that the fold of the high half into the low one takes part.
std::vector<std::uint32_t> keys_with_home(std::uint64_t home, std::size_t n) {
    std::vector<std::uint32_t> out;
    for (std::uint64_t k = 70'000; out.size() < n; ++k) {
        if ((((k ^ (k >> 16)) * 0x9E3779B97F4A7C15ull) >> 61) == home) out.push_back(static_cast<std::uint32_t>(k));
    }
    return out;
}

}  // namespace

TEST(FlatMap, OperationsTable) {
    // Each step applies one operation and states the map's contents after it.
    enum class Op { set, erase, clear };
    struct Step {
        Op op;
        std::uint32_t key;
        int value;
        std::size_t removed;  // what erase returns
        std::map<std::uint32_t, int> after;
    };
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    const Step steps[] = {
        {Op::erase, 5, 0, 0, {}},  // erase in an empty map
        {Op::set, 0, 10, 0, {{0, 10}}},
        {Op::set, max, 20, 0, {{0, 10}, {max, 20}}},
        {Op::set, 0, 11, 0, {{0, 11}, {max, 20}}},  // overwrite keeps one entry
        {Op::erase, 7, 0, 0, {{0, 11}, {max, 20}}},
        {Op::erase, 0, 0, 1, {{max, 20}}},
        {Op::erase, 0, 0, 0, {{max, 20}}},
        {Op::clear, 0, 0, 0, {}},
        {Op::set, 3, 30, 0, {{3, 30}}},  // usable after clear
    };
    FlatMap<std::uint32_t, int> map;
    for (std::size_t n = 0; n < std::size(steps); ++n) {
        const Step& s = steps[n];
        switch (s.op) {
            case Op::set: map[s.key] = s.value; break;
            case Op::erase: EXPECT_EQ(map.erase(s.key), s.removed) << "step " << n; break;
            case Op::clear: map.clear(); break;
        }
        EXPECT_EQ(sorted(map), s.after) << "step " << n;
        EXPECT_EQ(map.size(), s.after.size()) << "step " << n;
        EXPECT_EQ(map.empty(), s.after.empty()) << "step " << n;
        for (const auto& [key, value] : s.after) {
            ASSERT_EQ(map.count(key), 1u) << "step " << n;
            EXPECT_EQ(map.at(key), value) << "step " << n;
            EXPECT_EQ(map.find(key)->second, value) << "step " << n;
            ASSERT_NE(map.find_value(key), nullptr) << "step " << n;
            EXPECT_EQ(*map.find_value(key), value) << "step " << n;
        }
    }
    EXPECT_THROW(map.at(99), std::out_of_range);
    EXPECT_TRUE(map.find(99) == map.end());
    EXPECT_EQ(map.find_value(99), nullptr);
    const FlatMap<std::uint32_t, int> fresh;
    EXPECT_EQ(fresh.find_value(0), nullptr);  // no table yet
}

TEST(FlatMap, TryEmplaceLeavesAPresentEntryAndItsArgumentAlone) {
    FlatMap<std::int64_t, std::unique_ptr<int>> map;
    auto first = std::make_unique<int>(1);
    auto [it, inserted] = map.try_emplace(-4, std::move(first));
    EXPECT_TRUE(inserted);
    ASSERT_NE(it->second, nullptr);
    EXPECT_EQ(*it->second, 1);
    auto second = std::make_unique<int>(2);
    auto [again, inserted_again] = map.try_emplace(-4, std::move(second));
    EXPECT_FALSE(inserted_again);
    ASSERT_NE(again->second, nullptr);
    EXPECT_EQ(*again->second, 1);
    ASSERT_NE(second, nullptr);  // not moved from
    auto [assigned, inserted_by_assign] = map.insert_or_assign(-4, std::move(second));
    EXPECT_FALSE(inserted_by_assign);
    ASSERT_NE(assigned->second, nullptr);
    EXPECT_EQ(*assigned->second, 2);
}

TEST(FlatMap, ProbeRunsSurviveEraseAnywhere) {
    // Of 8 slots, one key homed in slot 6, three in slot 7 and one in slot 0:
    // one probe run (6, 7, 0, 1, 2) that wraps around the end of the array.
    // Erasing any of them must leave the others findable (an entry past the
    // wrap stays or moves back by its home, not by its position).
    std::vector<std::uint32_t> keys = keys_with_home(6, 1);
    for (std::uint32_t k : keys_with_home(7, 3)) keys.push_back(k);
    keys.push_back(keys_with_home(0, 1)[0]);
    for (std::size_t gone = 0; gone < keys.size(); ++gone) {
        FlatMap<std::uint32_t, std::uint32_t> map;
        map.reserve(5);
        for (std::uint32_t k : keys) map[k] = k + 1;
        ASSERT_EQ(map.erase(keys[gone]), 1u);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(map.count(keys[i]), i == gone ? 0u : 1u) << "erased #" << gone << ", key #" << i;
            if (i != gone) {
                EXPECT_EQ(map.at(keys[i]), keys[i] + 1);
            }
        }
        EXPECT_EQ(map.size(), keys.size() - 1);
    }
}

TEST(FlatMap, CopiesMovesAndEqualityIgnoreOrder) {
    FlatMap<std::uint32_t, std::string> a;
    for (std::uint32_t k = 0; k < 100; ++k) a[k * 7] = std::to_string(k);
    // The same entries inserted in the opposite order, with a different
    // history of growth and erase.
    FlatMap<std::uint32_t, std::string> b;
    b.reserve(500);
    for (std::uint32_t k = 100; k-- > 0;) b[k * 7] = std::to_string(k);
    b[1] = "extra";
    b.erase(1);
    EXPECT_TRUE(a == b);

    FlatMap<std::uint32_t, std::string> copy = a;
    EXPECT_TRUE(copy == a);
    copy[7] = "changed";
    EXPECT_FALSE(copy == a);
    EXPECT_EQ(a.at(7), "1");  // the copy shares nothing

    FlatMap<std::uint32_t, std::string> moved = std::move(copy);
    EXPECT_EQ(moved.at(7), "changed");
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty and usable
    copy[1] = "again";
    EXPECT_EQ(copy.size(), 1u);

    moved = a;
    EXPECT_TRUE(moved == a);
    moved = FlatMap<std::uint32_t, std::string>{{1, "x"}, {2, "y"}};
    EXPECT_EQ(sorted(moved), (std::map<std::uint32_t, std::string>{{1, "x"}, {2, "y"}}));
    EXPECT_FALSE(moved == a);
}

TEST(FlatMap, RandomOperationsMatchUnorderedMap) {
    // Keys from a small range (many hits and erases of present keys) and from
    // the whole range, with clustered keys and a clear now and then.
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
        FlatMap<std::uint32_t, std::uint64_t> flat;
        std::unordered_map<std::uint32_t, std::uint64_t> reference;
        for (int step = 0; step < 20'000; ++step) {
            const std::uint32_t pick = below(3);
            const std::uint32_t key = pick == 0 ? below(64) : pick == 1 ? 1'000'000 + below(2'000) * 8 : rng();
            const std::uint32_t op = below(100);
            if (op < 45) {
                const std::uint64_t value = rng();
                flat[key] += value;
                reference[key] += value;
            } else if (op < 55) {
                const auto [it, inserted] = flat.try_emplace(key, step);
                const auto [rit, rinserted] = reference.try_emplace(key, step);
                ASSERT_EQ(inserted, rinserted);
                ASSERT_EQ(it->second, rit->second);
            } else if (op < 90) {
                ASSERT_EQ(flat.erase(key), reference.erase(key)) << "seed " << seed << " step " << step;
            } else if (op < 99) {
                const auto it = flat.find(key);
                const auto rit = reference.find(key);
                ASSERT_EQ(it == flat.end(), rit == reference.end());
                // The pointer lookup names the same entry, or none.
                const std::uint64_t* value = std::as_const(flat).find_value(key);
                ASSERT_EQ(value, it == flat.end() ? nullptr : &it->second);
                if (rit != reference.end()) {
                    ASSERT_EQ(it->second, rit->second);
                }
            } else if (below(20) == 0) {
                flat.clear();
                reference.clear();
            }
            ASSERT_EQ(flat.size(), reference.size());
            if (step % 500 == 0) {
                ASSERT_EQ(sorted(flat), (std::map<std::uint32_t, std::uint64_t>(reference.begin(), reference.end())))
                    << "seed " << seed << " step " << step;
            }
        }
        for (const auto& [key, value] : reference) ASSERT_EQ(flat.at(key), value);
        ASSERT_EQ(sorted(flat), (std::map<std::uint32_t, std::uint64_t>(reference.begin(), reference.end())));
    }
}
