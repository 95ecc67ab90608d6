// Linux only: where the collector's pipes live as Unix stream sockets, and
// who may use them.
//
// "\\.\pipe\NAME" lives in the folder "korvanix" of the runtime folder:
// $XDG_RUNTIME_DIR, else /run/user/<owner> when that is the owner's own
// folder; without either, in the owner's cache folder, <home>/.cache (never
// a shared folder such as /tmp, where another user could make it first).
// The owner is the effective user, or, for a process that pkexec started as
// root, the user that started it (PKEXEC_UID), so that the elevated
// collector and the user's programs meet at the same path: root serving a
// user reads neither that user's XDG_RUNTIME_DIR nor their $HOME, but
// /run/user/<owner> and the account's home. Any other pipe name is a socket
// path as it is.
#pragma once

#include <string>
#include <string_view>

#include "collector_pipe/pipe_error.hpp"
#include "support/result.hpp"

namespace collector_pipe::unix_socket {

struct Place {
    std::string path;     // the socket
    std::string folder;   // the folder this code creates and checks; empty for an explicit path
    unsigned owner = 0;   // the uid whose programs may connect (besides root)
    std::string home;     // the owner's home, when the folder lies in it

    bool in_home() const { return !home.empty(); }
};

// The uid on whose behalf this process serves or opens pipes.
unsigned owner_uid();

support::Result<Place, PipeError> place_for(std::string_view name);

// Creates the place's folder (0700) when missing and checks it: a real
// folder (not a link) owned by the owner, nobody else allowed in. A runtime
// folder that root made for the owner is handed to the owner; in the owner's
// home, root makes the folders as the owner.
support::Result<void, PipeError> prepare_folder(const Place& place);

// What an errno value means, as a short Portuguese phrase ("nome longo
// demais", "permissão negada"...), with the code.
std::string errno_phrase(int e);

// The uid of the process at the other end of a connected socket, or -1.
long peer_uid(int fd);

// Root and the owner may be at the other end.
inline bool peer_allowed(long uid, unsigned owner) { return uid == 0 || (uid >= 0 && static_cast<unsigned long>(uid) == owner); }

}  // namespace collector_pipe::unix_socket
