#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/bridge_table_read.hpp"

namespace tessarwind::bridge {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kOutOfMemory = 14;  // wine's answer while its table changes under its read
constexpr std::uint32_t kKiB = 1024;

// One answer of the system: a table of `bytes` bytes (too small for a
// smaller room), or a failure with `code`.
struct Answer {
    std::uint32_t code = kTableRead;
    std::uint32_t bytes = 0;
};
Answer table(std::uint32_t bytes) { return {kTableRead, bytes}; }
Answer fails(std::uint32_t code) { return {code, 0}; }

// A system whose answers follow a script, one per read, the last one again
// once the script is done. Its clock moves only by the pauses asked for and
// by each read's own time. A table may grow between two reads by `growth`
// of itself (another program opening connections as fast as the table
// already holds them), from the second read on.
class ScriptedTables : public TableSource {
public:
    explicit ScriptedTables(std::vector<Answer> script, std::chrono::milliseconds read_time = 1ms, double growth = 0)
        : script_(std::move(script)), read_time_(read_time), growth_(growth) {}

    std::uint32_t read(TableFamily family, void* into, std::uint32_t& size) override {
        families.push_back(family);
        rooms.push_back(size);
        clock_ += read_time_;
        Answer a = script_[std::min(next_++, script_.size() - 1)];
        if (a.code != kTableRead) return a.code;
        a.bytes = grown(a.bytes);
        if (size < a.bytes || !into) {
            size = a.bytes;
            return kTableTooSmall;
        }
        std::memcpy(into, &a.bytes, sizeof a.bytes);  // which table this is, for the test
        return kTableRead;
    }
    std::string call(TableFamily family) const override {
        return family == TableFamily::V4 ? "GetExtendedTcpTable(AF_INET)" : "GetExtendedTcpTable(AF_INET6)";
    }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point() + clock_; }
    void pause(std::chrono::milliseconds d) override {
        pauses.push_back(d);
        clock_ += d;
    }
    std::chrono::milliseconds elapsed() const { return clock_; }

    std::vector<TableFamily> families;
    std::vector<std::uint32_t> rooms;
    std::vector<std::chrono::milliseconds> pauses;

private:
    // `bytes` after growing by `growth_` at every read before this one (up
    // to what a size can say).
    std::uint32_t grown(std::uint32_t bytes) const {
        double size = bytes;
        for (std::size_t i = 1; i < rooms.size() && size < 4e9; ++i) size *= 1 + growth_;
        return static_cast<std::uint32_t>(std::min(size, 4e9));
    }

    std::vector<Answer> script_;
    std::size_t next_ = 0;
    std::chrono::milliseconds read_time_;
    double growth_;
    std::chrono::milliseconds clock_{1000};
};

// The size of the table a read gave, as the script wrote it.
std::uint32_t table_size(const TableBytes& t) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, t.data(), sizeof bytes);
    return bytes;
}

TEST(TableRead, ATableIsReadUntilItFitsAndFailedReadsAreTriedAgainForAWhile) {
    const TableReadLimits limits;  // 3 s of patience, 64 MiB at most
    const std::string v4 = "GetExtendedTcpTable(AF_INET)";
    const struct {
        const char* what;
        std::vector<Answer> script;
        std::uint32_t room;    // asked with first
        std::uint32_t table;   // the size of the table read; 0: none
        std::string error;     // when none
        std::size_t reads;     // 0: as many as the patience allows
        std::size_t pauses;
        std::chrono::milliseconds read_time = 1ms;  // each read's own
        double growth = 0;  // of the table between two reads, in proportion to it
    } cases[] = {
        {"fits the first room", {table(1000)}, limits.first_room, 1000, "", 1, 0},
        {"first asked without room", {table(20 * kKiB)}, 0, 20 * kKiB, "", 2, 0},
        // Faster than a fixed few rows of room a call: each time it asks for
        // a quarter more than it needed.
        {"grows past the room several times, then fits",
         {table(100 * kKiB), table(300 * kKiB), table(1000 * kKiB), table(3000 * kKiB), table(3000 * kKiB)},
         limits.first_room, 3000 * kKiB, "", 5, 0},
        // Growing by a fifth of itself between the read that names its size
        // and the next one: a few rows of room more than it needed would
        // fall further behind at every read.
        {"grows by a fifth between reads", {table(1000 * kKiB)}, limits.first_room, 1200 * kKiB, "", 2, 0, 1ms, 0.2},
        {"out of memory twice, then a table", {fails(kOutOfMemory), fails(kOutOfMemory), table(1000)}, limits.first_room, 1000, "", 3, 2},
        {"grows, fails, grows, then fits",
         {table(100 * kKiB), fails(kOutOfMemory), table(200 * kKiB), table(200 * kKiB)}, limits.first_room, 200 * kKiB,
         "", 4, 1},
        {"unreadable throughout", {fails(kOutOfMemory)}, limits.first_room, 0,
         "tabela de conexões ilegível (" + v4 + " falhou com código 14)", 0, 0},
        {"too small, though the room was enough", {fails(kTableTooSmall)}, limits.first_room, 0,
         "tabela de conexões ilegível (" + v4 + " falhou com código 122)", 0, 0},
        {"larger than a table may be", {table(limits.max_bytes + 1)}, limits.first_room, 0,
         "tabela de conexões ilegível (" + v4 + " pede " + std::to_string(limits.max_bytes + 1) + " bytes)", 1, 0},
        // Each call as long as the patience or longer (wine's, on tens of
        // thousands of rows): a read too small is asked again once with the
        // room it named, and nothing else is tried past the patience.
        {"slow reads: too small, then fits", {table(3000 * kKiB)}, limits.first_room, 3000 * kKiB, "", 2, 0, 4000ms},
        {"slow reads: outgrowing the room each time", {table(100 * kKiB), table(300 * kKiB), table(300 * kKiB)},
         limits.first_room, 0, "tabela de conexões ilegível (" + v4 + " falhou com código 122)", 2, 0, 4000ms},
        {"slow reads: a failure", {fails(kOutOfMemory), table(1000)}, limits.first_room, 0,
         "tabela de conexões ilegível (" + v4 + " falhou com código 14)", 1, 0, 4000ms},
    };
    for (const auto& c : cases) {
        ScriptedTables system(c.script, c.read_time, c.growth);
        const auto read = read_whole_table(system, TableFamily::V4, c.room, limits);
        if (c.table) {
            ASSERT_TRUE(read) << c.what << ": " << read.error();
            EXPECT_EQ(table_size(*read), c.table) << c.what;
            EXPECT_GE(read->bytes, c.table) << c.what;
            EXPECT_GE(read->words.size() * 8, read->bytes) << c.what;
        } else {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.error(), c.error) << c.what;
        }
        if (c.reads) {
            EXPECT_EQ(system.rooms.size(), c.reads) << c.what;
            EXPECT_EQ(system.pauses.size(), c.pauses) << c.what;
        }
        for (const std::uint32_t room : system.rooms) EXPECT_LE(room, limits.max_bytes) << c.what;
        if (!c.reads) {
            // Tried again, with growing pauses, until the patience ran out
            // and not much longer.
            EXPECT_GT(system.rooms.size(), 5u) << c.what;
            EXPECT_GE(system.elapsed(), 1000ms + limits.patience) << c.what;
            EXPECT_LE(system.elapsed(), 1000ms + limits.patience + limits.longest_pause + 2ms) << c.what;
            for (std::size_t i = 1; i < system.pauses.size(); ++i)
                EXPECT_LE(system.pauses[i], limits.longest_pause) << c.what;
            ASSERT_GE(system.pauses.size(), 2u) << c.what;
            EXPECT_EQ(system.pauses.front(), limits.first_pause) << c.what;
            EXPECT_GT(system.pauses[1], system.pauses[0]) << c.what;
        }
    }
}

TEST(TableRead, EachConnectionReadsOnlyTheTableOfItsAddressFamily) {
    const TcpEndpoint v4a = ipv4_endpoint({127, 0, 0, 1}, 50000), v4b = ipv4_endpoint({127, 0, 0, 1}, 8080);
    TcpEndpoint v6a, v6b;
    v6a.addr[15] = v6b.addr[15] = 1;  // ::1
    v6a.port = 50000;
    v6b.port = 8080;
    const struct {
        const char* what;
        TcpEndpoint local, remote;
        TableFamily read;
    } cases[] = {
        {"IPv4", v4a, v4b, TableFamily::V4},
        {"IPv6", v6a, v6b, TableFamily::V6},
        {"an IPv4 end and an IPv6 one", v4a, v6b, TableFamily::V6},
    };
    for (const auto& c : cases) {
        ScriptedTables system({table(1000)});
        OwnerTables tables(system);
        ASSERT_TRUE(tables.table_for(c.local, c.remote)) << c.what;
        EXPECT_EQ(system.families, std::vector<TableFamily>{c.read}) << c.what;
    }
}

TEST(TableRead, ATableIsReadOncePerBatchOfChecks) {
    const TcpEndpoint peer = ipv4_endpoint({127, 0, 0, 1}, 50000), us = ipv4_endpoint({127, 0, 0, 1}, 8080);
    TcpEndpoint peer6 = peer, us6 = us;
    peer6.addr = us6.addr = {};
    peer6.addr[15] = us6.addr[15] = 1;

    // Without batches each check reads it again.
    {
        ScriptedTables system({table(1000)});
        OwnerTables tables(system);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(tables.table_for(peer, us));
        EXPECT_EQ(system.rooms.size(), 3u);
    }
    // In a batch, once for all its checks; the next batch reads it again,
    // with the room it needed last time.
    {
        ScriptedTables system({table(200 * kKiB)});
        OwnerTables tables(system);
        tables.new_batch();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(tables.table_for(peer, us));
        EXPECT_EQ(system.rooms.size(), 2u);  // the first room, then room for what it needed
        ASSERT_TRUE(tables.table_for(peer6, us6));
        EXPECT_EQ(system.families.back(), TableFamily::V6);
        const std::size_t before = system.rooms.size();
        tables.new_batch();
        ASSERT_TRUE(tables.table_for(peer, us));
        ASSERT_TRUE(tables.table_for(peer, us));
        EXPECT_EQ(system.rooms.size(), before + 1);
        EXPECT_GE(system.rooms.back(), 200 * kKiB);
    }
    // A table that cannot be read is one error for the whole batch, tried
    // for once; the next batch tries again.
    {
        ScriptedTables system({fails(kOutOfMemory)});
        OwnerTables tables(system);
        tables.new_batch();
        const TableRead& first = tables.table_for(peer, us);
        ASSERT_FALSE(first);
        const std::string error = first.error();
        const std::size_t reads = system.rooms.size();
        const auto elapsed = system.elapsed();
        for (int i = 0; i < 3; ++i) {
            const TableRead& again = tables.table_for(peer, us);
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error(), error);
        }
        EXPECT_EQ(system.rooms.size(), reads);
        EXPECT_EQ(system.elapsed(), elapsed);
        tables.new_batch();
        EXPECT_FALSE(tables.table_for(peer, us));
        EXPECT_GT(system.rooms.size(), reads);
    }
}

}  // namespace
}  // namespace tessarwind::bridge
