/*
 * Builds the Linux tray from a TraySpec: one GTK menu whose items carry their index, shown through
 * an app indicator when some connection owns the StatusNotifier watcher's name on the session bus,
 * else through a GtkStatusIcon. create() must run first. It stores the spec that the static
 * callbacks read through the `this` pointer given at connection, and it sets the atomic ready flag
 * other threads poll. A menu activation maps the stored index back to the item's id for on_menu.
 * The status icon's left click calls on_left_click, and its menu request pops up the same menu at
 * the pointer.
 */
#include "shell/tray_gtk_linux.hpp"

#include "support/path_text.hpp"

namespace tessarwind {

support::Result<void, std::string> GtkTray::create(TraySpec tray, const std::filesystem::path& icons_folder) {
    tray_ = std::move(tray);
    GtkWidget* menu = gtk_menu_new();
    for (std::size_t i = 0; i < tray_.items.size(); ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(tray_.items[i].text.c_str());
        // g_object_set_data holds a pointer, so the index is packed into one with
        // GSIZE_TO_POINTER; on_menu_item unpacks it and checks it against items before use.
        g_object_set_data(G_OBJECT(item), "tessarwind-index", GSIZE_TO_POINTER(i));
        // `this` is the callback's user data, so this GtkTray has to outlive the menu's items.
        g_signal_connect(item, "activate", G_CALLBACK(&GtkTray::on_menu_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        // The first two items are taken as "open" and "quit": set_texts relabels them, and the
        // indicator's middle click activates the first.
        if (i == 0) open_item_ = item;
        if (i == 1) quit_item_ = item;
    }
    // Menu items start hidden in GTK 3, so they are shown here, before either the indicator or the
    // popup displays the menu.
    gtk_widget_show_all(menu);
    menu_ = menu;
    // The folder as text serves both as the indicator's icon theme path and as the base of the
    // status icon's file name.
    const std::string icons = support::path_text(icons_folder);
    if (status_notifier_host_present()) {
        indicator_ = app_indicator_new_with_path("tessarwind", "128x128", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 icons.c_str());
        // A null indicator ends create() with an error, and ready_ stays false.
        if (!indicator_) return support::err(std::string("a bandeja não pôde ser criada"));
        app_indicator_set_title(indicator_, tray_.tooltip.c_str());
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        // The middle click is the one an indicator reports; it opens the window.
        app_indicator_set_secondary_activate_target(indicator_, open_item_);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    } else {
        // No indicator host on the session bus (or no bus): the system
        // tray icon of X11 desktops, which also reports the left click.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        status_ = gtk_status_icon_new_from_file((icons + "/32x32.png").c_str());
        gtk_status_icon_set_tooltip_text(status_, tray_.tooltip.c_str());
        gtk_status_icon_set_title(status_, tray_.tooltip.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect(status_, "activate", G_CALLBACK(&GtkTray::on_status_activate), this);
        g_signal_connect(status_, "popup-menu", G_CALLBACK(&GtkTray::on_status_menu), this);
    }
    // This is reached only after one of the two branches has made its icon.
    ready_ = true;
    return {};
}

void GtkTray::set_texts(const std::string& open_text, const std::string& quit_text) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(open_item_), open_text.c_str());
    gtk_menu_item_set_label(GTK_MENU_ITEM(quit_item_), quit_text.c_str());
}

void GtkTray::set_tooltip(const std::string& text) {
    // Indicators have no tooltip; their title is what hosts show instead.
    if (indicator_) app_indicator_set_title(indicator_, text.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_) gtk_status_icon_set_tooltip_text(status_, text.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool GtkTray::status_notifier_host_present() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const bool bus_socket = runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
    // A bus counts as reachable only with a non-empty address or an existing $XDG_RUNTIME_DIR/bus.
    // Example: no address and no bus file returns false before any connection is tried.
    if ((!address || !*address) && !bus_socket) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    gboolean owned = FALSE;
    // Asks the bus daemon whether the watcher's name has an owner, waiting at most 1000 ms; a
    // failed call leaves owned FALSE.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (r) {
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
    }
    g_object_unref(bus);
    return owned;
}

void GtkTray::on_status_activate(GtkStatusIcon*, GtkTray* self) {
    if (self->tray_.on_left_click) self->tray_.on_left_click();
}

void GtkTray::on_status_menu(GtkStatusIcon*, guint, guint, GtkTray* self) {
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), nullptr);
}

void GtkTray::on_menu_item(GtkMenuItem* item, GtkTray* self) {
    const std::size_t i = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "tessarwind-index"));
    // An index past items, or an unset on_menu, does nothing.
    if (i < self->tray_.items.size() && self->tray_.on_menu) self->tray_.on_menu(self->tray_.items[i].id);
}

}  // namespace tessarwind
