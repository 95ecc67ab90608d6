// Start with the system: the entry that starts the desktop application in
// the tray at log-on. Windows: the value "Tessarwind" under the current
// user's Run key, "\"<path>\" --bandeja". Linux: the desktop entry
// "tessarwind.desktop" in $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tessarwind {

class AutostartStore {
public:
    virtual ~AutostartStore() = default;
    // Writes the entry for `program`. The error is the system's text.
    virtual support::Result<void, std::string> write(const std::filesystem::path& program) = 0;
    // Removes the entry; an absent one is no error.
    virtual support::Result<void, std::string> remove() = 0;
};

// The Run value's text: the path in double quotes, a blank, "--bandeja".
std::string run_value_text(const std::string& program);

// The desktop entry for `program` (UTF-8 path): Type=Application,
// Name=Tessarwind, Exec= the path quoted by the desktop-entry rules, then
// " --bandeja". A path with control characters or that is not UTF-8 cannot be
// written into one: the error says so.
support::Result<std::string, std::string> autostart_desktop_entry(const std::string& program);

// Sets or removes the entry for the running program: "caminho do app: {}"
// when its path is unknown, "abrir com o Windows: {}" when the store fails.
support::Result<void, std::string> set_autostart(AutostartStore& store,
                                                 const std::optional<std::filesystem::path>& program, bool enabled);

}  // namespace tessarwind
