/*
 * Runs a callback with the file-system identity of the user this root process serves, or otherwise
 * just runs it.
 */
#include <system_error>

#include <unistd.h>

#include "collector_pipe/unix_socket.hpp"

#include "collector_pipe/fs_identity_linux.hpp"
#include "startup_paths.hpp"

namespace collector {

bool as_invoking_user(const std::function<void()>& fn) {
    const unsigned owner = collector_pipe::unix_socket::owner_uid();
    // The identity is switched only when running as effective root for a non-root owner; nullopt
    // keeps this process's own identity.
    collector_pipe::FsIdentity as(::geteuid() == 0 && owner != 0 ? std::optional<unsigned>(owner) : std::nullopt);
    if (!as.ok()) return false;
    fn();
    return true;
}

}  // namespace collector
