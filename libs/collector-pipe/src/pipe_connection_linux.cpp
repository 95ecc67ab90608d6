/*
 * Linux side of the pipe client, plus the helpers that say where a pipe's socket lives. place_for
 * turns a pipe name into a socket path, and for a short name also into a folder and an owner.
 * prepare_folder creates and checks that folder. open_pipe connects to the path and refuses a
 * server whose peer uid is neither root nor this process's effective user. PipeConnection holds
 * the connected socket descriptor, closes it on destruction and maps reads and writes onto recv
 * and send. A path depends on the environment and effective uid at the time of the call, so server
 * and client meet only when both resolve it the same way.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "collector_pipe/fs_identity_linux.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "collector_pipe/unix_socket.hpp"
#include "support/numbers.hpp"

namespace collector_pipe {

namespace unix_socket {

namespace {

// lstat does not follow links, so a symbolic link to a folder does not count as a folder; the
// folder must also belong to `uid`.
bool owned_folder(const std::string& path, unsigned uid) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Whether this process works on behalf of another user (root started for one).
bool serving_another(unsigned owner) { return ::geteuid() == 0 && owner != 0; }

// Returns the runtime folder, or an empty string when there is none. A relative XDG_RUNTIME_DIR is
// ignored. Root serving another user skips the variable and takes /run/user/<owner> only when that
// is a real folder owned by the owner.
std::string runtime_base(unsigned owner) {
    if (!serving_another(owner)) {
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        if (xdg && xdg[0] == '/') return xdg;
    }
    const std::string run_user = "/run/user/" + std::to_string(owner);
    if (owned_folder(run_user, owner)) return run_user;
    return {};
}

// The owner's home: $HOME for one's own, else the account's home. Root
// serving a user sees neither that user's environment nor $HOME, so both
// sides read the account when $HOME is not set the usual way.
std::string home_of(unsigned owner) {
    if (!serving_another(owner)) {
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/') return home;
    }
    // The buffer for getpwuid_r: 16384 bytes when the system reports no size or a size above 1
    // MiB.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0 || size > 1 << 20) size = 16384;
    std::string buf(static_cast<std::size_t>(size), '\0');
    passwd pw{};
    passwd* found = nullptr;
    // A failed lookup, a missing account or a home that is not absolute all give an empty string,
    // which place_for reports as having no folder for the sockets.
    if (::getpwuid_r(static_cast<uid_t>(owner), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

}  // namespace

std::string errno_phrase(int e) {
    const char* text = nullptr;
    switch (e) {
        case EACCES:
        case EPERM: text = "permissão negada"; break;
        case ENOENT: text = "a pasta não existe"; break;
        case ENOTDIR: text = "uma parte do caminho não é uma pasta"; break;
        case ENAMETOOLONG: text = "nome longo demais"; break;
        case ELOOP: text = "o caminho passa por um link simbólico"; break;
        case EADDRINUSE: text = "o endereço já está em uso"; break;
        case EROFS: text = "o sistema de arquivos é somente leitura"; break;
        case ENOSPC: text = "sem espaço no disco"; break;
        case EEXIST: text = "já existe"; break;
        case EMFILE:
        case ENFILE: text = "arquivos abertos demais"; break;
        case ENOMEM:
        case ENOBUFS: text = "sem memória"; break;
        default: break;
    }
    // Codes not listed fall back to strerror, and the code is always appended: on Linux,
    // errno_phrase(ENOENT) gives "a pasta não existe (código 2)".
    std::string out = text ? text : std::strerror(e);
    return out + " (código " + std::to_string(e) + ")";
}

unsigned owner_uid() {
    const unsigned euid = ::geteuid();
    // Only root takes PKEXEC_UID. A value that parse_unsigned rejects leaves the effective uid, so
    // root then serves itself.
    if (euid == 0) {
        if (const char* p = std::getenv("PKEXEC_UID")) {
            auto v = support::parse_unsigned(p, 0xFFFFFFFEu);
            if (v.ok()) return static_cast<unsigned>(*v);
        }
    }
    return euid;
}

support::Result<Place, PipeError> place_for(std::string_view name) {
    Place place;
    place.owner = owner_uid();
    const auto short_name = pipe_short_name(name);
    // Without a short name, the name is used as a path as it stands; folder stays empty, so
    // prepare_folder does nothing for it.
    if (!short_name) {
        place.path = std::string(name);
    } else {
        const std::string_view n = *short_name;
        // The short name must be a single file name inside the folder, so separators, NUL and the
        // dot entries are refused.
        if (n == "." || n == ".." || n.find('/') != std::string_view::npos || n.find('\0') != std::string_view::npos) {
            return support::err(PipeError::file("socket path", EINVAL, std::string(name),
                                                "o nome de pipe '" + std::string(name) +
                                                    "' não serve como nome de arquivo de socket (sem '/', '.' ou '..')"));
        }
        std::string base = runtime_base(place.owner);
        if (base.empty()) {
            // No runtime folder: the owner's cache folder, in their home,
            // where nobody else can make the folder first.
            const std::string home = home_of(place.owner);
            if (home.empty()) {
                return support::err(PipeError::file("socket folder", ENOENT, std::string(name),
                                                    "não há pasta para os sockets: o usuário " +
                                                        std::to_string(place.owner) +
                                                        " não tem pasta pessoal e XDG_RUNTIME_DIR não está definida"));
            }
            place.home = home;
            // A home of "/" gives "/.cache" rather than "//.cache". Example: with no runtime
            // folder and home /home/u, the folder becomes /home/u/.cache/korvanix.
            base = (home == "/" ? std::string() : home) + "/.cache";
        }
        place.folder = base + "/korvanix";
        // Example: runtime folder /run/user/1000 and short name events give
        // /run/user/1000/korvanix/events.
        place.path = place.folder + "/" + std::string(n);
    }
    if (place.path.empty()) return support::err(PipeError::file("socket path", EINVAL, "", "o caminho do socket está vazio"));
    if (place.path.find('\0') != std::string::npos) {
        return support::err(PipeError::file("socket path", EINVAL, place.path,
                                            "o caminho do socket '" + place.path + "' contém um byte nulo"));
    }
    // One byte of sun_path is kept for the NUL that open_pipe and pipe_is_served copy after the
    // path; with Linux's 108-byte sun_path, the limit is 107 bytes.
    constexpr std::size_t kMaxPath = sizeof(sockaddr_un::sun_path) - 1;
    if (place.path.size() > kMaxPath) {
        // Only a path under the home gets the advice to set XDG_RUNTIME_DIR, since there the
        // length comes from the home folder.
        const std::string advice = place.in_home()
                                       ? " que um socket Unix aceita: a pasta pessoal é longa demais para os sockets; "
                                         "defina XDG_RUNTIME_DIR com uma pasta mais curta, só sua"
                                       : " que um socket Unix aceita: use um nome ou uma pasta mais curtos";
        return support::err(PipeError::file("socket path", ENAMETOOLONG, place.path,
                                            "o caminho do socket '" + place.path + "' tem " +
                                                std::to_string(place.path.size()) + " bytes, mais que os " +
                                                std::to_string(kMaxPath) + advice));
    }
    return place;
}

support::Result<void, PipeError> prepare_folder(const Place& place) {
    // An explicit path has no folder to make or check.
    if (place.folder.empty()) return {};
    const std::string& folder = place.folder;
    auto fail = [&](const char* call, int e, std::string what) {
        return support::err(PipeError::file(call, static_cast<std::uint32_t>(e), folder, std::move(what)));
    };
    const char* dir = folder.c_str();
    {
        // In the owner's home, folders are made as the owner: they are theirs,
        // and no link of theirs leads root's mkdir anywhere they cannot write.
        FsIdentity as(place.in_home() && serving_another(place.owner) ? std::optional<unsigned>(place.owner)
                                                                       : std::nullopt);
        // A switch of identity is asked for only when root serves another user inside that user's
        // home; otherwise nullopt is passed. A failed switch stops before any folder is made.
        if (!as.ok()) {
            return fail("setfsuid", EPERM, "não foi possível agir como o usuário " + std::to_string(place.owner) +
                                               " para criar a pasta dos sockets '" + folder + "'");
        }
        if (place.in_home()) {
            // The parent, <home>/.cache, is made first because mkdir creates only the last
            // component. An existing parent (EEXIST) is accepted.
            const std::string cache = folder.substr(0, folder.rfind('/'));
            if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
                const int e = errno;
                return fail("mkdir", e, "não foi possível criar a pasta '" + cache + "' para os sockets: " +
                                            errno_phrase(e));
            }
        }
        // An existing entry passes here as well; what it actually is gets checked below through a
        // descriptor, after the identity object has left scope.
        if (::mkdir(dir, 0700) != 0 && errno != EEXIST) {
            const int e = errno;
            return fail("mkdir", e, "não foi possível criar a pasta dos sockets '" + folder + "': " + errno_phrase(e));
        }
    }
    // With O_NOFOLLOW and O_DIRECTORY, a link fails with ELOOP and a file with ENOTDIR, and both
    // are reported as not a folder. fstat, fchown and fchmod then all act on this one opened
    // folder.
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP || e == ENOTDIR) {
            return fail("open", ENOTDIR, "a pasta dos sockets '" + folder +
                                             "' não é uma pasta (é um link simbólico ou um arquivo); nada foi criado ali");
        }
        return fail("open", e, "não foi possível abrir a pasta dos sockets '" + folder + "': " + errno_phrase(e));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail("fstat", e, "não foi possível examinar a pasta dos sockets '" + folder + "': " + errno_phrase(e));
    }
    support::Result<void, PipeError> result;
    if (st.st_uid != place.owner) {
        // Root makes the folder on the owner's behalf and hands it over (a
        // folder, opened without following links: it cannot be a link to
        // anything else).
        if (st.st_uid == 0 && ::geteuid() == 0 && !place.in_home()) {
            if (::fchown(fd, place.owner, static_cast<gid_t>(-1)) != 0) {
                const int e = errno;
                result = fail("fchown", e, "não foi possível entregar a pasta dos sockets '" + folder + "' ao usuário " +
                                               std::to_string(place.owner) + ": " + errno_phrase(e));
            }
        } else {
            result = fail("socket folder owner", EPERM,
                          "a pasta dos sockets '" + folder + "' pertence a outro usuário (uid " +
                              std::to_string(st.st_uid) + ", não " + std::to_string(place.owner) +
                              "); apague-a ou use outra pasta (XDG_RUNTIME_DIR)");
        }
    }
    // Runs only while result still holds success. Example: mode 0755 has 055 in the group and
    // other bits, so it is narrowed to 0700; a 0700 folder is not touched.
    if (result && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        const int e = errno;
        result = fail("fchmod", e, "não foi possível fechar a pasta dos sockets '" + folder + "' a outros usuários: " +
                                       errno_phrase(e));
    }
    ::close(fd);
    return result;
}

long peer_uid(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    // Returns -1 when the credentials cannot be read or come back in an unexpected size;
    // peer_allowed refuses -1.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
    return static_cast<long>(cred.uid);
}

}  // namespace unix_socket

PipeConnection::~PipeConnection() {
    // A negative descriptor means there is nothing to close.
    if (native_ >= 0) ::close(static_cast<int>(native_));
}

support::Result<std::size_t, support::IoError> PipeConnection::read_some(std::span<std::uint8_t> buf) {
    const ssize_t n = ::recv(static_cast<int>(native_), buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A reset reads as end of stream (0 bytes), the same as an orderly close.
    if (errno == ECONNRESET) return std::size_t(0);  // the other end went away
    // EINTR is returned rather than retried; is_interrupted lets the caller recognise it and call
    // again.
    return support::err(support::IoError::from_errno(errno));
}

support::Result<std::size_t, support::IoError> PipeConnection::write_some(std::span<const std::uint8_t> buf) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
    const ssize_t n = ::send(static_cast<int>(native_), buf.data(), buf.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    return support::err(support::IoError::from_errno(errno));
}

support::Result<std::size_t, support::IoError> PipeConnection::write_now(std::span<const std::uint8_t> buf) {
    for (;;) {
        const ssize_t n = ::send(static_cast<int>(native_), buf.data(), buf.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        // A full socket buffer gives 0 bytes written, not an error. Only EINTR is retried, so the
        // call never waits for room.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t(0);
        return support::err(support::IoError::from_errno(errno));
    }
}

bool PipeConnection::is_interrupted(const support::IoError& e) const { return e.code == EINTR; }

// A shut socket stays shut: a recv or send that starts later ends at once too.
void PipeConnection::cancel() {
    cancelled_.store(true);
    ::shutdown(static_cast<int>(native_), SHUT_RDWR);
}

support::Result<std::unique_ptr<PipeConnection>, PipeError> open_pipe(std::string_view name, PipeAccess access) {
    const std::string display_name(name);
    auto place = unix_socket::place_for(name);
    if (!place) {
        const auto& e = place.error();
        // A place error becomes a Connect error: its detail is kept with its code when present,
        // otherwise the text comes from the code.
        return support::err(PipeError::connect(
            display_name, e.detail.empty() ? support::IoError::from_errno(static_cast<int>(e.code))
                                           : support::IoError{static_cast<int>(e.code), e.detail}));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return support::err(PipeError::connect(display_name, support::IoError::from_errno(errno)));
    // The connection owns the descriptor from here on, so every early return below closes it.
    auto conn = std::make_unique<PipeConnection>(fd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the path and its NUL; place_for has already kept the path shorter than sun_path.
    std::memcpy(addr.sun_path, place->path.c_str(), place->path.size() + 1);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return support::err(PipeError::connect(display_name, support::IoError::from_errno(errno)));
    const long uid = unix_socket::peer_uid(fd);
    // The peer must be root or this process's effective uid; a peer uid that could not be read
    // (-1) is refused as well.
    if (!unix_socket::peer_allowed(uid, ::geteuid())) {
        return support::err(PipeError::connect(
            display_name, support::IoError::other("o canal é servido por outro usuário (uid " + std::to_string(uid) + ")")));
    }
    // The client uses one direction only.
    if (access != PipeAccess::ReadWrite) ::shutdown(fd, access == PipeAccess::Read ? SHUT_WR : SHUT_RD);
    return conn;
}

bool is_pipe_absent(const PipeError& e) {
    // ENOENT means there is no socket file. ECONNREFUSED means a file nobody listens on, as for an
    // endpoint that was claimed but not yet opened to clients.
    return e.kind == PipeError::Kind::Connect && (e.source.code == ENOENT || e.source.code == ECONNREFUSED);
}

bool is_pipe_refused(const PipeError& e) {
    return e.kind == PipeError::Kind::Connect && (e.source.code == EACCES || e.source.code == EPERM);
}

// A bare probe: no EINTR retry and no peer check. Any failure, including a name place_for rejects,
// counts as not served.
bool pipe_is_served(std::string_view name) {
    auto place = unix_socket::place_for(name);
    if (!place) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, place->path.c_str(), place->path.size() + 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

support::Result<std::string, PipeError> pipe_endpoint_path(std::string_view name) {
    // Computes the path only; no folder is created or checked.
    auto place = unix_socket::place_for(name);
    if (!place) return support::err(std::move(place.error()));
    return std::move(place->path);
}

}  // namespace collector_pipe
