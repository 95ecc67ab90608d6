/*
 * Serves a named pipe on Linux as a Unix domain stream socket guarded by a lock file beside it.
 * create_pipe resolves the name's place, takes the lock without waiting, removes any leftover
 * socket file, then binds, restricts and listens, and hands both descriptors to SocketEndpoint.
 * The endpoint accepts the peers that the uid check lets through and shuts the unused direction of
 * each connection. When destroyed, it removes the socket file before it drops the lock.
 */
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "collector_messages/pipe_client.hpp"
#include "collector_messages/unix_socket.hpp"
#include "ipc_endpoint.hpp"

namespace collector {

using messages::PipeError;
namespace us = messages::unix_socket;

namespace {

// Owns the listening socket, the locked lock file and the socket path; owner is the uid given to
// the peer check, and inbound tells which direction clients use.
class SocketEndpoint final : public PipeEndpoint {
public:
    SocketEndpoint(int listen_fd, int lock_fd, std::string path, unsigned owner, bool inbound)
        : listen_fd_(listen_fd), lock_fd_(lock_fd), path_(std::move(path)), owner_(owner), inbound_(inbound) {}

    ~SocketEndpoint() override {
        ::close(listen_fd_);
        ::unlink(path_.c_str());  // still ours: the lock is held until the next line
        ::close(lock_fd_);
    }

    support::Result<std::unique_ptr<messages::ByteStream>, PipeError> accept_client() override {
        for (;;) {
            // Both address arguments are null because the peer is judged by uid, not address;
            // SOCK_CLOEXEC keeps accepted sockets out of programs this process execs.
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // A signal during the wait restarts accept rather than surfacing as an error.
                if (errno == EINTR) continue;
                return support::err(PipeError::os("accept", static_cast<std::uint32_t>(errno)));
            }
            if (!us::peer_allowed(us::peer_uid(fd), owner_)) {
                ::close(fd);  // another user: refused, keep accepting
                continue;
            }
            ::shutdown(fd, inbound_ ? SHUT_WR : SHUT_RD);
            // The stream has already lost its unused direction: with inbound true the server only
            // reads, so writing is shut; otherwise reading is.
            return std::unique_ptr<messages::ByteStream>(std::make_unique<messages::PipeConnection>(fd));
        }
    }

    // Accept errors are sorted by errno: interrupted or aborted attempts are Transient, descriptor
    // or memory exhaustion is Exhausted, and anything else is Persistent.
    AcceptFailure classify(const PipeError& e) const override {
        switch (e.code) {
            case ECONNABORTED:
            case EPROTO:
            case EPERM:
            case EAGAIN:
            case EINTR: return AcceptFailure::Transient;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM: return AcceptFailure::Exhausted;
            default: return AcceptFailure::Persistent;
        }
    }

private:
    int listen_fd_;
    int lock_fd_;
    std::string path_;
    unsigned owner_;
    bool inbound_;
};

PipeError os_error(const char* call, int e) { return PipeError::os(call, static_cast<std::uint32_t>(e)); }

}  // namespace

support::Result<std::unique_ptr<PipeEndpoint>, PipeError> create_pipe(std::string_view name, bool inbound) {
    auto place = us::place_for(name);
    if (!place) return support::err(std::move(place.error()));
    if (auto dir = us::prepare_folder(*place); !dir) return support::err(std::move(dir.error()));
    // Only a root process serving a place owned by another user hands the files to that user: euid
    // 0 with owner 1000 gives true, while euid 1000 or owner 0 gives false.
    const bool for_owner = ::geteuid() == 0 && place->owner != 0;

    // The first instance holds the lock for as long as it serves the name.
    const std::string lock_path = place->path + ".lock";
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link; the lock file itself
    // is never unlinked, so later servers reuse it.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return support::err(os_error("open", errno));
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which is reported as
    // name_taken instead of waiting.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(lock_fd);
        if (e == EWOULDBLOCK) return support::err(PipeError::name_taken(std::string(name)));
        return support::err(os_error("flock", e));
    }
    // The group is left as it is (-1), and a failing fchown is ignored.
    if (for_owner) (void)::fchown(lock_fd, place->owner, static_cast<gid_t>(-1));

    // Each later failure closes the socket, when it exists, and the lock, so that the name is free
    // again.
    auto fail = [&](const char* call, int e, int fd) {
        if (fd >= 0) ::close(fd);
        ::close(lock_fd);
        return support::err(os_error(call, e));
    };
    // Whatever is left at the path belongs to a server that has gone: we hold the lock.
    if (::unlink(place->path.c_str()) != 0 && errno != ENOENT) return fail("unlink", errno, -1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket", errno, -1);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // size()+1 bytes are copied, so the terminating NUL goes too.
    std::memcpy(addr.sun_path, place->path.c_str(), place->path.size() + 1);
    // bind creates the socket file, so each failure from here on unlinks it before closing.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail("bind", errno, fd);
    if (::chmod(place->path.c_str(), 0600) != 0) {
        const int e = errno;
        ::unlink(place->path.c_str());
        return fail("chmod", e, fd);
    }
    if (for_owner && ::lchown(place->path.c_str(), place->owner, static_cast<gid_t>(-1)) != 0) {
        const int e = errno;
        ::unlink(place->path.c_str());
        return fail("lchown", e, fd);
    }
    // The kernel queues up to 64 pending connections before accept takes them.
    if (::listen(fd, 64) != 0) {
        const int e = errno;
        ::unlink(place->path.c_str());
        return fail("listen", e, fd);
    }
    return std::unique_ptr<PipeEndpoint>(
        std::make_unique<SocketEndpoint>(fd, lock_fd, std::move(place->path), place->owner, inbound));
}

// With SIGPIPE ignored, a write to a client that has gone fails with EPIPE instead of ending the
// process.
void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace collector
