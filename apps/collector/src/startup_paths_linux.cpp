#include <system_error>

#include <unistd.h>

#include "collector_messages/unix_socket.hpp"

#include "startup_paths.hpp"
#include "support/data_dirs.hpp"

namespace collector {

std::optional<std::filesystem::path> local_data_folder() { return support::local_data_dir(); }

void hand_to_invoking_user(const std::filesystem::path& p) {
    if (::geteuid() != 0) return;
    const unsigned owner = messages::unix_socket::owner_uid();
    if (owner != 0) (void)::lchown(p.c_str(), owner, static_cast<gid_t>(-1));
}

}  // namespace collector
