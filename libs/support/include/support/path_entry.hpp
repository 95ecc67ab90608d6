// What a path leads to, as an open by that path finds it, with the system's
// own error when nothing is reached there.
#pragma once

#include <filesystem>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

enum class EntryKind { folder, other };

// The kind of what `path` leads to now: links and junctions on the way and
// at its end are followed. Otherwise the system's error of that look, as
// IoError::from_system: errno of stat on Linux; on Windows the Win32 error of
// opening the path for its attributes alone, so whatever refuses an open
// there (a missing entry, access, a junction the system will not cross)
// answers with its own code.
Result<EntryKind, IoError> entry_kind_at(const std::filesystem::path& path);

}  // namespace support
