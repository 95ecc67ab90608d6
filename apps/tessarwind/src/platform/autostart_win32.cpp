// Start with Windows: the value "Tessarwind" under the current user's Run key.
#include <windows.h>

#include "core/autostart.hpp"
#include "platform/system_services.hpp"
#include "support/io_error.hpp"
#include "support/path_text.hpp"

namespace tessarwind {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Tessarwind";

// Turns a registry status code into the shared error text through IoError.
std::string system_text(LSTATUS code) { return support::IoError::from_system(static_cast<int>(code)).display(); }

class RunKeyStore final : public AutostartStore {
public:
    support::Result<void, std::string> write(const std::filesystem::path& program) override {
        // UTF-16 with its terminating zero counted in the stored length.
        const std::wstring data = L"\"" + program.wstring() + L"\" --bandeja";
        const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        HKEY key = nullptr;
        // Opens the key, or creates it if absent, with only the right to set values.
        LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return support::err(system_text(rc));
        rc = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return support::err(system_text(rc));
        return {};
    }

    support::Result<void, std::string> remove() override {
        // ERROR_FILE_NOT_FOUND means there is no such value or key, which counts as removed, so
        // remove can be repeated.
        const LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return support::err(system_text(rc));
        return {};
    }
};

}  // namespace

std::shared_ptr<AutostartStore> system_autostart_store() { return std::make_shared<RunKeyStore>(); }

}  // namespace tessarwind
