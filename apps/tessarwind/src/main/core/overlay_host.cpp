/*
 * Manages the overlay child process: it starts the program with "--controlado", sends it settings
 * as JSON command lines with sorted keys, and reads its stdout on a detached thread whose event
 * lines update the meter or the settings and are forwarded to the page. The overlay slot's lock
 * guards the child, and each command write in this file goes through write_overlay_line, which
 * ends the child when a timed-out write may have left half a line. The fora_do_jogo value lives in
 * the app, so a value set while no overlay runs is sent at the next sync.
 */
#include "main/core/overlay_host.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>

#include "support/json_writer.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace tessarwind {

using support::JsonValue;

namespace {

// Copies a JSON value with every object's keys sorted by byte order at each depth, so equal
// commands always serialize to the same text; arrays keep their order. Example:
// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
JsonValue sorted_copy(const JsonValue& v) {
    if (v.type == support::JsonType::Array) {
        JsonValue out = JsonValue::array();
        out.items.reserve(v.items.size());
        for (const auto& item : v.items) out.items.push_back(sorted_copy(item));
        return out;
    }
    if (v.type != support::JsonType::Object) return v;
    std::map<std::string, const JsonValue*> by_key;  // byte order; the last of a repeated key wins
    for (const auto& m : v.members) by_key[m.first] = &m.second;
    JsonValue out = JsonValue::object();
    out.members.reserve(by_key.size());
    for (const auto& [k, val] : by_key) out.members.emplace_back(k, sorted_copy(*val));
    return out;
}

JsonValue text(std::string_view s) { return JsonValue::from_string(std::string(s)); }
JsonValue integer(std::uint64_t n) { return JsonValue::from_number(support::JsonNumber::from_u64(n)); }

// The hotkey of the first overlay with this id, or an empty string when no overlay has it.
std::string first_hotkey(const Settings& s, std::string_view id) {
    for (const auto& o : s.overlays)
        if (o.id == id) return o.hotkey;
    return {};
}

bool is_running(std::optional<OverlayChild>& slot) {
    return slot && slot->process && slot->process->state() == ChildState::Running;
}

void print_line(const std::string& line) { std::fprintf(stderr, "tessarwind: %s\n", line.c_str()); }

}  // namespace

std::string sorted_json(const JsonValue& v) { return support::to_json(sorted_copy(v)); }

std::string overlay_command_line(const JsonValue& command) { return sorted_json(command) + "\n"; }

// One "painel" command for each overlay, then one "atalhos" command with the hotkeys and one
// "idioma" command; sync_overlay sends them in this order.
std::vector<JsonValue> overlay_projection(const Settings& s) {
    std::vector<JsonValue> out;
    for (const auto& o : s.overlays) {
        out.push_back(JsonValue::object({
            {"cmd", text("painel")},
            {"escala", integer(o.scale)},
            {"ligado", JsonValue::from_bool(o.enabled)},
            {"opacidade", integer(o.opacity)},
            {"painel", text(o.id)},
            {"travado", JsonValue::from_bool(o.locked)},
        }));
    }
    out.push_back(JsonValue::object({
        {"cmd", text("atalhos")},
        {"dps", text(first_hotkey(s, "dps"))},
        {"marcador", text(s.prefs.marker_hotkey)},
        {"mascotes", text(first_hotkey(s, "mascotes"))},
        {"personagens", text(first_hotkey(s, "personagens"))},
        {"travar", text(s.lock_hotkey)},
        {"zerar", text(s.prefs.reset_hotkey)},
    }));
    out.push_back(JsonValue::object({{"cmd", text("idioma")}, {"idioma", text(language_code(effective_language(s)))}}));
    return out;
}

JsonValue fora_do_jogo_command(bool hidden) {
    return JsonValue::object({{"cmd", text("fora_do_jogo")}, {"oculto", JsonValue::from_bool(hidden)}});
}

JsonValue simple_overlay_command(std::string_view cmd) { return JsonValue::object({{"cmd", text(cmd)}}); }

JsonValue posicao_padrao_command(std::string_view painel) {
    return JsonValue::object({{"cmd", text("posicao_padrao")}, {"painel", text(painel)}});
}

support::Result<void, std::string> write_overlay_line(ChildProcess& child, const JsonValue& command) {
    const std::string line = overlay_command_line(command);
    auto w = child.write_all({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}, kOverlayWriteTimeout);
    if (w) return {};
    // A line may be half in the pipe: nothing may follow it.
    if (w.error().message == kWriteTimedOutText) child.terminate();
    return support::err("overlay não recebeu o comando: " + w.error().display());
}

support::Result<void, std::string> sync_overlay(const AppHandle& app, const Settings& s) {
    auto slot = app->overlay.lock();
    // A child is started only when none runs; the child is terminated when it has no stdout or its
    // event thread cannot start, so no stored overlay is left without a reader.
    if (!is_running(*slot)) {
        auto path = app->collector().overlay_program();
        if (!path) return support::err(std::move(path.error()));
        auto child = app->spawner().spawn(*path, {"--controlado"});
        if (!child) return support::err(support::path_text(*path) + ": " + child.error());
        auto out = (*child)->take_stdout();
        if (!out) {
            (*child)->terminate();
            return support::err(std::string("overlay sem stdout"));
        }
        bool started = false;
        try {
            // The thread gets its own AppHandle and owns the stdout stream; std::thread throws
            // std::system_error when it cannot start a thread.
            std::thread(overlay_events_thread, app, std::move(out)).detach();
            started = true;
        } catch (const std::system_error&) {
        }
        if (!started) {
            (*child)->terminate();
            return support::err(std::string("overlay não iniciou"));
        }
        *slot = OverlayChild{std::move(*child)};  // an exited record is released here
    }
    ChildProcess& child = *(*slot)->process;
    // Every sync sends the whole projection again and then the fora_do_jogo value, and stops at
    // the first failed write, returning its error.
    for (const auto& command : overlay_projection(s))
        if (auto w = write_overlay_line(child, command); !w) return w;
    return write_overlay_line(child, fora_do_jogo_command(app->fora_do_jogo.load()));
}

void stop_overlay(App& app) {
    auto slot = app.overlay.lock();
    if (!*slot) return;
    // The slot is emptied at once and its lock stays held through the wait below, so no other
    // caller can reach the child while it is stopping.
    OverlayChild child = std::move(**slot);
    slot->reset();
    if (!child.process) return;
    (void)write_overlay_line(*child.process, simple_overlay_command("sair"));
    // After "sair" the child is checked kOverlayStopLooks times, kOverlayStopPause apart, and is
    // terminated if it has not exited by then.
    for (int look = 0; look < kOverlayStopLooks; ++look) {
        if (child.process->state() == ChildState::Exited) return;
        app.sleeper().sleep_for(kOverlayStopPause);
    }
    child.process->terminate();
}

support::Result<void, std::string> send_overlay_command(App& app, const JsonValue& command) {
    auto slot = app.overlay.lock();
    if (!is_running(*slot)) return support::err(std::string("overlay não está aberto"));
    return write_overlay_line(*(*slot)->process, command);
}

void set_fora_do_jogo(App& app, bool hidden) {
    // exchange returns the previous value, so an unchanged value sends nothing; a new value is
    // stored even when no overlay runs.
    if (app.fora_do_jogo.exchange(hidden) == hidden) return;
    auto slot = app.overlay.lock();
    if (!is_running(*slot)) return;  // the next sync carries the value
    if (auto w = write_overlay_line(*(*slot)->process, fora_do_jogo_command(hidden)); !w) print_line(w.error());
}

std::optional<unsigned long> running_overlay_pid(App& app) {
    auto slot = app.overlay.lock();
    if (!is_running(*slot)) return std::nullopt;
    return (*slot)->process->pid();
}

// ---- event lines -------------------------------------------------------------

OverlayLineReader::OverlayLineReader(support::ByteSource& source) : source_(source), buf_(kOverlayLineBuffer) {}

// Reads one line per call. pos_ and end_ persist across calls, so bytes after a line feed stay in
// the buffer for the next call. A line longer than kMaxOverlayLine is dropped whole, and reading
// continues with the next line. At the end of the stream it returns an empty optional.
support::Result<std::optional<std::string>, support::IoError> OverlayLineReader::next() {
    std::string line;
    bool too_long = false;
    for (;;) {
        if (pos_ == end_) {
            auto n = source_.read(buf_.data(), buf_.size());
            if (!n) return support::err(std::move(n.error()));
            if (*n == 0) {
                // The end of the stream: a last line without a line feed still counts.
                if (line.empty() || too_long) return std::optional<std::string>();
                return std::optional<std::string>(std::move(line));
            }
            pos_ = 0;
            end_ = *n;
        }
        const auto* begin = buf_.data() + pos_;
        const auto* stop = buf_.data() + end_;
        const auto* lf = std::find(begin, stop, std::uint8_t('\n'));
        const std::size_t take = static_cast<std::size_t>(lf - begin);
        if (!too_long) {
            // The limit allows one byte past kMaxOverlayLine for a trailing carriage return; once
            // it is passed, the partial line is freed and the rest up to the line feed is skipped.
            if (line.size() + take > kMaxOverlayLine + 1) {  // room for the carriage return
                too_long = true;
                line.clear();
                line.shrink_to_fit();
            } else {
                line.append(reinterpret_cast<const char*>(begin), take);
            }
        }
        // The take bytes count as consumed whether kept or skipped; when the buffer holds no line
        // feed, the next read refills it and the same line continues.
        pos_ += take;
        if (lf == stop) continue;
        ++pos_;  // the line feed
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The length is checked again after the carriage return is removed, so a line of
        // kMaxOverlayLine + 1 bytes that does not end in a carriage return is still dropped.
        if (too_long || line.size() > kMaxOverlayLine) {
            too_long = false;
            line.clear();
            continue;
        }
        return std::optional<std::string>(std::move(line));
    }
}

// Any valid JSON value is forwarded in sorted form. kind is set only when the value is an object
// whose "evento" is "zerado", or is "painel" with a string painel and boolean ligado and travado.
// Invalid UTF-8, bad JSON or trailing text gives no result.
std::optional<OverlayEventLine> read_overlay_event_line(std::string_view line) {
    if (!support::is_valid_utf8(line)) return std::nullopt;
    support::JsonReader in(line);
    auto v = in.read_value();
    if (!v || !in.finish()) return std::nullopt;
    OverlayEventLine out;
    out.forward = sorted_json(*v);
    if (v->type != support::JsonType::Object) return out;
    const JsonValue* evento = v->find("evento");
    if (!evento || evento->type != support::JsonType::String) return out;
    if (evento->string == "zerado") {
        out.kind = OverlayEventLine::Kind::Zerado;
    } else if (evento->string == "painel") {
        const JsonValue* painel = v->find("painel");
        const JsonValue* ligado = v->find("ligado");
        const JsonValue* travado = v->find("travado");
        if (painel && painel->type == support::JsonType::String && ligado && ligado->type == support::JsonType::Bool &&
            travado && travado->type == support::JsonType::Bool) {
            out.kind = OverlayEventLine::Kind::Painel;
            out.painel = painel->string;
            out.ligado = ligado->boolean;
            out.travado = travado->boolean;
        }
    }
    return out;
}

void handle_overlay_event_line(App& app, std::string_view line) {
    auto ev = read_overlay_event_line(line);
    if (!ev) return;
    if (ev->kind == OverlayEventLine::Kind::Zerado) {
        app.live->lock()->meter.end_fight();
    } else if (ev->kind == OverlayEventLine::Kind::Painel) {
        auto settings = app.settings.lock();
        // Only the first overlay with the matching id is changed; an unknown id changes nothing,
        // but the settings are still saved when a path is set.
        for (auto& o : settings->overlays) {
            if (o.id == ev->painel) {
                o.enabled = ev->ligado;
                o.locked = ev->travado;
                break;
            }
        }
        // The save runs while the settings lock is held; a failed save is passed to emit_aviso,
        // and the line is still forwarded to the page.
        if (app.settings_path) {
            if (auto saved = save_settings(*app.settings_path, *settings); !saved) (void)emit_aviso(app, saved.error());
        }
    }
    (void)app.shell().emit("overlay", std::move(ev->forward));
}

void overlay_events_thread(AppHandle app, std::unique_ptr<support::ByteSource> out) {
    OverlayLineReader reader(*out);
    for (;;) {
        auto line = reader.next();
        if (!line || !*line) return;  // read error or end of the stream; `out` closes with the thread
        handle_overlay_event_line(*app, **line);
    }
}

}  // namespace tessarwind
