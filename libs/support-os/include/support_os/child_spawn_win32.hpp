// Windows only: starting a child process that inherits the handles it is
// given and no other handle of the caller (PROC_THREAD_ATTRIBUTE_HANDLE_LIST),
// whatever else the caller holds as inheritable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace support {

// The new process's handles (HANDLE values), which the caller closes.
struct SpawnedChild {
    void* process = nullptr;
    void* thread = nullptr;
    std::uint32_t pid = 0;
};

// Starts `program` with `args` (quoted as the C runtime splits them), with
// `in`, `out` and `err` (inheritable HANDLE values; the same one may appear
// twice) as its standard handles, and the CreateProcess creation `flags`.
// Error: the system error code.
Result<SpawnedChild, std::uint32_t> spawn_with_std_handles(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args, void* in, void* out,
                                                          void* err, std::uint32_t flags);

// Starts `program` with the whole `command_line` (its own name first, quoted
// as that program expects), handing down the one open handle `held` and no
// other: the child then holds what that handle holds (a file open without
// write sharing stays unchanged as long as either process lives). `held` is
// inheritable only during the call.
Result<SpawnedChild, std::uint32_t> spawn_holding(const std::filesystem::path& program, const std::string& command_line,
                                                 void* held, std::uint32_t flags);

}  // namespace support
