// RedirectionGuard: an elevated collector follows no junction (mount point)
// that a user without administrator rights made, wherever it meets one on a
// path (a file given with --replay or --tabela, the folders it holds): the
// system refuses the open ("the path cannot be traversed because it contains
// an untrusted mount point", error 448) and logs the attempt. Defence in
// depth beside the held folders' own checks (support_os/held_folder.hpp).
#pragma once

#include <optional>
#include <string>

namespace collector {

// How turning the guard on went.
struct RedirectionGuardStart {
    // Whether the process runs elevated: the guard is for elevated runs only.
    // An unelevated collector (a replay from the user's own console) reaches
    // nothing the user could not, and the guard would refuse the user's own
    // junctions there. Unknown (the token unreadable) counts as elevated.
    bool elevated = true;
    // The system's error when it did not take the policy (Windows before 10
    // 22H2, wine versions without it); 0 when it did, or when not asked.
    int error = 0;
};

// Windows: in an elevated process, SetProcessMitigationPolicy with
// ProcessRedirectionTrustPolicy and EnforceRedirectionTrust. Linux: nothing
// (not elevated, no error). Call it first thing in main, before any path is
// opened; it starts no thread and prints nothing.
RedirectionGuardStart start_redirection_guard();

// The standard error line for that start, once, when the system did not take
// the guard: "coletor: este Windows não oferece a proteção contra junções
// criadas por usuários (RedirectionGuard): {IoError display}; seguindo sem
// ela"; nothing otherwise.
std::optional<std::string> redirection_guard_notice(const RedirectionGuardStart& start);

}  // namespace collector
