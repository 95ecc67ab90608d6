// Starting the collector elevated: ShellExecuteExW with the verb "runas"
// (the elevation prompt), a hidden window, from the collector's own folder.
// The prompt's owner is the window in front, which may be another process's
// (Edge's app window): the shell then shows no error box of its own, which
// that window would own and which could hold this thread, and finishes its
// work before returning; a failure comes back as the start's error.
#include <windows.h>
#include <shellapi.h>

#include "core/collector_control.hpp"
#include "platform/elevation_guard.hpp"
#include "platform/system_services.hpp"
#include "support/io_error.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"
#include "support/wide_text.hpp"
#include "support_os/com_apartment_win32.hpp"

namespace tessarwind {

namespace {

class RunasStarter final : public CollectorStarter {
public:
    explicit RunasStarter(PromptOwnerSource prompt_owner) : prompt_owner_(std::move(prompt_owner)) {}

    // On the window thread: the prompt's owner is a window in front now.
    support::Result<void, std::string> start(const CollectorLaunch& launch) override {
        if (auto guard = check_elevation_target(launch.exe, read_object_security); !guard) return guard;
        const std::wstring file = launch.exe.wstring();
        const std::wstring params = support::widen(windows_command_line(launch.args));
        const std::wstring folder = launch.working_folder.wstring();
        const support::ComApartment com;
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = prompt_owner_ ? reinterpret_cast<HWND>(prompt_owner_()) : nullptr;
        info.lpVerb = L"runas";
        info.lpFile = file.c_str();
        info.lpParameters = params.c_str();
        info.lpDirectory = folder.c_str();
        info.nShow = SW_HIDE;
        if (!ShellExecuteExW(&info)) {
            const DWORD e = GetLastError();
            if (e == ERROR_CANCELLED) return support::err(std::string("a permissão de administrador foi negada"));
            return support::err(support::path_text(launch.exe) + ": " +
                                support::IoError::from_system(static_cast<int>(e)).display());
        }
        if (info.hProcess) CloseHandle(info.hProcess);
        return {};
    }

private:
    PromptOwnerSource prompt_owner_;
};

}  // namespace

std::shared_ptr<CollectorStarter> system_collector_starter(PromptOwnerSource prompt_owner) {
    return std::make_shared<RunasStarter>(std::move(prompt_owner));
}

}  // namespace tessarwind
