#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/atomic_file.hpp"
#include "support/file.hpp"

namespace fs = std::filesystem;
using namespace support;

namespace {

fs::path fresh_dir(const char* name) {
    fs::path d = fs::temp_directory_path() /
                 (std::string("kx-file-") + name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Hands out at most `step` bytes per read, to exercise the reader's loops.
class TrickleSource final : public ByteSource {
public:
    TrickleSource(std::vector<std::uint8_t> bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
    Result<std::size_t, IoError> read(std::uint8_t* out, std::size_t n) override {
        const std::size_t k = std::min({n, step_, bytes_.size() - pos_});
        std::copy_n(bytes_.data() + pos_, k, out);
        pos_ += k;
        return k;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t step_;
    std::size_t pos_ = 0;
};

// The count a read or skip gave. A failed one fails the test with its reason
// and gives a count that no check expects.
template <class N>
N count_of(const Result<N, IoError>& r) {
    if (!r) {
        ADD_FAILURE() << r.error().display();
        return std::numeric_limits<N>::max();
    }
    return *r;
}

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

}  // namespace

TEST(File, CreateNewWritesAndRefusesExisting) {
    const fs::path d = fresh_dir("create");
    const fs::path p = d / "a.bin";
    {
        auto f = File::create_new(p, FileAccess::OwnerOnly);
        ASSERT_TRUE(f.ok()) << f.error().display();
        const std::uint8_t bytes[] = {1, 2, 3};
        ASSERT_TRUE(f->write_all(bytes, 3).ok());
        ASSERT_TRUE(f->close().ok());
    }
    auto again = File::create_new(p, FileAccess::Default);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().code, 0);
    auto kept = read_file(p);
    ASSERT_TRUE(kept.ok()) << kept.error().display();
    EXPECT_EQ(*kept, std::string("\x01\x02\x03", 3));  // untouched

    {
        auto r = File::open_read(p);
        ASSERT_TRUE(r.ok());
        std::uint8_t buf[8];
        EXPECT_EQ(count_of(r->read(buf, sizeof buf)), 3u);
        EXPECT_EQ(count_of(r->read(buf, sizeof buf)), 0u);
    }  // closed first: Windows removes no folder holding an open file
    fs::remove_all(d);
}

TEST(File, OpenMissingFails) {
    const fs::path d = fresh_dir("missing");
    auto r = File::open_read(d / "nope");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().code, 0);
    fs::remove_all(d);
}

TEST(BufferedReader, ReadsAndSkipsAcrossBufferBoundaries) {
    const auto bytes = counting(50000);
    for (std::size_t step : {1u, 5u, 4096u, 100000u}) {
        BufferedReader r(std::make_unique<TrickleSource>(bytes, step), 64);
        std::vector<std::uint8_t> got(30);
        ASSERT_EQ(count_of(r.read_up_to(got.data(), 30)), 30u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
        ASSERT_EQ(count_of(r.skip_up_to(1000)), 1000u);
        got.resize(200);  // larger than the buffer: read straight into place
        ASSERT_EQ(count_of(r.read_up_to(got.data(), 200)), 200u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 1030));
        ASSERT_EQ(count_of(r.skip_up_to(100000)), 50000u - 1230u);
        EXPECT_EQ(count_of(r.read_up_to(got.data(), 1)), 0u);
        EXPECT_EQ(count_of(r.skip_up_to(1)), 0u);
    }
}

TEST(BufferedReader, ShortCountAtTheEnd) {
    const auto bytes = counting(10);
    BufferedReader r(std::make_unique<MemorySource>(bytes.data(), bytes.size()), 8192);
    std::uint8_t got[16];
    EXPECT_EQ(count_of(r.read_up_to(got, 16)), 10u);
    EXPECT_EQ(got[9], bytes[9]);
}

TEST(BufferedReader, TakesInPlaceAcrossBufferEdgesMixedWithCopies) {
    // Takes that straddle the buffer's end, fill it exactly, ask for more
    // than it holds (cut to its capacity), mixed with copied reads and skips;
    // every byte comes out in order, and the end gives short counts.
    const auto bytes = counting(5000);
    for (std::size_t step : {1u, 7u, 64u, 100000u}) {
        SCOPED_TRACE(step);
        BufferedReader r(std::make_unique<TrickleSource>(bytes, step), 64);
        std::size_t pos = 0;
        const std::uint8_t* p = nullptr;
        auto take = [&](std::size_t n, std::size_t expect) {
            ASSERT_EQ(count_of(r.take_up_to(n, &p)), expect);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(std::equal(p, p + expect, bytes.begin() + static_cast<std::ptrdiff_t>(pos)));
            pos += expect;
        };
        take(10, 10);
        take(60, 60);   // 54 left in the buffer: moved to the front, the rest read in
        take(64, 64);   // exactly the capacity
        take(500, 64);  // never more than the capacity
        std::uint8_t copy[3];
        ASSERT_EQ(count_of(r.read_up_to(copy, 3)), 3u);
        EXPECT_TRUE(std::equal(copy, copy + 3, bytes.begin() + static_cast<std::ptrdiff_t>(pos)));
        pos += 3;
        ASSERT_EQ(count_of(r.skip_up_to(1000)), 1000u);
        pos += 1000;
        take(33, 33);
        ASSERT_EQ(count_of(r.skip_up_to(bytes.size() - pos - 20)), bytes.size() - pos - 20);
        pos = bytes.size() - 20;
        take(50, 20);  // the source ends first
        EXPECT_EQ(count_of(r.take_up_to(1, &p)), 0u);
    }
}
