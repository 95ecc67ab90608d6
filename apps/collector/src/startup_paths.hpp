// What the start-up needs from the system.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace collector {

// Runs `fn` with the file system rights of the user on whose behalf this run
// works: started through pkexec (root, PKEXEC_UID set), the user who asked
// for it, so that the recording folders and files it creates are theirs and
// no path it follows reaches beyond what that user may touch. Otherwise, and
// on Windows, a plain call. False, without calling `fn`, when the identity
// cannot be taken.
bool as_invoking_user(const std::function<void()>& fn);

}  // namespace collector
