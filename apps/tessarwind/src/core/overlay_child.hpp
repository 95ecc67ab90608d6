// The overlay child: runs "korvanix-overlay" as a child with piped standard
// input and output, projects the settings onto it as command lines, sends
// single commands, stops it, and reads its event lines back.
//
// The lines both ways are the overlay's (libs/overlay-lines): command lines
// are written as overlay_lines::command_line gives them, each ended by a line feed.
// Every write is bounded: a child
// that does not take a line within 2 s is terminated (a half-written line is
// never followed by another), so a stuck overlay cannot hold `App.overlay`,
// and with it shutdown, the page and the focus watcher, for longer.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "json/json_reader.hpp"
#include "overlay_lines/command.hpp"
#include "overlay_lines/evento.hpp"
#include "support/file.hpp"

namespace tessarwind {

inline constexpr std::chrono::milliseconds kOverlayWriteTimeout{2000};
// stop_overlay's look at the child after "sair": up to 20 looks 100 ms apart.
inline constexpr int kOverlayStopLooks = 20;
inline constexpr std::chrono::milliseconds kOverlayStopPause{100};

// ---- command lines ---------------------------------------------------------

// The JSON text of a value with every object's keys in ascending byte order
// (a repeated key keeps its last value), compact.
std::string sorted_json(const support::JsonValue& v);

// The projection of the settings: one "painel" per overlay entry in list
// order, then "atalhos", then "idioma" ("fora_do_jogo" is added by sync);
// each a command line without its line feed.
std::vector<std::string> overlay_projection(const Settings& s);

// Writes one command line (and its line feed) within kOverlayWriteTimeout. A
// failure gives "overlay não recebeu o comando: {}"; on a time-out the child
// is terminated.
support::Result<void, std::string> write_overlay_line(ChildProcess& child, std::string_view line);

// The overlay's program file name on this platform.
std::string overlay_program_name();
// The overlay program: the stand-in of `paths`, else the one beside the
// running program.
support::Result<std::filesystem::path, std::string> overlay_program(const ProgramPaths& paths);

// ---- operations on App.overlay ---------------------------------------------

// Starts the overlay unless one runs (with its events thread), then writes
// the whole projection of `s` and "fora_do_jogo" with App.fora_do_jogo, in
// this order; the first failing write ends it.
support::Result<void, std::string> sync_overlay(const AppHandle& app, const Settings& s);

// Takes the overlay out of App.overlay, writes "sair", looks up to 20 times
// 100 ms apart whether it ended, and terminates it otherwise.
void stop_overlay(App& app);

// Writes one command to a running overlay; "overlay não está aberto" when
// none runs (an exited one is not restarted).
support::Result<void, std::string> send_overlay_command(App& app, std::string_view line);

// Records the outside-the-game state and, when it changed and an overlay
// runs, tells it; a failed write is printed as "tessarwind: {}".
void set_fora_do_jogo(App& app, bool hidden);

// The process id of the running overlay (none when none runs), looked at
// under App.overlay.
std::optional<unsigned long> running_overlay_pid(App& app);

// ---- event lines -------------------------------------------------------------

// What one event line says.
struct OverlayEventLine {
    std::optional<overlay_lines::Evento> evento;  // none: a JSON value that is no event the overlay writes
    std::string forward;                    // the value as sorted_json, for the page's "overlay" event
};

// Reads one line: none for a line that is not valid UTF-8 or not JSON (it is
// skipped).
std::optional<OverlayEventLine> read_overlay_event_line(std::string_view line);

// Acts on one line: "zerado" ends the fight of App.live's meter; "painel"
// updates the matching overlay entry and saves the settings (a failed save
// goes to the page as "aviso"); every JSON line goes to the page as the event
// "overlay".
void handle_overlay_event_line(App& app, std::string_view line);

// The reader of one overlay's output; runs until the stream ends or fails.
void overlay_events_thread(AppHandle app, std::unique_ptr<support::ByteSource> out);

}  // namespace tessarwind
