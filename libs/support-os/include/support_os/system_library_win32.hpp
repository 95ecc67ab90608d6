// Windows only: functions of the system's own DLLs that are not KnownDLLs,
// loaded at run time from the system folder (LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_SYSTEM32), never from the program's folder or the
// search path. A program that runs elevated imports only KnownDLLs, which the
// loader takes from the system folder whatever lies beside the program; the
// other system DLLs it needs come through here.
#pragma once

#include <cstdint>

namespace support {

// The address of `function` in the system folder's `dll` (loaded once and
// kept for the life of the process), or nullptr with the system error code
// in `error`.
void* system_function(const wchar_t* dll, const char* function, std::uint32_t& error);

// The same, as a pointer of the function's own type: `load_system_function(
// L"winhttp.dll", "WinHttpOpen", p, error)` with `decltype(&::WinHttpOpen) p`.
template <class F>
bool load_system_function(const wchar_t* dll, const char* function, F*& out, std::uint32_t& error) {
    out = reinterpret_cast<F*>(system_function(dll, function, error));
    return out != nullptr;
}

}  // namespace support
