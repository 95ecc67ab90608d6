// Reading the system's tables of TCP connections with their owners whole
// (Windows: the IP Helper's tables, one per address family). A table's size
// is known only by asking, it grows while other programs open connections,
// and a read may fail for a moment (wine answers ERROR_OUTOFMEMORY while the
// table changes under its own read). A read is asked again until it fits,
// each time with room in proportion to what the table needed, and a failed
// read is tried again after a pause, within a time that a page load can wait
// (past it, a read that was too small is still asked again once with room for
// what it named).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_peer.hpp"
#include "support/result.hpp"

namespace tessarwind::bridge {

// The system's answers the reading tells apart (Windows' error codes).
inline constexpr std::uint32_t kTableRead = 0;        // NO_ERROR
inline constexpr std::uint32_t kTableTooSmall = 122;  // ERROR_INSUFFICIENT_BUFFER

enum class TableFamily { V4, V6 };

// What the tables are read from.
class TableSource {
public:
    virtual ~TableSource() = default;
    // Asks for the family's table into the `size` bytes at `into` (null when
    // `size` is 0); answers the system's code. On kTableTooSmall `size` holds
    // the room the table needs now.
    virtual std::uint32_t read(TableFamily family, void* into, std::uint32_t& size) = 0;
    // The call read() makes, as an error names it.
    virtual std::string call(TableFamily family) const = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void pause(std::chrono::milliseconds) = 0;
};

struct TableReadLimits {
    // From the first read on; the page's connection waits this long.
    std::chrono::milliseconds patience{3000};
    // Between failed reads, doubling from the first to the longest.
    std::chrono::milliseconds first_pause{10};
    std::chrono::milliseconds longest_pause{250};
    // The room a table is first asked with when nothing is known of it: a
    // few hundred rows, so that a desktop's table is read in one call.
    std::uint32_t first_room = 64u << 10;
    // A table the system says is larger is not read (about 400,000 rows).
    std::uint32_t max_bytes = 64u << 20;
};

// A table as a read that fitted gave it: `bytes` bytes at the start of
// `words` (8-byte aligned, as the system's rows want).
struct TableBytes {
    std::vector<std::uint64_t> words;
    std::size_t bytes = 0;
    const void* data() const { return words.data(); }
};

using TableRead = support::Result<TableBytes, std::string>;

// Reads the family's table whole, starting with `room` bytes. The error
// names the call and the code it last answered: "tabela de conexões
// ilegível ({call} falhou com código {code})", or "tabela de conexões
// ilegível ({call} pede {n} bytes)" past max_bytes.
TableRead read_whole_table(TableSource& source, TableFamily family, std::uint32_t room,
                           const TableReadLimits& limits = {});

// The tables as one thread's checks read them. In a batch of checks (since
// new_batch()) each table is read once, for the first check that needs it:
// every connection of the batch was there by then; a table that could not
// be read is the same error for the whole batch. Without batches each check
// reads again.
class OwnerTables {
public:
    explicit OwnerTables(TableSource& source, TableReadLimits limits = {}) : source_(source), limits_(limits) {}

    // The checks that follow belong to connections accepted before this call.
    void new_batch();

    // The table that holds the connection whose local end is `local` and
    // whose remote end is `remote`: the IPv4 one for two IPv4 ends (a
    // dual-stack socket's IPv4 connection is there too), else the IPv6 one.
    // Valid until the next call.
    const TableRead& table_for(const TcpEndpoint& local, const TcpEndpoint& remote);

private:
    struct Family {
        std::optional<TableRead> read;
        bool fresh = false;      // read for the batch under way
        std::uint32_t room = 0;  // the room the last read that fitted had
    };
    TableSource& source_;
    TableReadLimits limits_;
    bool batches_ = false;
    Family v4_, v6_;
};

}  // namespace tessarwind::bridge
