// The life of the tessarwind process over its window shell: the command
// line, `setup` once the event loop runs, the tray with its two items, the
// close button of window "main", a second start, and the shutdown.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/hand_over.hpp"
#include "support/result.hpp"
#include "varo_model/language.hpp"

namespace tessarwind {

// "--encerrar": ask the collector to stop and end (a first start) or make
// the running instance shut down (a second start). "--bandeja": start in the
// tray. Every argument, the program path included, is compared whole and
// with its letter case; anything else is ignored.
struct CommandLine {
    bool stop_requested = false;
    bool in_tray = false;
};
CommandLine read_command_line(const std::vector<std::string>& args);

// The tray items' texts in a language: "abrir" and "sair".
struct TrayTexts {
    std::string_view open;
    std::string_view quit;
};
TrayTexts tray_texts(model::Language language);

// The threads that setup starts last (the snapshot pump belongs to the
// page's commands; empty hooks start nothing).
struct StartupHooks {
    std::function<void(AppHandle)> spawn_snapshot_thread;
    std::function<void(AppHandle)> spawn_focus_thread;
};

// Called once by the shell on its event-loop thread, once its windows exist:
// with `stop_requested` it only asks the loop to end with 0; otherwise the
// tray, the overlay, the capture when the user chose it, start with the
// system, the window unless `in_tray`, then the threads. A failing tray
// fails it.
support::Result<void, std::string> setup(const AppHandle& app, bool stop_requested, bool in_tray,
                                         const StartupHooks& hooks);

// Un-minimises, shows and focuses window "main".
void show_main_window(App& app);

// The close button of "main" (the close itself is prevented): hides it to
// the tray when "minimizeToTray" is on, else shuts down.
void on_main_close_requested(App& app);

// A second start handed its arguments over: "--encerrar" shuts down,
// anything else brings the window up.
void on_second_instance(App& app, const HandOver& h);

// The overlay is stopped, the collector asked to stop when this process
// started the capture, and the event loop asked to end with 0.
void shutdown_app(App& app);

// The tray's handlers (event-loop thread).
void tray_menu_event(App& app, const std::string& id);
void tray_left_click(App& app);

// Gives the tray items the texts of `language` (the settings command, on a
// language change); an error before the tray exists.
support::Result<void, std::string> set_tray_language(App& app, model::Language language);

}  // namespace tessarwind
