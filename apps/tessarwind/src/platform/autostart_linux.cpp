// Start with the session: a desktop entry in the user's autostart folder.
#include <cerrno>
#include <cstdlib>

#include <unistd.h>

#include "core/autostart.hpp"
#include "platform/system_services.hpp"
#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"
#include "support/path_text.hpp"

namespace tessarwind {

namespace {

// XDG_CONFIG_HOME/autostart, else HOME/.config/autostart. A value that is not absolute is passed
// over, and nullopt comes only when neither variable gives an absolute path.
std::optional<std::filesystem::path> autostart_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "autostart";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config" / "autostart";
    return std::nullopt;
}

class DesktopEntryStore final : public AutostartStore {
public:
    // Builds the entry text, makes the folder with private permissions, and then replaces the file
    // atomically through a temporary sibling, so a reader never sees a half-written entry.
    support::Result<void, std::string> write(const std::filesystem::path& program) override {
        auto folder = autostart_folder();
        if (!folder) return support::err(std::string("pasta de início automático desconhecida (XDG_CONFIG_HOME, HOME)"));
        auto text = autostart_desktop_entry(support::path_text(program));
        if (!text) return support::err(std::move(text.error()));
        if (auto made = support::create_private_folders(*folder); !made) return support::err(made.error().display());
        const auto file = *folder / "tessarwind.desktop";
        if (auto w = support::replace_file_atomic(file, support::with_extension(file, "desktop.tmp"), *text); !w)
            return support::err(w.error().display());
        return {};
    }

    support::Result<void, std::string> remove() override {
        auto folder = autostart_folder();
        // With no folder known, there is nothing to remove, so this counts as success.
        if (!folder) return {};  // nowhere an entry could be
        const auto file = *folder / "tessarwind.desktop";
        // A missing entry counts as removed, so remove can be repeated; any other unlink error is
        // reported.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT)
            return support::err(support::IoError::from_errno(errno).display());
        return {};
    }
};

}  // namespace

std::shared_ptr<AutostartStore> system_autostart_store() { return std::make_shared<DesktopEntryStore>(); }

}  // namespace tessarwind
