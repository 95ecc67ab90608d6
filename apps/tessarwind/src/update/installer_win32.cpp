// Windows: the installer runs the bytes that were checked. An ".msi" goes to
// the system's msiexec, started here with its own copy of the handle that
// holds the package (open for reading, shared for reading only), so that the
// package cannot change while msiexec and the installer service read it by
// its path. An ".exe" is started through the shell with the elevation
// prompt while the package is held; its image is mapped when it starts.
#include <windows.h>
#include <shellapi.h>

#include "support/io_error.hpp"
#include "support/wide_text.hpp"
#include "support_os/child_spawn_win32.hpp"
#include "support_os/com_apartment_win32.hpp"
#include "update/installer.hpp"

namespace update {

namespace {

std::string system_folder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return support::narrow(std::wstring_view(buf, n));
}

std::string system_error(const char* call, DWORD code) {
    return std::string(call) + ": " + support::IoError::from_system(static_cast<int>(code)).display();
}

class ShellInstaller final : public Installer {
public:
    ShellInstaller(std::string folder, std::function<std::uintptr_t()> prompt_owner)
        : folder_(std::move(folder)), prompt_owner_(std::move(prompt_owner)) {}

    bool runs_installers() const override { return true; }

    support::Result<void, std::string> start(const std::filesystem::path& package, const support::File& held,
                                             PackageKind kind) override {
        const std::string folder = folder_.empty() ? system_folder() : folder_;
        if (kind == PackageKind::Msi && folder.empty()) {
            return support::err("pasta do sistema: " + support::IoError::from_system(static_cast<int>(GetLastError())).display());
        }
        const InstallerLaunch launch = installer_launch(kind, support::narrow(package.native()), folder);
        if (kind == PackageKind::Msi) return start_msiexec(launch, held);
        return start_exe(launch, package, prompt_owner_ ? reinterpret_cast<HWND>(prompt_owner_()) : nullptr);
    }

private:
    static support::Result<void, std::string> start_msiexec(const InstallerLaunch& launch, const support::File& held) {
        const std::string line = "\"" + launch.program + "\" " + launch.parameters;
        auto child = support::spawn_holding(support::widen(launch.program), line,
                                            reinterpret_cast<void*>(held.native_handle()), 0);
        if (!child) return support::err(system_error("CreateProcessW", child.error()));
        CloseHandle(static_cast<HANDLE>(child->thread));
        CloseHandle(static_cast<HANDLE>(child->process));
        return {};
    }

    static support::Result<void, std::string> start_exe(const InstallerLaunch& launch,
                                                        const std::filesystem::path& package, HWND owner) {
        const std::wstring file = support::widen(launch.program);
        const std::wstring parameters = support::widen(launch.parameters);
        const std::wstring directory = package.parent_path().native();
        const support::ComApartment com;
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = owner;
        info.lpVerb = L"runas";
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = directory.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) return support::err(system_error("ShellExecuteExW", GetLastError()));
        if (info.hProcess) CloseHandle(info.hProcess);
        return {};
    }

    std::string folder_;  // empty: the system folder
    std::function<std::uintptr_t()> prompt_owner_;
};

}  // namespace

std::unique_ptr<Installer> platform_installer(std::function<std::uintptr_t()> prompt_owner) {
    return std::make_unique<ShellInstaller>(std::string(), std::move(prompt_owner));
}

std::unique_ptr<Installer> installer_with_system_folder(const std::filesystem::path& folder) {
    return std::make_unique<ShellInstaller>(support::narrow(folder.native()), nullptr);
}

std::string_view platform_package_key() { return "windows-x86_64"; }

}  // namespace update
