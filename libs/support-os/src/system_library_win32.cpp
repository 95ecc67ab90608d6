#include <windows.h>

#include "support_os/system_library_win32.hpp"

namespace support {

void* system_function(const wchar_t* dll, const char* function, std::uint32_t& error) {
    // A DLL loaded before stays loaded: this only takes another reference.
    HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        error = GetLastError();
        return nullptr;
    }
    FARPROC p = GetProcAddress(module, function);
    if (!p) {
        error = GetLastError();
        return nullptr;
    }
    error = 0;
    return reinterpret_cast<void*>(p);
}

}  // namespace support
