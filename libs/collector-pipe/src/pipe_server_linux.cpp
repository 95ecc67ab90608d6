#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "collector_pipe/fs_identity_linux.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_server.hpp"
#include "collector_pipe/unix_socket.hpp"

namespace collector_pipe {

using collector_pipe::PipeError;
namespace us = collector_pipe::unix_socket;

namespace {

// The process's file mode mask for the lifetime of the guard: the socket gets
// its mode when bind creates it, never by a later change through its path.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t old_;
};

// A socket name this process serves: its lock (held for as long as it is
// served) and the socket file bind made.
struct ServedName {
    std::uint64_t id = 0;
    std::string path;
    std::string lock_path;
    int lock_fd = -1;
    struct stat socket{};  // as bind left it
    struct stat lock{};
    std::optional<unsigned> act_as;
};

// Every name served, so that the end of the run can give them all back while
// the server threads that own the endpoints still wait in accept. Never
// destroyed: detached threads may still hold endpoints while the process exits.
struct ServedNames {
    std::mutex mu;
    std::vector<ServedName> names;
    std::uint64_t next_id = 1;
};

ServedNames& served_names() {
    static auto* s = new ServedNames;
    return *s;
}

bool same_file(const std::string& path, dev_t dev, ino_t ino) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}
bool same_file(const std::string& path, const struct stat& known) {
    return known.st_ino != 0 && same_file(path, known.st_dev, known.st_ino);
}

// Removes the socket and the lock file when they are still the ones this
// process made, then lets the lock go.
void give_back(const ServedName& n) {
    {
        FsIdentity as(n.act_as);
        if (as.ok()) {
            if (same_file(n.path, n.socket)) ::unlink(n.path.c_str());
            if (same_file(n.lock_path, n.lock)) ::unlink(n.lock_path.c_str());
        }
    }
    ::close(n.lock_fd);
}

void release_served(std::uint64_t id) {
    std::optional<ServedName> mine;
    {
        auto& s = served_names();
        std::lock_guard lock(s.mu);
        for (auto it = s.names.begin(); it != s.names.end(); ++it) {
            if (it->id == id) {
                mine = std::move(*it);
                s.names.erase(it);
                break;
            }
        }
    }
    if (mine) give_back(*mine);
}

class SocketEndpoint final : public PipeEndpoint {
public:
    SocketEndpoint(int listen_fd, std::uint64_t served_id, std::string path, unsigned owner, PipeDirection direction)
        : listen_fd_(listen_fd), served_id_(served_id), path_(std::move(path)), owner_(owner), direction_(direction) {}

    ~SocketEndpoint() override {
        ::close(listen_fd_);
        release_served(served_id_);  // unless the end of the run already did
    }

    support::Result<std::unique_ptr<collector_pipe::ByteStream>, PipeError> accept_client() override {
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && cancelled_.load()) {
                ::close(fd);
                return support::err(PipeError::os("accept", EINVAL));
            }
            if (fd < 0) {
                if (errno == EINTR && !cancelled_.load()) continue;
                return support::err(PipeError::os("accept", static_cast<std::uint32_t>(errno)));
            }
            if (!us::peer_allowed(us::peer_uid(fd), owner_)) {
                ::close(fd);  // another user: refused, keep accepting
                continue;
            }
            if (direction_ != PipeDirection::Both) ::shutdown(fd, direction_ == PipeDirection::ToServer ? SHUT_WR : SHUT_RD);
            return std::unique_ptr<collector_pipe::ByteStream>(std::make_unique<collector_pipe::PipeConnection>(fd));
        }
    }

    // A shut listening socket wakes a waiting accept (EINVAL), and every
    // later accept fails at once.
    void cancel() override {
        cancelled_.store(true);
        ::shutdown(listen_fd_, SHUT_RDWR);
    }
    bool cancelled() const override { return cancelled_.load(); }

    // A bound socket that does not listen refuses connections
    // (ECONNREFUSED), which clients take as no server at all.
    support::Result<void, PipeError> open_to_clients() override {
        if (::listen(listen_fd_, 64) == 0) return {};
        const int e = errno;
        return support::err(PipeError::file("listen", static_cast<std::uint32_t>(e), path_,
                                            "o socket '" + path_ + "' não aceita conexões: " + us::errno_phrase(e)));
    }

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
    std::uint64_t served_id_;
    std::string path_;
    unsigned owner_;
    PipeDirection direction_;
    std::atomic<bool> cancelled_{false};
};

PipeError file_error(const char* call, int e, const std::string& path, std::string what) {
    return PipeError::file(call, static_cast<std::uint32_t>(e), path, std::move(what));
}

// Opens and locks "<socket>.lock". Gives the descriptor, -1 with `taken` set
// when another server holds the lock, or the error.
support::Result<int, PipeError> take_lock(const std::string& lock_path, const std::string& name, bool& taken) {
    taken = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            const int e = errno;
            if (e == ELOOP) {
                return support::err(file_error("open", e, lock_path,
                                               "a trava '" + lock_path + "' é um link simbólico; nada foi aberto"));
            }
            return support::err(
                file_error("open", e, lock_path, "não foi possível abrir a trava '" + lock_path + "': " + us::errno_phrase(e)));
        }
        // Only a plain file with one name can be the lock: never a device, a
        // pipe, or a second name of some other file.
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            ::close(fd);
            return support::err(file_error("fstat", EPERM, lock_path,
                                           "a trava '" + lock_path +
                                               "' não é um arquivo comum com um só nome; apague-a se não estiver em uso"));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK) {
                taken = true;
                return -1;
            }
            return support::err(
                file_error("flock", e, lock_path, "não foi possível travar '" + lock_path + "': " + us::errno_phrase(e)));
        }
        // A server that ended between our open and our lock removed the file
        // we hold: the name's lock is whatever file the path names now.
        if (same_file(lock_path, st.st_dev, st.st_ino)) return fd;
        ::close(fd);
    }
    return support::err(file_error("flock", EAGAIN, lock_path,
                                   "a trava '" + lock_path + "' do pipe '" + name + "' muda o tempo todo; tente de novo"));
}

}  // namespace

support::Result<std::unique_ptr<PipeEndpoint>, PipeError> claim_pipe(std::string_view name, PipeDirection direction) {
    auto place = us::place_for(name);
    if (!place) return support::err(std::move(place.error()));
    if (auto dir = us::prepare_folder(*place); !dir) return support::err(std::move(dir.error()));
    const std::string& path = place->path;

    const std::optional<unsigned> act_as =
        ::geteuid() == 0 && place->owner != 0 ? std::optional<unsigned>(place->owner) : std::nullopt;
    FsIdentity as(act_as);
    if (!as.ok()) {
        return support::err(file_error("setfsuid", EPERM, path,
                                       "não foi possível agir como o usuário " + std::to_string(place->owner) +
                                           " para criar o socket '" + path + "'"));
    }
    UmaskGuard mask(0177);  // the socket and the lock: 0600

    // The first instance holds the lock for as long as it serves the name.
    const std::string lock_path = path + ".lock";
    bool taken = false;
    auto lock = take_lock(lock_path, std::string(name), taken);
    if (!lock) return support::err(std::move(lock.error()));
    if (taken) return support::err(PipeError::name_taken(std::string(name)));
    const int lock_fd = *lock;

    auto fail = [&](PipeError e, int fd) {
        if (fd >= 0) ::close(fd);
        ::close(lock_fd);
        return support::err(std::move(e));
    };
    // A socket left at the path belongs to a server that has gone (we hold
    // the lock); anything else is not ours to remove.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return fail(file_error("bind", EEXIST, path,
                                   "'" + path + "' já existe e não é um socket; nada foi apagado (escolha outro --pipe)"),
                        -1);
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            const int e = errno;
            return fail(file_error("unlink", e, path,
                                   "não foi possível apagar o socket antigo '" + path + "': " + us::errno_phrase(e)),
                        -1);
        }
    } else if (errno != ENOENT) {
        const int e = errno;
        return fail(file_error("lstat", e, path, "não foi possível examinar '" + path + "': " + us::errno_phrase(e)), -1);
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int e = errno;
        return fail(file_error("socket", e, path, "não foi possível criar o socket '" + path + "': " + us::errno_phrase(e)), -1);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        return fail(file_error("bind", e, path, "não foi possível criar o socket '" + path + "': " + us::errno_phrase(e)), fd);
    }
    ServedName served;
    served.path = path;
    served.lock_path = lock_path;
    served.lock_fd = lock_fd;
    served.act_as = act_as;
    if (::lstat(path.c_str(), &served.socket) != 0 || !S_ISSOCK(served.socket.st_mode)) served.socket = {};
    if (::fstat(lock_fd, &served.lock) != 0) served.lock = {};
    std::uint64_t id;
    {
        auto& s = served_names();
        std::lock_guard guard(s.mu);
        id = served.id = s.next_id++;
        s.names.push_back(std::move(served));
    }
    return std::unique_ptr<PipeEndpoint>(std::make_unique<SocketEndpoint>(fd, id, path, place->owner, direction));
}

void release_pipe_names() {
    std::vector<ServedName> all;
    {
        auto& s = served_names();
        std::lock_guard lock(s.mu);
        all.swap(s.names);
    }
    for (const auto& n : all) give_back(n);
}

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace collector_pipe
