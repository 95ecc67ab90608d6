// RedirectionGuard: an elevated collector follows no junction (mount point)
// that a user without administrator rights made, wherever it meets one on a
// path (a file given with --replay or --tabela, the folders it holds): the
// system refuses the open ("the path cannot be traversed because it contains
// an untrusted mount point", error 448) and logs the attempt. Defence in
// depth beside the held folders' own checks (support_os/held_folder.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "varo_gameenv/game_install.hpp"

namespace collector {

// ERROR_UNTRUSTED_MOUNT_POINT, the Win32 error of an open the guard refused.
// No errno has this value: on Linux it never comes.
inline constexpr int kUntrustedMountPoint = 448;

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

// Whether `p` itself (not what it leads to) is a junction: on Windows a
// mount point, which the guard refuses to cross where a user made it; on
// Linux a symbolic link, its nearest kin (followed there: the guard is never
// on). False for a missing path or one that cannot be read.
bool is_junction(const std::filesystem::path& p);

// The system's error of opening `p` through whatever stands there (a junction
// followed, or refused with kUntrustedMountPoint); 0 when it opens.
int open_error(const std::filesystem::path& p);

// What the junction named for a game not reached is checked with.
struct JunctionProbe {
    std::function<bool(const std::filesystem::path&)> junction = is_junction;
    std::function<int(const std::filesystem::path&)> open_error = collector::open_error;
};

// The likely cause of a game folder the collector did not reach (`unreached`,
// the paths the game was looked for at, each with the error of the look that
// failed there): only where that look was refused with kUntrustedMountPoint,
// on the first such path, the first folder from the root down that is a
// junction and whose own open through it is refused so too, with the
// system's own separators. A junction the system crossed (one an
// administrator made, a volume mount point) is passed over, and a path that
// failed otherwise (missing, access denied) names none. Nothing unless the
// guard is on (an elevated run that took it): otherwise junctions are
// followed.
std::optional<std::filesystem::path> junction_in_the_way(const RedirectionGuardStart& guard,
                                                         const std::vector<gameenv::Unreached>& unreached,
                                                         const JunctionProbe& probe = {});

}  // namespace collector
