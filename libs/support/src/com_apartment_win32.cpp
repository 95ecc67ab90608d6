#include <windows.h>
#include <objbase.h>

#include "support_os/com_apartment_win32.hpp"

namespace support {

ComApartment::ComApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    joined_ = SUCCEEDED(hr);  // S_FALSE (already in this apartment) also counts and is undone
}

ComApartment::~ComApartment() {
    if (joined_) CoUninitialize();
}

}  // namespace support
