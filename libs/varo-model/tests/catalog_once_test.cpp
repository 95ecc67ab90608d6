/*
 * Checks detail::keep_or_empty, which turns a catalog load result into a heap pointer. On success
 * it holds the loaded value; on failure it holds an empty value after a one-line report to the
 * given stream. The last test copies the accessor pattern, a function-local static set by a
 * loader, and runs it from eight threads to show that the loader and its report each happen once.
 */
#include "catalog_once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace model {
namespace {

// Everything written to a temporary stream.
std::string contents(std::FILE* f) {
    std::string out;
    // Rewinds first because the stream's position sits at the end after writing.
    std::rewind(f);
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

TEST(CatalogOnce, KeepsWhatLoaded) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    const std::vector<int>* kept =
        detail::keep_or_empty(support::Result<std::vector<int>, std::string>(std::vector<int>{1, 2}), sink);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, (std::vector<int>{1, 2}));
    EXPECT_EQ(contents(sink), "");
    // The caller owns the returned object, so the test deletes it.
    delete kept;
    std::fclose(sink);
}

TEST(CatalogOnce, ReportsAFailureAndGivesAnEmptyCatalog) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    using R = support::Result<std::vector<int>, std::string>;
    const std::vector<int>* plain = detail::keep_or_empty(R(support::err(std::string("catálogo de NPCs inválido: x"))), sink);
    const std::vector<int>* named = detail::keep_or_empty(R(support::err(std::string("nomes: skill 1a"))), sink, "es");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(plain->empty());
    EXPECT_TRUE(named->empty());
    // Each report is "varo-model: ", then the optional language tag followed by ": ", then the
    // message and a newline.
    EXPECT_EQ(contents(sink), "varo-model: catálogo de NPCs inválido: x\nvaro-model: es: nomes: skill 1a\n");
    delete plain;
    delete named;
    std::fclose(sink);
}

// The pattern of the catalog accessors, with a loader that fails and counts.
std::atomic<int> loads{0};
std::FILE* failure_sink = nullptr;

// It hands out the pointer itself, so that the threads below can count a
// null one as not empty rather than read through it.
const std::vector<int>* failing_catalog() {
    // The static is set up once even when threads race for it; the yield widens the window in
    // which a second load would show up.
    static const std::vector<int>* const catalog = [] {
        loads.fetch_add(1);
        std::this_thread::yield();
        return detail::keep_or_empty(
            support::Result<std::vector<int>, std::string>(support::err(std::string("quebrado"))), failure_sink);
    }();
    return catalog;
}

TEST(CatalogOnce, ManyThreadsLoadOnceAndReportOnce) {
    failure_sink = std::tmpfile();
    ASSERT_NE(failure_sink, nullptr);
    std::vector<std::thread> threads;
    std::atomic<int> empty{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                const std::vector<int>* catalog = failing_catalog();
                if (catalog != nullptr && catalog->empty()) empty.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(loads.load(), 1);
    // 8 threads times 100 calls, each of which sees the same empty catalog.
    EXPECT_EQ(empty.load(), 800);
    EXPECT_EQ(contents(failure_sink), "varo-model: quebrado\n");
    std::fclose(failure_sink);
}

}  // namespace
}  // namespace model
