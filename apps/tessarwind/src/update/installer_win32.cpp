// Windows: the installer starts through the shell, so that an installer that
// asks for elevation gets the system's consent prompt.
#include <windows.h>
#include <shellapi.h>

#include "support/io_error.hpp"
#include "support/wide_text.hpp"
#include "update/installer.hpp"

namespace update {

namespace {

std::string system_folder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return support::narrow(std::wstring_view(buf, n));
}

class ShellInstaller final : public Installer {
public:
    bool runs_installers() const override { return true; }

    support::Result<void, std::string> start(const std::filesystem::path& package, PackageKind kind) override {
        const std::string folder = system_folder();
        if (kind == PackageKind::Msi && folder.empty()) {
            return support::err("pasta do sistema: " + support::IoError::from_system(static_cast<int>(GetLastError())).display());
        }
        const InstallerLaunch launch = installer_launch(kind, support::narrow(package.native()), folder);
        const std::wstring file = support::widen(launch.program);
        const std::wstring parameters = support::widen(launch.parameters);
        const std::wstring directory = package.parent_path().native();
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = L"open";
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = directory.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) {
            return support::err("ShellExecuteExW: " +
                                support::IoError::from_system(static_cast<int>(GetLastError())).display());
        }
        if (info.hProcess) CloseHandle(info.hProcess);
        return {};
    }
};

}  // namespace

std::unique_ptr<Installer> platform_installer() { return std::make_unique<ShellInstaller>(); }

std::string_view platform_package_key() { return "windows-x86_64"; }

}  // namespace update
