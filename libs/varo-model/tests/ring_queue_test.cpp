// The ring behind the meter's timelines and cast buffer: entries come out
// oldest first however often the ring wrapped, grew or was copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "varo_model/ring_queue.hpp"

namespace model {
namespace {

struct Entry {
    double time = 0;
    std::uint32_t value = 0;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> contents(const RingQueue<Entry>& ring) {
    std::vector<Entry> out;
    for (const Entry& e : ring) out.push_back(e);
    return out;
}

std::vector<Entry> contents(const std::deque<Entry>& reference) { return {reference.begin(), reference.end()}; }

// Random pushes and pops against a deque: the ring wraps many times, grows
// while its oldest entry sits in the middle of its storage, and is copied and
// moved while wrapped; front, back, indexing and iteration must agree with
// the deque after every step.
TEST(RingQueue, MatchesADequeThroughWrapsGrowthAndCopies) {
    std::mt19937 rng(11);
    RingQueue<Entry> ring;
    std::deque<Entry> reference;
    std::uint32_t next = 0;
    int growths_after_pops = 0;  // growths while the oldest entry was not the first stored
    bool popped = false;
    for (int step = 0; step < 20'000; ++step) {
        const unsigned pick = rng() % 100;
        if (pick < 55 || reference.empty()) {
            const Entry e{next * 0.5, next};
            ++next;
            if (ring.size() == ring.capacity() && popped) {
                ++growths_after_pops;
                popped = false;
            }
            if (pick % 2 == 0) {
                ring.push_back(e);
            } else {
                Entry& slot = ring.emplace_back();
                EXPECT_EQ(slot, Entry{});
                slot = e;
            }
            reference.push_back(e);
        } else if (pick < 97) {
            ring.pop_front();
            reference.pop_front();
            popped = true;
        } else if (pick < 98) {
            RingQueue<Entry> copy(ring);
            ASSERT_EQ(contents(copy), contents(reference));
            ASSERT_TRUE(copy == ring);
            ring = std::move(copy);
        } else if (pick < 99) {
            RingQueue<Entry> other;
            other.push_back({-1, 999});
            other = ring;
            ASSERT_EQ(contents(other), contents(reference));
        } else {
            RingQueue<Entry> moved(std::move(ring));
            ring = std::move(moved);
        }
        ASSERT_EQ(ring.size(), reference.size());
        ASSERT_EQ(ring.empty(), reference.empty());
        if (!reference.empty()) {
            ASSERT_EQ(ring.front(), reference.front());
            ASSERT_EQ(ring.back(), reference.back());
            const std::size_t mid = reference.size() / 2;
            ASSERT_EQ(ring[mid], reference[mid]);
        }
        if (step % 97 == 0) {
            ASSERT_EQ(contents(ring), contents(reference));
        }
    }
    EXPECT_GE(growths_after_pops, 3);
}

// The timelines of a long fight: a steady window of entries pushed at the
// back and dropped at the front keeps the ring at its first size, and a
// cleared ring is reused without growing.
TEST(RingQueue, SteadyWindowWrapsWithoutGrowingAndClearKeepsRoom) {
    RingQueue<Entry> ring;
    for (std::uint32_t i = 0; i < 10; ++i) ring.push_back({double(i), i});
    const std::size_t room = ring.capacity();
    ASSERT_GE(room, 10u);
    for (std::uint32_t i = 10; i < 1000; ++i) {
        ring.push_back({double(i), i});
        ring.pop_front();
        ASSERT_EQ(ring.front().value, i - 9);
        ASSERT_EQ(ring.back().value, i);
    }
    EXPECT_EQ(ring.capacity(), room);
    EXPECT_EQ(ring.size(), 10u);

    ring.clear();
    EXPECT_TRUE(ring.empty());
    for (std::uint32_t i = 0; i < room; ++i) ring.push_back({0, i});
    EXPECT_EQ(ring.capacity(), room);
    EXPECT_EQ(ring.front().value, 0u);
    EXPECT_EQ(ring.back().value, room - 1);

    RingQueue<Entry> a;
    RingQueue<Entry> b;
    a.push_back({1, 1});
    b.push_back({1, 1});
    b.push_back({2, 2});
    EXPECT_FALSE(a == b);
    b.pop_front();
    EXPECT_FALSE(a == b);
    a.push_back({2, 2});
    a.pop_front();
    EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace model
