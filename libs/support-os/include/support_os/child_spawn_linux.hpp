// Linux only: starting a child process that holds its three standard streams
// and no other descriptor of the caller (every one above 2 is closed in the
// child, close-on-exec or not), with no signal blocked and every signal at its
// default action (a caller's ignored SIGPIPE or blocked end signals would
// otherwise pass through exec). The Windows counterpart is child_spawn_win32.
// The body builds into kx_support, whose open_link starts xdg-open with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace support {

// A standard stream of the child: the null device, or a descriptor of the
// caller (which the child gets under the stream's number).
struct ChildStream {
    int fd = -1;  // -1: the null device
    static ChildStream null_device() { return {}; }
    static ChildStream from(int fd) { return {fd}; }
};

struct ChildSpawn {
    // A path, or, with search_path, a bare name looked up in PATH.
    std::filesystem::path program;
    bool search_path = false;
    std::vector<std::string> args;  // after the program's own name
    ChildStream in, out, err;       // the null device unless given
    std::optional<std::filesystem::path> working_folder;
    bool new_session = false;  // setsid: no controlling terminal, a process group of its own
};

// Starts the child and returns its process id, which the caller collects
// (waitpid). Error: the errno value of the failed start (posix_spawn's).
Result<int, int> spawn_child(const ChildSpawn& spawn);

}  // namespace support
