#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bridge/bridge_peer.hpp"
#include "support/file.hpp"

namespace tessarwind::bridge {

namespace {

// A /proc table's length beyond which it is not read (about 400,000 sockets).
constexpr std::size_t kMaxTable = 64u << 20;

// The whole of a /proc table (its size is not known before reading it).
std::optional<std::string> read_table(const char* path) {
    auto f = support::File::open_read(path);
    if (!f) return std::nullopt;
    std::string text;
    std::uint8_t chunk[16384];
    for (;;) {
        auto n = f->read(chunk, sizeof chunk);
        if (!n) return std::nullopt;
        if (*n == 0) return text;
        if (text.size() + *n > kMaxTable) return std::nullopt;
        text.append(reinterpret_cast<const char*>(chunk), *n);
    }
}

// The program's user, which it never changes.
std::uint32_t our_uid() {
    static const std::uint32_t uid = ::getuid();
    return uid;
}

void put_end(const TcpEndpoint& ep, bool v4, __be16& port, __be32 (&addr)[4]) {
    port = htons(ep.port);
    std::memset(addr, 0, sizeof addr);
    std::memcpy(addr, ep.addr.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
}

struct Lookup {
    enum class Kind { Answered, Unavailable } kind;
    DiagAnswer answer;
    std::string why;  // Unavailable
};

// The lookups' netlink socket, kept open by the thread that makes them (the
// bridge's checks' thread: under a flood of connections, opening and closing
// one for each lookup costs more than the lookup). Closed with the thread, or
// after a failed exchange, so that no late answer waits in it.
class DiagSocket {
public:
    ~DiagSocket() { drop(); }

    // The socket; -1 (errno set) when none can be had.
    int get() {
        if (fd_ >= 0) return fd_;
        fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd_ < 0) return -1;
        const timeval limit{2, 0};  // the kernel answers before send returns; this only bounds a surprise
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd_;
    }
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::uint32_t next_seq() { return ++seq_; }

private:
    int fd_ = -1;
    std::uint32_t seq_ = 0;
};

thread_local DiagSocket diag_socket;

// Asks the kernel, through `diag`, for the one socket whose local end is
// `local` and whose remote end is `remote` (an exact lookup: no table is
// walked). A socket on IPv6 connected over IPv4 is found by the IPv4 lookup
// too.
Lookup sock_diag_lookup(DiagSocket& diag, const TcpEndpoint& local, const TcpEndpoint& remote) {
    const int fd = diag.get();
    if (fd < 0) return {Lookup::Kind::Unavailable, {}, std::string("netlink: ") + std::strerror(errno)};

    const bool v4 = is_ipv4(local) && is_ipv4(remote);
    struct {
        nlmsghdr nh;
        inet_diag_req_v2 req;
    } msg{};
    msg.nh.nlmsg_len = sizeof msg;
    msg.nh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nh.nlmsg_flags = NLM_F_REQUEST;
    msg.nh.nlmsg_seq = diag.next_seq();
    msg.req.sdiag_family = v4 ? AF_INET : AF_INET6;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    put_end(local, v4, msg.req.id.idiag_sport, msg.req.id.idiag_src);
    put_end(remote, v4, msg.req.id.idiag_dport, msg.req.id.idiag_dst);
    msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const auto failed = [&diag](const char* what) {
        diag.drop();
        return Lookup{Lookup::Kind::Unavailable, {}, std::string("netlink: ") + what};
    };
    if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof msg)
        return failed(std::strerror(errno));
    // The answer carries the request's number; one with another number is
    // a late answer to a request given up on, passed over.
    for (int late = 0; late < 8; ++late) {
        alignas(nlmsghdr) std::uint8_t buf[1024];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) return failed(std::strerror(errno));
        const auto reply = std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n));
        if (reply.size() >= sizeof(nlmsghdr) && reinterpret_cast<const nlmsghdr*>(buf)->nlmsg_seq != msg.nh.nlmsg_seq)
            continue;
        Lookup out{Lookup::Kind::Answered, sock_diag_answer(reply, local, remote), {}};
        if (out.answer.kind == DiagAnswer::Kind::Refused) return failed(std::strerror(out.answer.error));
        if (out.answer.kind == DiagAnswer::Kind::Malformed) return failed("resposta ilegível");
        return out;
    }
    return failed("respostas fora de ordem");
}

// The /proc tables as this thread last read them, for the checks of one
// batch of connections: every connection of it was there when they were read.
// Without a batch (new_peer_check_batch never called on this thread) each
// check reads them again.
struct TablesRead {
    bool batches = false;  // the thread checks in batches
    bool fresh = false;    // read for the batch under way
    std::vector<ConnectionTable> tables;  // those that could be read
};

thread_local TablesRead tables_read;

// The same through /proc/net/tcp and tcp6, read whole once per batch of
// checks: slow when the tables are long, so only when the kernel refuses the
// lookup. A peer on an IPv6 socket shows its IPv4 loopback address mapped, in
// tcp6.
support::Result<bool, std::string> by_tables(const TcpEndpoint& peer, const TcpEndpoint& us, const std::string& why) {
    if (!tables_read.fresh) {
        tables_read.tables.clear();
        for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            if (const auto table = read_table(path)) tables_read.tables.emplace_back(*table);
        }
        tables_read.fresh = tables_read.batches;
    }
    if (tables_read.tables.empty()) return support::err(why + "; /proc/net/tcp: ilegível");
    for (const auto& table : tables_read.tables)
        if (const auto owner = table.owner(peer, us)) return owned_by(*owner, our_uid());
    return false;
}

// Whether the kernel's socket lookup serves this program, decided once:
// the kernel is asked about a listening socket of our own, made for the
// question (a listener's entry has the remote end 0.0.0.0:0). Without the
// lookup for TCP (no inet_diag) the kernel answers "no such socket" for
// every socket, ours too; the checks then read the tables. Never decided
// from what the checked connections show: another user's connection whose
// two ends are gone shows nothing at all.
struct KernelLookup {
    bool works = false;
    std::string why;  // when it does not
};

KernelLookup ask_about_own_listener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {false, std::string("netlink: sem socket de prova: ") + std::strerror(errno)};
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    KernelLookup out;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        out.why = std::string("netlink: sem socket de prova: ") + std::strerror(errno);
    } else {
        DiagSocket diag;  // the asking thread's own socket stays closed
        const Lookup found = sock_diag_lookup(diag, ipv4_endpoint({127, 0, 0, 1}, ntohs(at.sin_port)),
                                              ipv4_endpoint({0, 0, 0, 0}, 0));
        if (found.kind == Lookup::Kind::Unavailable) out.why = found.why;
        else if (found.answer.kind != DiagAnswer::Kind::Owner) out.why = "netlink: sem consulta de sockets";
        else out.works = true;
    }
    ::close(fd);
    return out;
}

// Never destroyed: a check may still run while the program exits.
const KernelLookup& kernel_lookup() {
    static const KernelLookup* decided = new KernelLookup(ask_about_own_listener());
    return *decided;
}

}  // namespace

support::Result<bool, std::string> peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& us) {
    const KernelLookup& lookup = kernel_lookup();
    if (!lookup.works) return by_tables(peer, us, lookup.why);
    // The peer's own socket is the one whose local end is the peer. None:
    // the peer is gone (its process closed it, or it reset the connection),
    // and there is nothing to serve.
    const Lookup found = sock_diag_lookup(diag_socket, peer, us);
    if (found.kind == Lookup::Kind::Unavailable) return by_tables(peer, us, found.why);
    return found.answer.kind == DiagAnswer::Kind::Owner && owned_by(found.answer.owner, our_uid());
}

// The kernel names a socket's owner from the moment it exists.
support::Result<PeerOwner, std::string> peer_owner(const TcpEndpoint& peer, const TcpEndpoint& us) {
    auto own = peer_is_own_user(peer, us);
    if (!own) return support::err(own.error());
    return *own ? PeerOwner::Own : PeerOwner::Other;
}

// Linux: whether the kernel's socket lookup works is decided now, before any
// connection to the bridge exists.
void prepare_peer_checks() { kernel_lookup(); }

void new_peer_check_batch() {
    tables_read.batches = true;
    tables_read.fresh = false;
    tables_read.tables.clear();
}

}  // namespace tessarwind::bridge
