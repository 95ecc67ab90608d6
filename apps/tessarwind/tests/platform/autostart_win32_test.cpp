/*
 * Checks on Windows that set_autostart stores the Run value "Tessarwind" under the current user's
 * key as a REG_SZ holding the quoted program path and "--bandeja", that disabling deletes it, and
 * that a second disable still succeeds.
 */
#include "core/autostart.hpp"
#include "platform/system_services.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace tessarwind {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value "Tessarwind" as stored: its type, its bytes; none when absent.
std::optional<std::pair<DWORD, std::wstring>> run_value() {
    // The first call passes no buffer and only learns the size in bytes; RRF_NOEXPAND keeps the
    // type as it was stored.
    DWORD type = 0, bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Tessarwind", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring data(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Tessarwind", RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Trimmed to the byte count the second call reports, which includes the terminating zero.
    data.resize(bytes / sizeof(wchar_t));
    return std::make_pair(type, data);
}

TEST(AutostartWin32, RunValueFollowsTheSetting) {
    auto store = system_autostart_store();
    const std::filesystem::path program = L"C:\\Program Files\\Korvanix Ação\\tessarwind.exe";
    ASSERT_TRUE(set_autostart(*store, program, true).ok());
    auto v = run_value();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->first, static_cast<DWORD>(REG_SZ));
    // The stored length counts the terminating zero.
    EXPECT_EQ(v->second, std::wstring(L"\"C:\\Program Files\\Korvanix Ação\\tessarwind.exe\" --bandeja") + L'\0');

    ASSERT_TRUE(set_autostart(*store, program, false).ok());
    EXPECT_FALSE(run_value().has_value());
    EXPECT_TRUE(set_autostart(*store, program, false).ok());  // an absent value is no error
}

}  // namespace
}  // namespace tessarwind
