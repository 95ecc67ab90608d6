#include "redirection_guard.hpp"

namespace collector {

// Linux has no junctions; the recording's folders are made with the
// identity of the user who asked for them (startup_paths.hpp).
RedirectionGuardStart start_redirection_guard() { return RedirectionGuardStart{false, 0}; }

}  // namespace collector
