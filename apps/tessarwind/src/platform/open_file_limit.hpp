// The number of files this process may hold open.
#pragma once

#include <string>

#include "support/result.hpp"

namespace tessarwind {

// Raises the limit to the most this process may have: on Linux the soft
// limit of open files (often 1024 on a desktop) to the hard one, so that a
// flood of connections to the page's server, which holds a bounded number of
// them, leaves room for the page's files, the collector's pipe and the
// rest. Windows has no such limit on handles: nothing to do. An error says
// why the limit stays as it was.
support::Result<void, std::string> raise_open_file_limit();

}  // namespace tessarwind
