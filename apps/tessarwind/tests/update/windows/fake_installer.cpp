// Stands in for a release's installer (and for msiexec) in the Windows tests:
// writes its command line, as UTF-8, to "instalador-executado.txt" beside
// itself; with KX_FAKE_INSTALLER_UNTIL set to a file's path it then keeps
// running until that file exists (a minute at most).
#include <windows.h>

#include <cstdlib>
#include <string>

int main() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    std::wstring folder(self, n);
    folder.resize(folder.find_last_of(L'\\') + 1);
    const std::wstring done = folder + L"instalador-executado.txt";
    const std::wstring tmp = done + L".tmp";

    const wchar_t* line = GetCommandLineW();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), bytes, nullptr, nullptr);

    HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD wrote = 0;
    const BOOL ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(f);
    // Whole or not at all, for the test that waits for it.
    if (!ok || !MoveFileExW(tmp.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    if (const wchar_t* until = _wgetenv(L"KX_FAKE_INSTALLER_UNTIL")) {
        for (int i = 0; i < 600 && GetFileAttributesW(until) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    }
    return 0;
}
