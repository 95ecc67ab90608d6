// The update commands' view of the desktop application: its settings,
// tray, overlay, collector and window shell.
#pragma once

#include <memory>

#include "main/app.hpp"
#include "main/shell_services.hpp"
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

// The two update commands of one process as the page's command handler calls
// them, each on a worker thread (never the window's): they keep the pending
// update between a check and an installation.
class UpdateCommands {
public:
    explicit UpdateCommands(UpdaterOptions options = UpdaterOptions::from_build()) : options_(std::move(options)) {}

    // "verificar_atualizacao": UpdateInfo as JSON text, "null", or the error text.
    Answer verificar(const tessarwind::AppHandle& app);
    // "instalar_atualizacao" with the page's "progresso" channel (its failed
    // sends are ignored): "null" once the installer started and the exit was
    // asked for, or the error text.
    Answer instalar(const tessarwind::AppHandle& app, const std::shared_ptr<tessarwind::PageChannel>& progress);

private:
    UpdaterOptions options_;
    Pending pending_;
};

}  // namespace update
