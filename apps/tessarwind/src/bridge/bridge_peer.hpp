// Who is at the other end of a loopback connection. The bridge serves the user
// who runs the program and nobody else: a connection whose peer socket belongs
// to a process of another user is closed before anything is read from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/result.hpp"

namespace tessarwind::bridge {

// A TCP endpoint; an IPv4 address is kept in its IPv6-mapped form
// (::ffff:a.b.c.d), as a dual-stack socket shows it.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> addr{};
    std::uint16_t port = 0;
    bool operator==(const TcpEndpoint&) const = default;
};

// a.b.c.d:port from the address's four bytes in network order.
TcpEndpoint ipv4_endpoint(const std::array<std::uint8_t, 4>& addr, std::uint16_t port);

// Whether the endpoint is an IPv4 one (its address IPv6-mapped).
bool is_ipv4(const TcpEndpoint& ep);

// Whether the socket at `peer` connected to us at `us` belongs to a process
// of the user who runs this program. False also when its owner cannot be
// found (the peer already gone, an orphaned socket): only a connection shown
// to be the user's own is served. An error when its owner cannot be looked
// for (neither the system's socket lookup nor the table that would hold it
// can be read): its text says why, and the connection is not served.
support::Result<bool, std::string> peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& us);

// What the check of a connection's peer found.
enum class PeerOwner {
    Other,    // not shown to be the user's own (as peer_is_own_user says false)
    Own,      // the user's own
    // Not known yet: the system names the process that holds a socket only
    // once that process has used it (wine builds its table from the
    // processes' open files, and a socket it made for a process is among
    // them only after the process's first send or receive). Checked again
    // once the peer has sent something; never on Linux or Windows itself.
    Unnamed,
};

// peer_is_own_user, with Unnamed where the owner is not known yet.
support::Result<PeerOwner, std::string> peer_owner(const TcpEndpoint& peer, const TcpEndpoint& us);

// The owner of a socket as Linux shows it: its user id and the number of the
// file that holds it (0: an orphaned socket, closed by its process and owned
// by nobody; its user id is then 0 whoever it was).
struct SocketOwner {
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
    bool operator==(const SocketOwner&) const = default;
};

// Whether `owner` is a live socket of the user `our_uid`. An orphaned socket
// is nobody's, root's included.
bool owned_by(const SocketOwner& owner, std::uint32_t our_uid);

// In the text of a Linux connection table (/proc/net/tcp or /proc/net/tcp6:
// a title line, then one row per socket with its local and remote address in
// hexadecimal, its owner's user id and its inode), the owner of the socket
// whose local end is `local` and whose remote end is `remote`. Nothing when no
// row matches or a matching row cannot be read.
std::optional<SocketOwner> connection_table_owner(std::string_view table, const TcpEndpoint& local,
                                                  const TcpEndpoint& remote);

// The same for many connections: the table is read once, and each connection
// is looked up in that reading, as connection_table_owner would find it.
class ConnectionTable {
public:
    explicit ConnectionTable(std::string_view table);
    std::optional<SocketOwner> owner(const TcpEndpoint& local, const TcpEndpoint& remote) const;

private:
    // By the two ends; nothing for a matching row that cannot be read.
    std::unordered_map<std::string, std::optional<SocketOwner>> rows_;
};

// The checks that peer_is_own_user makes next on this thread belong to
// connections accepted before this call: a system table it must read is read
// once for them all (Windows' connection tables; on Linux the /proc tables,
// read only where the kernel refuses the socket lookup).
void new_peer_check_batch();

// The kernel's answer to a socket lookup by address pair (NETLINK_SOCK_DIAG,
// one inet_diag message or an error, in the machine's byte order).
struct DiagAnswer {
    enum class Kind {
        Owner,     // the socket asked for: `owner`
        NoSocket,  // no such socket (or only its TIME_WAIT remains, or a listener on its port stands in)
        Refused,   // the kernel refused the lookup: `error` (a positive errno)
        Malformed  // not a reply to that lookup
    };
    Kind kind = Kind::Malformed;
    SocketOwner owner;
    int error = 0;
};

// Reads the reply to a lookup of the socket whose local end is `local` and
// whose remote end is `remote`; a socket message for other ends is Malformed.
DiagAnswer sock_diag_answer(std::span<const std::uint8_t> reply, const TcpEndpoint& local, const TcpEndpoint& remote);

// Notes what the checks of peer_is_own_user compare later; called once,
// before the bridge listens (before any connection to it can exist). On
// Windows: the processes running now and the wall clock's time base. On
// Linux: whether the kernel's socket lookup works (asked about a listening
// socket of our own; otherwise the first check asks), so that "no such
// socket" means the peer is gone, never a lookup the kernel lacks.
void prepare_peer_checks();

// The wall clock's steps, placed in time by readings of it against a clock
// that never steps (the time since the system started). Each reading is the
// steady time and the wall clock at that moment, in the system's 100 ns
// units; readings whose wall clock less steady clock (the offset) stays
// within kSameOffset of the offset of the run they follow extend that run,
// and a reading past it starts a new one: a step, made at some moment since
// the run's last reading. Time before the first reading is taken to be on
// its offset; no time is placed after the latest reading, which is taken
// once the times it is asked about were read (the check's own reading). Not
// thread-safe.
class ClockSteps {
public:
    // Offsets this close are one: the two clocks' ticks and the slow
    // corrections of a synchronised clock, never a step. A time is placed
    // with as much to spare either side of the readings.
    static constexpr std::int64_t kSameOffset = 10'000'000;  // 1 s
    // The runs kept at most; past that the oldest after the first is dropped
    // and its times are placed by the runs either side.
    static constexpr std::size_t kMaxRuns = 64;

    // A reading older than the last one is ignored.
    void note(std::uint64_t steady, std::uint64_t wall);
    std::size_t runs() const { return runs_.size(); }

    // Whether `wall` is no later than the wall clock at the latest reading,
    // with kSameOffset to spare: a time read before that reading and later
    // than it has a step back between the two. True with no readings.
    bool not_after_latest(std::uint64_t wall) const;

    // Whether the wall clock may have read `wall` at some moment since the
    // first reading: placed on an offset that may have been in force then,
    // it falls no earlier than the first reading and no later than the
    // latest. A time that a step forward skipped was never read. True with no
    // readings.
    bool may_show(std::uint64_t wall) const;

    // Whether the event whose wall clock read `first` may have come no later
    // than the one whose wall clock read `then`: whether each can be placed on
    // the steady clock by an offset that may have been in force there, the
    // first no later than the second and on the same offset or an earlier
    // one, both no later than the latest reading. `first_after_start`: the
    // first is known to have come after the first reading. With no readings
    // the two times are compared as they are.
    bool may_precede(std::uint64_t first, bool first_after_start, std::uint64_t then) const;

private:
    struct Run {
        std::int64_t offset;  // the wall clock less the steady one
        std::int64_t from;    // the steady times of its first and last reading
        std::int64_t to;
    };
    // Whether a time on the steady clock may have been on runs_[i]'s offset:
    // it lies after the run before it ended and before the run after it
    // began (for the last run: no later than its last reading), with
    // kSameOffset to spare either side.
    bool may_hold(std::size_t i, std::int64_t steady) const;
    // Whether `wall` may have been read on runs_[i]'s offset (at the steady
    // time `steady`, which it sets), and, with `after_start`, no earlier than
    // the first reading.
    bool placed_on(std::size_t i, std::int64_t wall, bool after_start, std::int64_t& steady) const;

    std::vector<Run> runs_;
    std::int64_t latest_wall_ = 0;  // the wall clock at the latest reading
};

// Windows: what the pid-reuse rule weighs. A pid is reused after its process
// ends; a process created after the connection's socket was made did not make
// it. Times are the wall clock's 100 ns counts (FILETIME) as each was taken;
// 0 is unknown, and an unknown connection time cannot be checked against (the
// table of an older system).
struct PidEvidence {
    std::uint64_t process_created = 0;     // the process that holds the owning pid now
    std::uint64_t connection_created = 0;  // the connection's socket (made when it was bound)
    // That process (its pid and creation time) was running when the bridge
    // started, so it held its pid through any socket made after that.
    bool ran_before_bridge = false;
    // The wall clock read once those processes had been listed.
    std::uint64_t bridge_started = 0;
};

// Whether the process now holding a connection's owning pid can be the one
// that made its socket: it ran before the bridge started and the socket's
// wall time is at or after that, no later than the check's (a later one has
// a step back before it, which may have come before the bridge started: the
// socket may be older than the bridge) and one the clock may have read since
// the bridge started (a time in a step forward the clock made since was read
// only before it, when the clock ran that far ahead), or it was created no later than
// the socket as the clock's steps in `clock` (the readings since the bridge
// started, the last one the check's, taken after both times were read)
// allow. Only a step back widens the rule, and only for a process whose wall
// time may be from before it and a socket's from after it: what the wall
// clock read in the time just after a step back of N, it also read in the N
// before.
bool pid_could_own(const PidEvidence& e, const ClockSteps& clock);

}  // namespace tessarwind::bridge
