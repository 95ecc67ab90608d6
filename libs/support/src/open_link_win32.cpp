#include <windows.h>
#include <shellapi.h>

#include <string>

#include "support/open_link.hpp"
#include "support/wide_text.hpp"
#include "support_os/com_apartment_win32.hpp"

namespace support {

Result<void, std::string> open_link(std::string_view address) {
    if (!link_address_allowed(address)) return err("endereço recusado: " + std::string(address));
    const std::wstring wide = widen(address);
    const ComApartment com;
    // The shell may hand the address on to a thread of its own; without
    // SEE_MASK_NOASYNC it could still be at it when the apartment ends here.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        return err("não abriu " + std::string(address) + ": código " + std::to_string(GetLastError()));
    }
    return {};
}

}  // namespace support
