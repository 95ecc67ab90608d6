// Windows tests only: links made the way the system under the test makes
// them. Wine makes no Windows link (its CreateSymbolicLinkW does nothing), so
// there a Unix one stands in, made by the system's own programs; wine shows
// it as a reparse point in a folder's listing and by its path, yet opens its
// target even when told not to follow it.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

namespace support::testing {

bool under_wine();

// The final path of what `p` leads to now; empty when it cannot be opened.
std::wstring final_path(const std::filesystem::path& p);

// Under wine: starts the Unix program `program` with `options`, then `paths`
// (given as Windows paths, passed on as Unix ones). Wine starts it like any
// program but gives no process to wait on: callers await what it does.
bool start_unix(const char* program, std::initializer_list<std::string> options,
                std::initializer_list<std::filesystem::path> paths);

// A symbolic link at `link` to `target` (on Windows a symbolic link as an
// unprivileged user may make one, in Developer Mode; under wine a Unix one).
// True once opening the link reaches the target.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link, bool folder);

// Removes a test's folder. Wine cannot remove a Unix link (it removes what
// the link leads to): there the system's rm does.
void remove_tree(const std::filesystem::path& dir);

}  // namespace support::testing
