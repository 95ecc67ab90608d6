// The folders a path passes through, from its root down.
#pragma once

#include <filesystem>
#include <vector>

namespace support {

// "C:\a\b" gives "C:\", "C:\a", "C:\a\b" (on Linux "/a/b" gives "/", "/a",
// "/a/b"); a path without a root gives its names alone ("a", "a/b"). Empty
// names (a trailing separator) and "." are skipped; `path` should be
// absolute and normal (lexically_normal) for the walk to mean anything.
std::vector<std::filesystem::path> folders_from_root(const std::filesystem::path& path);

}  // namespace support
