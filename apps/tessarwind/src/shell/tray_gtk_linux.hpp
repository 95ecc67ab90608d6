// The tray on Linux: an ayatana-appindicator when a StatusNotifier host runs
// on the session bus (its title stands in for the tooltip; the middle click
// opens the window), else the X11 system tray icon (GtkStatusIcon, which also
// reports the left click). Both carry the same menu.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "core/shell_services.hpp"
#include "support/result.hpp"

namespace tessarwind {

class GtkTray {
public:
    GtkTray() = default;
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    // Any thread: whether create() has made the tray.
    bool ready() const { return ready_.load(); }

    // ---- UI thread ------------------------------------------------------

    // Makes the menu and the icon from the program's icons in `icons_folder`.
    support::Result<void, std::string> create(TraySpec tray, const std::filesystem::path& icons_folder);
    // The menu's two items' texts ("open" and "quit").
    void set_texts(const std::string& open_text, const std::string& quit_text);
    void set_tooltip(const std::string& text);

private:
    // Whether a StatusNotifier host (the indicators' tray) runs on the session
    // bus. No bus address means no bus: GLib would otherwise start one.
    static bool status_notifier_host_present();
    static void on_status_activate(GtkStatusIcon*, GtkTray* self);
    static void on_status_menu(GtkStatusIcon*, guint, guint, GtkTray* self);
    static void on_menu_item(GtkMenuItem* item, GtkTray* self);

    TraySpec tray_;
    AppIndicator* indicator_ = nullptr;
    GtkStatusIcon* status_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkWidget* open_item_ = nullptr;
    GtkWidget* quit_item_ = nullptr;
    std::atomic<bool> ready_{false};
};

}  // namespace tessarwind
