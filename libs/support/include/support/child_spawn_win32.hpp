// Windows only: starting a child process that inherits its three standard
// handles and no other handle of the caller (PROC_THREAD_ATTRIBUTE_HANDLE_LIST),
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

}  // namespace support
