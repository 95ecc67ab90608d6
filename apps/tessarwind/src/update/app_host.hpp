// The update commands' view of the desktop application: its settings,
// tray, overlay, collector and window shell.
#pragma once

#include "core/app.hpp"
#include "update/commands.hpp"

namespace update {

class AppUpdateHost final : public UpdateHost {
public:
    explicit AppUpdateHost(tessarwind::AppHandle app) : app_(std::move(app)) {}

    std::uint8_t language() override;
    // Skipped while the tray does not exist.
    std::optional<std::string> set_tray_tooltip(const std::string& text) override;
    void stop_overlay() override;
    bool collector_running() override;
    std::optional<std::string> request_collector_stop() override;
    void clear_capture_requested() override;
    // Through the shell, which removes the tray icon and ends its loop.
    void request_exit(int code) override;
    void print_error(const std::string& line) override;

private:
    tessarwind::AppHandle app_;
};

}  // namespace update
