/*
 * Tests the panel positions file and the store built on it. The first tests cover the exact text
 * written by positions_json, and what parse_positions accepts and rejects with exact messages. The
 * rest cover PanelPositions: load never fails but may leave a notice, and a change is written once
 * after a second without further moves. A failed write stays pending and is retried with back-off,
 * and an exit save is tried at once. Each store test works in a fresh random folder made by
 * TempDir.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>

#include "core/positions.hpp"
#include "support/atomic_file.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixed base instant; every set, save and next_check call below is stamped as an offset from it.
const Instant t0 = Instant{} + 100h;

// The folder name joins two random_device draws under the system temp folder. The destructor
// removes it through an error_code, so a failed cleanup does not throw.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("kx-overlay-pos-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Creates the parent folders first and writes in binary, so bytes such as the 0xff below reach the
// file unchanged.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A failed read yields "<missing>", so a comparison against the expected contents fails with
// readable text.
std::string read(const fs::path& p) {
    auto r = support::read_file(p);
    return r ? *r : std::string("<missing>");
}

// Panels come out sorted by name (dps, mascotes, outro, whatever the insertion order) with
// two-space indents. Each coordinate has at least one decimal, and there is no final newline.
TEST(PositionsFile, ExactLayout) {
    SavedPositions s;
    EXPECT_EQ(positions_json(s), "{\n  \"paineis\": {}\n}");
    s.paineis["dps"] = {40, 440};
    EXPECT_EQ(positions_json(s), "{\n  \"paineis\": {\n    \"dps\": [\n      40.0,\n      440.0\n    ]\n  }\n}");
    s.paineis["outro"] = {-1.5f, 0.1f};
    s.paineis["mascotes"] = {470, 120};
    EXPECT_EQ(positions_json(s),
              "{\n  \"paineis\": {\n"
              "    \"dps\": [\n      40.0,\n      440.0\n    ],\n"
              "    \"mascotes\": [\n      470.0,\n      120.0\n    ],\n"
              "    \"outro\": [\n      -1.5,\n      0.1\n    ]\n  }\n}");
}

// Unknown fields are skipped, and a top-level array is read as the record's fields in order. A
// repeated panel name keeps its last value, so a later non-finite value removes the panel
// altogether.
TEST(PositionsFile, ReadingAcceptsWhatMeansTheSameRecord) {
    struct Case {
        const char* text;
        std::map<std::string, Vec2> expected;
    };
    const Case cases[] = {
        {R"({"paineis":{}})", {}},
        {R"( { "x": [1, {"a": null}], "paineis" : { "dps" : [ 10 , 20.5 ] } , "y": true } )", {{"dps", {10, 20.5f}}}},
        {R"([{"dps":[1,2]}])", {{"dps", {1, 2}}}},
        {R"({"paineis":{"dps":[1,2],"dps":[3,4]}})", {{"dps", {3, 4}}}},
        // Not finite as f32: dropped, so that the file never holds a null.
        {R"({"paineis":{"dps":[1e39,2],"outro":[5,6]}})", {{"outro", {5, 6}}}},
        {R"({"paineis":{"dps":[1,2],"dps":[1,-1e39]}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_positions(c.text);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(r->paineis, c.expected);
    }
    // Each message must match exactly, with line and column; empty text reports column 0.
    const std::pair<const char*, const char*> bad[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({})", "missing field `paineis` at line 1 column 2"},
        {R"({"paineis":{},"paineis":{}})", "duplicate field `paineis` at line 1 column 23"},
        {R"({"paineis":{"dps":[1]}})", "invalid length 1, expected an array of length 2 at line 1 column 21"},
        {R"({"paineis":{"dps":[1,2,3]}})", "trailing characters at line 1 column 24"},
        {R"({"paineis":{"dps":[1,null]}})", "invalid type: null, expected f32 at line 1 column 25"},
        {R"({"paineis":{}} x)", "trailing characters at line 1 column 16"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text);
        auto r = parse_positions(text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), message);
    }
}

// A missing file and no path at all both load silently with no panels. Every other failure leaves
// a notice that starts with the path.
TEST(PanelPositions, LoadNeverFailsAndLeavesANotice) {
    TempDir dir;
    const fs::path file = dir.path / "korvanix" / "overlay.json";
    const std::string shown = file.string();

    auto absent = PanelPositions::load(file);
    EXPECT_FALSE(absent.notice());
    EXPECT_TRUE(absent.saved().paineis.empty());

    auto none = PanelPositions::load(std::nullopt);
    EXPECT_FALSE(none.notice());

    write(file, "");
    EXPECT_EQ(PanelPositions::load(file).notice(), shown + ": ignorado (EOF while parsing a value at line 1 column 0)");

    write(file, "{\"paineis\":{\"dps\":[1,2]}}\xff");
    EXPECT_EQ(PanelPositions::load(file).notice(), shown + ": stream did not contain valid UTF-8");

    // The panel name alone is kMaxPositionsFile bytes, so the whole file is over the limit.
    write(file, "{\"paineis\":{\"" + std::string(kMaxPositionsFile, 'x') + "\":[1,2]}}");
    auto big = PanelPositions::load(file);
    ASSERT_TRUE(big.notice());
    EXPECT_EQ(big.notice()->rfind(shown + ": ", 0), 0u);
    EXPECT_TRUE(big.saved().paineis.empty());

    fs::remove(file);
    fs::create_directories(file);
    auto folder = PanelPositions::load(file);
    ASSERT_TRUE(folder.notice());
    EXPECT_EQ(folder.notice()->rfind(shown + ": ", 0), 0u);
}

#ifndef _WIN32
// umask(0) means a 0700 folder can only come from save itself, not from a masking umask; the old
// mask is restored right away.
TEST(PanelPositions, SavesIntoAFolderOfItsOwnerAlone) {
    TempDir dir;
    const fs::path file = dir.path / "korvanix" / "overlay.json";
    auto store = PanelPositions::load(file);
    store.set("dps", {10, 20}, t0);
    const mode_t old = ::umask(0);
    store.save(t0, true);
    ::umask(old);
    ASSERT_FALSE(store.notice()) << *store.notice();
    EXPECT_EQ(read(file), positions_json(store.saved()));
    struct stat st{};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
#endif

TEST(PanelPositions, SavedOnceAfterASecondOfQuietAndAtExit) {
    TempDir dir;
    const fs::path file = dir.path / "korvanix" / "overlay.json";
    write(file, R"({"paineis":{"outro":[1,2],"dps":[10,20]}})");
    auto store = PanelPositions::load(file);
    ASSERT_FALSE(store.notice());
    EXPECT_EQ(store.position("dps"), (Vec2{10, 20}));

    // A window at rest never makes the store dirty.
    store.set("dps", {10, 20}, t0);
    EXPECT_FALSE(store.pending());
    EXPECT_EQ(store.next_check(t0), std::nullopt);
    // A NaN coordinate is ignored, so nothing becomes pending.
    store.set("dps", {std::nanf(""), 3}, t0);
    EXPECT_FALSE(store.pending());

    // Dragging: every frame re-stamps; the file is written once, a second
    // after the last move.
    for (int i = 0; i < 30; ++i) store.set("dps", {10.0f + i, 20}, t0 + i * 100ms);
    // Thirty moves at 100 ms steps end at 29 × 100 ms = 2900 ms. next_check then answers half a
    // second later, not at the one-second save time.
    const Instant last = t0 + 2900ms;
    EXPECT_EQ(store.next_check(last), last + 500ms);
    // 999 ms after the last move the write is not due yet; at exactly 1 s it is written.
    store.save(last + 999ms, false);
    EXPECT_TRUE(store.pending());
    EXPECT_EQ(read(file), R"({"paineis":{"outro":[1,2],"dps":[10,20]}})");
    store.save(last + 1s, false);
    EXPECT_FALSE(store.pending());
    EXPECT_EQ(store.next_check(last + 1s), std::nullopt);
    // The x value is 10 + 29 = 39, and the rewritten file is sorted and indented.
    EXPECT_EQ(read(file),
              "{\n  \"paineis\": {\n    \"dps\": [\n      39.0,\n      20.0\n    ],\n"
              "    \"outro\": [\n      1.0,\n      2.0\n    ]\n  }\n}");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // A change later than "now" is not due; at exit it is written at once.
    store.set("mascotes", {470, 120}, last + 10s);
    // The change is stamped at last + 10 s, so a normal save at last + 9 s does not write it; the
    // exit save does.
    store.save(last + 9s, false);
    EXPECT_TRUE(store.pending());
    store.save(last + 9s, true);
    EXPECT_FALSE(store.pending());
    EXPECT_EQ(PanelPositions::load(file).position("mascotes"), (Vec2{470, 120}));
}

TEST(PanelPositions, AFailedSaveStaysPendingAndIsRetriedWithBackOff) {
    TempDir dir;
    const fs::path file = dir.path / "korvanix" / "overlay.json";
    const std::string shown = file.string();
    // A folder stands where the file goes (the tests may run as root, so
    // access rights would change nothing).
    fs::create_directories(file);
    auto store = PanelPositions::load(std::optional<fs::path>(file));
    // Replaces the loaded store, whose notice came from reading a folder, so later notices come
    // from saves alone.
    store = PanelPositions(file);
    store.set("dps", {5, 6}, t0);

    Instant now = t0 + 1s;
    store.save(now, false);
    ASSERT_TRUE(store.notice());
    EXPECT_EQ(store.notice()->rfind(shown + ": não gravado (", 0), 0u) << *store.notice();
    EXPECT_TRUE(store.pending());
    // The failed write leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    // The next attempts: 1 s, 2 s, 4 s ... later, at most a minute apart.
    std::vector<std::chrono::seconds> waits;
    // Each round first saves 1 ms early, which must do nothing, then saves on time and fails
    // again. The waits double from 1 s, and 64 s is capped to 60 s.
    for (int i = 0; i < 9; ++i) {
        const auto next = store.next_check(now);
        ASSERT_TRUE(next);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*next - now));
        store.save(*next - 1ms, false);  // not yet
        now = *next;
        store.save(now, false);
        EXPECT_TRUE(store.pending());
    }
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));

    // Once the folder is gone the next attempt succeeds and nothing was lost.
    fs::remove(file);
    const auto retry = store.next_check(now);
    ASSERT_TRUE(retry) << "no retry planned";
    now = *retry;
    store.save(now, false);
    EXPECT_FALSE(store.pending());
    EXPECT_FALSE(store.notice());
    EXPECT_EQ(PanelPositions::load(file).position("dps"), (Vec2{5, 6}));
}

// The first failure at t0 + 1 s sets the retry to t0 + 2 s. The exit save at t0 + 1.1 s still
// writes.
TEST(PanelPositions, ExitTriesAgainAfterAFailureAndAStoreWithoutFileNeverWaits) {
    TempDir dir;
    const fs::path file = dir.path / "overlay.json";
    fs::create_directories(file);
    PanelPositions store(file);
    store.set("dps", {1, 2}, t0);
    store.save(t0 + 1s, false);
    ASSERT_TRUE(store.notice());
    fs::remove(file);
    store.save(t0 + 1100ms, true);  // exit: before the retry time, still tried
    EXPECT_FALSE(store.pending());
    EXPECT_EQ(PanelPositions::load(file).position("dps"), (Vec2{1, 2}));

    // A store with no path keeps positions in memory only: nothing becomes pending, no check is
    // planned, and an exit save leaves no notice.
    PanelPositions nowhere;
    nowhere.set("dps", {7, 8}, t0);
    EXPECT_EQ(nowhere.position("dps"), (Vec2{7, 8}));
    EXPECT_FALSE(nowhere.pending());
    EXPECT_EQ(nowhere.next_check(t0), std::nullopt);
    nowhere.save(t0 + 5s, true);
    EXPECT_FALSE(nowhere.notice());
}

}  // namespace
}  // namespace overlay
