#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "support/com_apartment_win32.hpp"
#include "support/open_link.hpp"
#include "support/wide_text.hpp"

namespace support {

Result<void, std::string> open_link(std::string_view address) {
    if (!link_address_allowed(address)) return err("endereço recusado: " + std::string(address));
    const std::wstring wide = widen(address);
    const ComApartment com;
    const HINSTANCE h = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const auto code = reinterpret_cast<std::intptr_t>(h);
    if (code <= 32) return err("não abriu " + std::string(address) + ": código " + std::to_string(code));
    return {};
}

}  // namespace support
