/*
 * Runs the overlay program as a child process and exchanges newline-ended lines with it.
 * sync_overlay starts the child on demand, hands its standard output to a detached thread, and
 * then writes the settings projection and the out-of-game flag. send_overlay_command,
 * set_fora_do_jogo and stop_overlay send single commands to the child that is already running.
 * Each of these takes App.overlay's lock, so writes from different threads cannot interleave, and
 * write_overlay_line terminates a child whose write times out. Going the other way,
 * overlay_events_thread reads lines until the stream ends, and handle_overlay_event_line acts on
 * each one and forwards its sorted JSON to the page.
 */
#include "core/overlay_child.hpp"

#include <cstdio>
#include <map>

#include "json/json_writer.hpp"
#include "support/detached_thread.hpp"
#include "support/path_text.hpp"
#include "support/program_path.hpp"
#include "support/utf8.hpp"

namespace tessarwind {

using support::JsonValue;

namespace {

// Arrays are rebuilt element by element and objects with their members ordered by key, recursing
// into every value; scalars come back unchanged. For example {"b":1,"a":[{"d":2,"c":3}]} becomes
// {"a":[{"c":3,"d":2}],"b":1}.
JsonValue sorted_copy(const JsonValue& v) {
    if (v.type == support::JsonType::Array) {
        JsonValue out = JsonValue::array();
        out.items.reserve(v.items.size());
        for (const auto& item : v.items) out.items.push_back(sorted_copy(item));
        return out;
    }
    if (v.type != support::JsonType::Object) return v;
    // The map keeps pointers into v.members, which stay valid because v is only read here.
    std::map<std::string, const JsonValue*> by_key;  // byte order; the last of a repeated key wins
    for (const auto& m : v.members) by_key[m.first] = &m.second;
    JsonValue out = JsonValue::object();
    out.members.reserve(by_key.size());
    for (const auto& [k, val] : by_key) out.members.emplace_back(k, sorted_copy(*val));
    return out;
}

// Takes the hotkey of the first entry with this id, or an empty string when no entry has it.
std::string first_hotkey(const Settings& s, std::string_view id) {
    for (const auto& o : s.overlays)
        if (o.id == id) return o.hotkey;
    return {};
}

// True only when the slot holds a record, that record has a process, and the process still reports
// Running; an exited child counts as absent, so sync_overlay starts a new one.
bool is_running(std::optional<OverlayChild>& slot) {
    return slot && slot->process && slot->process->state() == ChildState::Running;
}

void print_line(const std::string& line) { std::fprintf(stderr, "tessarwind: %s\n", line.c_str()); }

}  // namespace

std::string overlay_program_name() { return support::program_file_name("korvanix-overlay"); }

// An overlay_program set in paths wins; otherwise the file beside the running program, whose
// lookup error sync_overlay returns as is.
support::Result<std::filesystem::path, std::string> overlay_program(const ProgramPaths& paths) {
    if (paths.overlay_program) return *paths.overlay_program;
    return paths.sibling(overlay_program_name());
}

std::string sorted_json(const JsonValue& v) { return support::to_json(sorted_copy(v)); }

std::vector<std::string> overlay_projection(const Settings& s) {
    std::vector<std::string> out;
    for (const auto& o : s.overlays) {
        out.push_back(overlay_lines::painel_line(o.id, o.enabled, o.locked, o.opacity, o.scale));
    }
    // Shortcut slots are filled by id, not by list position: with overlays [dps, personagens], the
    // fourth field is the personagens hotkey, the fifth is empty (no mascotes entry) and the sixth
    // is the dps hotkey.
    out.push_back(overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Atalhos{
        s.lock_hotkey, s.prefs.reset_hotkey, s.prefs.marker_hotkey, first_hotkey(s, "personagens"),
        first_hotkey(s, "mascotes"), first_hotkey(s, "dps")}}));
    // With no language chosen, pt-BR is sent.
    out.push_back(overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Idioma{effective_language(s)}}));
    return out;
}

// The line feed is appended to a copy so the whole line goes out in one write_all call, bounded by
// kOverlayWriteTimeout.
support::Result<void, std::string> write_overlay_line(ChildProcess& child, std::string_view line) {
    std::string bytes(line);
    bytes.push_back('\n');
    auto w = child.write_all({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, kOverlayWriteTimeout);
    if (w) return {};
    // A line may be half in the pipe: nothing may follow it.
    if (w.error().message == kWriteTimedOutText) child.terminate();
    // Any other write failure leaves the child running; the caller gets the error with this
    // prefix.
    return support::err("overlay não recebeu o comando: " + w.error().display());
}

// App.overlay stays locked for the whole call, so a spawn and the writes after it cannot
// interleave with another command or a stop.
support::Result<void, std::string> sync_overlay(const AppHandle& app, const Settings& s) {
    auto slot = app->overlay.lock();
    // A new child is spawned when there is none or the last one exited; every failure after a
    // successful spawn terminates that child before returning.
    if (!is_running(*slot)) {
        auto path = overlay_program(app->paths());
        if (!path) return support::err(std::move(path.error()));
        auto child = app->spawner().spawn(*path, {"--controlado"});
        if (!child) return support::err(support::path_text(*path) + ": " + child.error());
        auto out = (*child)->take_stdout();
        if (!out) {
            (*child)->terminate();
            return support::err(std::string("overlay sem stdout"));
        }
        // The events thread takes ownership of stdout and a copy of the handle; the slot is filled
        // only after the thread has started.
        if (!support::start_detached(overlay_events_thread, app, std::move(out))) {
            (*child)->terminate();
            return support::err(std::string("overlay não iniciou"));
        }
        *slot = OverlayChild{std::move(*child)};  // an exited record is released here
    }
    // The projection goes out line by line, and the first failing write is returned with the
    // remaining lines unsent.
    ChildProcess& child = *(*slot)->process;
    for (const auto& line : overlay_projection(s))
        if (auto w = write_overlay_line(child, line); !w) return w;
    // The out-of-game flag is read from the atomic at send time, after the projection.
    return write_overlay_line(child, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::ForaDoJogo{app->fora_do_jogo.load()}}));
}

// The record is moved out and the slot cleared before waiting, so is_running already sees no
// overlay; the lock is still held through the wait of up to 20 × 100 ms plus the write.
void stop_overlay(App& app) {
    auto slot = app.overlay.lock();
    if (!*slot) return;
    OverlayChild child = std::move(**slot);
    slot->reset();
    if (!child.process) return;
    (void)write_overlay_line(*child.process, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Sair{}}));
    // The state is checked before each pause, so a child that has already exited returns at once
    // without sleeping.
    for (int look = 0; look < kOverlayStopLooks; ++look) {
        if (child.process->state() == ChildState::Exited) return;
        app.sleeper().sleep_for(kOverlayStopPause);
    }
    child.process->terminate();
}

// Never spawns; write_overlay_line adds the line feed to the caller's line.
support::Result<void, std::string> send_overlay_command(App& app, std::string_view line) {
    auto slot = app.overlay.lock();
    if (!is_running(*slot)) return support::err(std::string("overlay não está aberto"));
    return write_overlay_line(*(*slot)->process, line);
}

void set_fora_do_jogo(App& app, bool hidden) {
    // exchange stores the new value and returns the old one atomically; when they match, nothing
    // changed and the lock is never taken.
    if (app.fora_do_jogo.exchange(hidden) == hidden) return;
    auto slot = app.overlay.lock();
    if (!is_running(*slot)) return;  // the next sync carries the value
    if (auto w = write_overlay_line(*(*slot)->process, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::ForaDoJogo{hidden}}));
        !w)
        print_line(w.error());
}

// The pid is read under the lock, so it belongs to the child that was running at that moment.
std::optional<unsigned long> running_overlay_pid(App& app) {
    auto slot = app.overlay.lock();
    if (!is_running(*slot)) return std::nullopt;
    return (*slot)->process->pid();
}

// ---- event lines -------------------------------------------------------------

std::optional<OverlayEventLine> read_overlay_event_line(std::string_view line) {
    // Invalid UTF-8 is rejected before parsing, and finish must succeed, so text after the value
    // makes the line unreadable.
    if (!support::is_valid_utf8(line)) return std::nullopt;
    support::JsonReader in(line);
    auto v = in.read_value();
    if (!v || !in.finish()) return std::nullopt;
    // A valid JSON value that is no known event still gives a record, without evento but with its
    // forward text, so it still reaches the page.
    return OverlayEventLine{overlay_lines::evento_from_json(*v), sorted_json(*v)};
}

void handle_overlay_event_line(App& app, std::string_view line) {
    auto ev = read_overlay_event_line(line);
    if (!ev) return;
    // Stays null unless the line parsed as a Painel event.
    const overlay_lines::Evento::Painel* painel = ev->evento ? std::get_if<overlay_lines::Evento::Painel>(&ev->evento->value) : nullptr;
    // Only the meter is locked for Zerado, and only the settings for Painel.
    if (ev->evento && std::holds_alternative<overlay_lines::Evento::Zerado>(ev->evento->value)) {
        app.live->lock()->meter.end_fight();
    } else if (painel) {
        auto settings = app.settings.lock();
        for (auto& o : settings->overlays) {
            // Updates the first entry whose id equals the panel's key; with no match nothing
            // changes, but the settings are still saved below.
            if (o.id == overlay_lines::panel_key(painel->painel)) {
                o.enabled = painel->ligado;
                o.locked = painel->travado;
                break;
            }
        }
        // The save runs while the settings lock is held, as save_settings requires; without a
        // settings path the change stays in memory only.
        if (app.settings_path) {
            if (auto saved = save_settings(*app.settings_path, *settings); !saved) (void)emit_aviso(app, saved.error());
        }
    }
    (void)app.shell().emit("overlay", std::move(ev->forward));
}

// Each line is handled on this thread in arrival order, so a slow save delays the events that
// follow it.
void overlay_events_thread(AppHandle app, std::unique_ptr<support::ByteSource> out) {
    overlay_lines::EventLineReader reader(*out);
    for (;;) {
        auto line = reader.next();
        if (!line || !*line) return;  // read error or end of the stream; `out` closes with the thread
        handle_overlay_event_line(*app, **line);
    }
}

}  // namespace tessarwind
