// The frame step of the overlay, in this order every frame:
//   1. first frame: style the root window, bring it back when it lies off
//      every monitor;
//   2. shortcuts fired since the last frame;
//   3. commands of the desktop application (controlled only);
//   4. collector messages (pet progress files are written by a thread of
//      their own; the outcomes of its finished saves are taken in here);
//   5. the --segundos deadline, and the system's request to end (a signal);
//   6. the panel windows: shown ones painted, hidden ones closed, the root
//      window collapsed or expanded with the dps panel; only when something
//      changed (a locked panel's 80 ms poll mostly finds nothing new: one
//      reading of the cursor against the controls last painted, and no view
//      model or GUI work);
//   7. positions saved once the windows stood still;
//   8. locked panels: clickable only while the cursor is over their controls.
#include "core/app.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

#include "collector_pipe/pipe_name.hpp"
#include "core/console_io.hpp"
#include "core/end_request.hpp"
#include "core/progress_writer.hpp"
#include "core/texts.hpp"
#include "core/views.hpp"
#include "support/program_path.hpp"

namespace overlay {

namespace {

constexpr std::chrono::milliseconds kCommandRepaint{0};
constexpr std::chrono::seconds kDeadlineTick{1};
constexpr std::chrono::milliseconds kLockedPolling{80};
constexpr Vec2 kCollapsedSize{1, 1};

template <class T>
std::pair<support::Sender<T>, support::Receiver<T>> unbounded() {
    return support::bounded_channel<T>(std::numeric_limits<std::size_t>::max());
}

struct LinkApply {
    OverlayApp& app;
    void operator()(const LinkStatus& s) const {
        app.status = s.text ? fill(kCollectorUnreachable(app.language), {*s.text})
                            : std::string(kWaitingCollector(app.language));
    }
    void operator()(const messages::PipeMessage& m) const {
        ++app.message_count;
        if (m.is<messages::PipeMessage::Hello>()) {
            app.status.reset();
        } else if (const auto* c = m.get_if<messages::PipeMessage::CaptureState>()) {
            const auto& v = c->status.value;
            if (std::holds_alternative<messages::CaptureStatus::Waiting>(v)) {
                app.status = std::string(kWaitingGame(app.language));
            } else if (const auto* f = std::get_if<messages::CaptureStatus::Failed>(&v)) {
                app.status = fill(kCaptureFailed(app.language), {f->text});
            } else {
                app.status.reset();
            }
        } else if (const auto* e = m.get_if<messages::PipeMessage::Event>()) {
            app.apply(e->t, e->event, app.now);
        }
    }
};

}  // namespace

void OverlayApp::emit(const Evento& e) {
    if (out) write_evento(*out, e);
}

void OverlayApp::run_frame(Instant frame_now) {
    now = frame_now;
    WindowSystem& ws = *window_system;
    // Whether this frame paints: anything that can change what a panel shows
    // or where its window is sets it.
    bool changed = redraw;
    redraw = false;

    // 1. First frame.
    PanelWindow& root = window(Panel::dps);
    if (!root.hwnd) {
        changed = true;
        if (auto handle = ws.root_window()) {
            ws.apply_overlay_style(*handle, panel(Panel::dps).travado);
            root.hwnd = handle;
            if (ws.on_no_monitor(*handle)) {
                ws.set_outer_position(Panel::dps, panel_default_position(Panel::dps));
                redraw = true;  // the next frame records the new place
            }
        }
    }

    // 2. Shortcuts.
    while (auto msg = hotkey_rx.try_recv()) {
        changed = true;
        if (const auto* action = std::get_if<HotkeyAction>(&msg->value)) {
            run_hotkey_action(*this, *action);
        } else {
            const Evento& e = std::get<Evento>(msg->value);
            if (controlled()) {
                emit(e);
            } else if (const auto* a = std::get_if<Evento::AtalhoIndisponivel>(&e.value)) {
                status = fill(kShortcutUnavailable(language), {a->atalho});
            }
        }
    }

    // 3. Commands.
    if (apply_commands()) changed = true;

    // 4. Collector; then what became of the pet progress saves that the
    //    writer thread finished (a failed one shows in the pets panel).
    if (apply_link_messages()) changed = true;
    if (auto* store = std::get_if<model::PetStore>(&pets)) {
        const std::optional<std::string> error = store->error();
        store->collect_saves();
        if (store->error() != error) changed = true;
    }

    // 5. Deadline.
    if (deadline) {
        if (now < *deadline) {
            repaint->request_at(std::min(*deadline, now + kDeadlineTick));
        } else {
            if (!summary_done) {
                summary_done = true;
                if (out) out->write_line(summary_line(*this));
            }
            ws.close_root();
            changed = true;
        }
    }
    //    The system asked the overlay to end (a signal, the console's close):
    //    the root window closes as for the deadline, after this frame has
    //    applied what the worker threads sent.
    if (end_request && end_request->requested()) {
        ws.close_root();
        changed = true;
    }

    //    Nothing came: the frame still paints while a window is to be opened,
    //    closed, collapsed or dragged, once a view has changed with time, and
    //    when the cursor has crossed the edge of a locked panel's controls.
    const bool collapse = !panel(Panel::dps).ligado || oculto;
    if (collapse != dps_collapsed) changed = true;
    for (Panel p : {Panel::personagens, Panel::mascotes}) {
        if (shown(p) != window(p).hwnd.has_value()) changed = true;
    }
    for (const PanelWindow& w : windows) changed = changed || w.dragging;
    if (view_change_at && now > *view_change_at) changed = true;
    std::optional<std::optional<IVec2>> cursor;  // read once, when first needed
    if (!changed) {
        const auto over = cursor_over_controls(cursor);
        for (std::size_t i = 0; i < windows.size(); ++i) changed = changed || (over[i] && *over[i] != windows[i].clickable);
    }

    // 6. Panel windows.
    if (changed) {
        for (PanelWindow& w : windows) w.interactive.clear();
        for (Panel p : {Panel::personagens, Panel::mascotes}) {
            PanelWindow& w = window(p);
            if (!shown(p)) {
                w.reset();
                ws.hide_panel(p);
                continue;
            }
            if (!w.initial_pos) {
                auto stored = positions.position(panel_key(p));
                w.initial_pos = stored && std::isfinite(stored->x) && std::isfinite(stored->y)
                                    ? *stored
                                    : panel_default_position(p);
            }
            ws.show_panel(*this, PanelWindowSpec{p, panel_title(p), panel_initial_size(p), *w.initial_pos});
        }
        if (collapse != dps_collapsed) {
            dps_collapsed = collapse;
            if (collapse) {
                if (root.hwnd) ws.set_click_through(*root.hwnd, true);
                root.last_size = {0, 0};
                ws.set_inner_size(Panel::dps, kCollapsedSize);
            } else {
                if (root.hwnd) ws.set_click_through(*root.hwnd, panel(Panel::dps).travado);
                root.last_size = {0, 0};
                ws.place_root_panel(*this);
            }
        } else if (!collapse) {
            ws.place_root_panel(*this);
        }
        view_change_at = next_view_change(*this, now);
    }

    // 7. Save check. A notice of the positions file that comes or goes is
    //    painted by the next frame.
    const std::optional<std::string> notice = positions.notice();
    positions.save(now, false);
    if (positions.notice() != notice) redraw = true;
    if (auto when = positions.next_check(now)) repaint->request_at(*when);

    // 8. Click-through polling of locked panels, against the controls of the
    //    last painted frame.
    if (changed) {
        const auto over = cursor_over_controls(cursor);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            PanelWindow& w = windows[i];
            if (!over[i] || *over[i] == w.clickable) continue;
            ws.set_click_through(*w.hwnd, !*over[i]);
            w.clickable = *over[i];
        }
    }
    bool any_locked = false;
    for (Panel p : kPanels) any_locked = any_locked || (shown(p) && panel(p).travado);
    if (any_locked) repaint->request_after(kLockedPolling);
}

std::array<std::optional<bool>, 3> OverlayApp::cursor_over_controls(std::optional<std::optional<IVec2>>& cursor) {
    std::array<std::optional<bool>, 3> over;
    for (Panel p : kPanels) {
        const PanelWindow& w = window(p);
        if (!shown(p) || !panel(p).travado || !w.hwnd || w.interactive.empty()) continue;
        if (!cursor) cursor = window_system->cursor();
        bool in = false;
        if (*cursor) {
            if (auto point = window_system->cursor_in_window(*w.hwnd, **cursor)) {
                for (const Rect& r : w.interactive) in = in || r.contains(*point);
            }
        }
        over[index_of(p)] = in;
    }
    return over;
}

void OverlayApp::apply_command(const Command& command) {
    WindowSystem& ws = *window_system;
    if (const auto* c = std::get_if<Command::Painel>(&command.value)) {
        PanelState& s = panel(c->painel);
        if (c->ligado) s.ligado = *c->ligado;
        if (c->opacidade) s.opacidade = *c->opacidade;
        if (c->escala) s.escala = static_cast<float>(*c->escala / 100.0);
        if (c->travado) {
            s.travado = *c->travado;
            PanelWindow& w = window(c->painel);
            w.clickable = false;
            if (w.hwnd) {
                const bool through = s.travado || (c->painel == Panel::dps && dps_collapsed);
                ws.apply_overlay_style(*w.hwnd, through);
            }
        }
    } else if (const auto* c = std::get_if<Command::PosicaoPadrao>(&command.value)) {
        const Vec2 pos = panel_default_position(c->painel);
        positions.set(panel_key(c->painel), pos, now);
        ws.set_outer_position(c->painel, pos);
        redraw = true;  // the next frame records where the window went
    } else if (const auto* c = std::get_if<Command::Atalhos>(&command.value)) {
        lock_hotkey = c->travar;
        pending_hotkeys->put({
            {HotkeyAction::Travar, c->travar},
            {HotkeyAction::Zerar, c->zerar},
            {HotkeyAction::Marcador, c->marcador},
            {HotkeyAction::Personagens, c->personagens},
            {HotkeyAction::Mascotes, c->mascotes},
            {HotkeyAction::Dps, c->dps},
            {HotkeyAction::Filtro, std::string(default_hotkey_text(HotkeyAction::Filtro))},
        });
        if (hotkey_waker) hotkey_waker->post_reregister();
    } else if (const auto* c = std::get_if<Command::ForaDoJogo>(&command.value)) {
        oculto = c->oculto;
    } else if (const auto* c = std::get_if<Command::Idioma>(&command.value)) {
        language = c->idioma;
        meter.language = c->idioma;
    } else if (std::holds_alternative<Command::Zerar>(command.value)) {
        meter.end_fight();
    } else if (std::holds_alternative<Command::Sair>(command.value)) {
        ws.close_root();
    }
}

bool OverlayApp::apply_commands() {
    if (!command_rx) return false;
    std::vector<Command> batch;
    while (auto c = command_rx->try_recv()) batch.push_back(std::move(*c));
    for (const Command& c : batch) {
        apply_command(c);
        repaint->request_after(kCommandRepaint);
    }
    return !batch.empty();
}

bool OverlayApp::apply_link_messages() {
    bool any = false;
    while (auto msg = link_rx.try_recv()) {
        any = true;
        std::visit(LinkApply{*this}, msg->value);
    }
    return any;
}

OverlayApp::~OverlayApp() {
    if (command_thread.joinable()) command_thread.detach();
}

void OverlayApp::shutdown() {
    // The loop can end (its window closed, a signal) before a frame took
    // what the threads had already read: a moved panel or souls gained in
    // the last moments are applied here, so that they are written too.
    apply_commands();
    apply_link_messages();
    // A command thread that met the end of its input is ending: it is waited
    // for, so that no thread of ours is still going away as the process
    // ends. One still reading is left to the process's end.
    if (command_thread.joinable()) {
        if (input_ended->load()) command_thread.join();
        else command_thread.detach();
    }
    positions.save(now, true);
    if (auto* store = std::get_if<model::PetStore>(&pets)) store->finish_saves();
    if (end_request) end_request->shut_down();
}

std::string meter_summary(model::Meter& meter) {
    const auto rows = meter.rows();
    std::string top;
    for (std::size_t i = 0; i < rows.size() && i < 3; ++i) {
        if (i > 0) top += ", ";
        if (rows[i].is_self) top += '*';
        top += std::to_string(rows[i].actor);
        top += ": ";
        char buf[400];
        const double dps = std::isfinite(rows[i].dps) ? rows[i].dps : 0.0;
        const auto r = std::to_chars(buf, buf + sizeof buf, dps, std::chars_format::fixed, 0);
        top.append(buf, r.ec == std::errc{} ? r.ptr : buf);
        top += " dps";
    }
    return fill("{} lutas, {} atores na luta atual, topo [{}]",
                {std::to_string(meter.fight_id), std::to_string(rows.size()), top});
}

std::string summary_line(OverlayApp& app) {
    return "overlay: " + std::to_string(app.message_count) + " mensagens, " + meter_summary(app.meter);
}

std::unique_ptr<OverlayApp> assemble_app(const OverlayOptions& options, std::optional<Instant> deadline,
                                         PanelPositions positions, AppServices services, AppChannels& channels) {
    auto app = std::make_unique<OverlayApp>();
    auto [link_tx, link_rx] = unbounded<LinkMsg>();
    auto [hotkey_tx, hotkey_rx] = unbounded<HotkeyMsg>();
    channels.link = std::move(link_tx);
    channels.hotkeys = std::move(hotkey_tx);
    app->link_rx = std::move(link_rx);
    app->hotkey_rx = std::move(hotkey_rx);
    if (options.controlado) {
        auto [cmd_tx, cmd_rx] = unbounded<Command>();
        channels.commands = std::move(cmd_tx);
        app->command_rx.emplace(std::move(cmd_rx));
    }
    for (PanelState& s : app->panels) s.ligado = !options.controlado;
    app->rotulo = options.rotulo;
    app->deadline = deadline;
    app->positions = std::move(positions);
    app->pending_hotkeys = std::make_shared<PendingHotkeys>();

    // Progress files are written by a thread of their own, off the frame.
    app->pets = model::load_live_pets(std::make_shared<BackgroundProgressWriter>());
    if (auto folder = support::program_folder()) app->tiles_folder = *folder / "mapas";

    app->window_system = services.windows;
    app->repaint = services.repaint ? std::move(services.repaint) : std::make_shared<RepaintScheduler>();
    app->painter = std::move(services.painter);
    app->out = services.out ? services.out : &standard_output();
    app->now = app->repaint->now();
    app->end_request = services.end;
    if (app->end_request) app->end_request->attach(app->repaint);
    return app;
}

std::unique_ptr<OverlayApp> create_app(const OverlayOptions& options, std::optional<Instant> deadline,
                                       PanelPositions positions, AppServices services) {
    if (!services.repaint) services.repaint = std::make_shared<RepaintScheduler>();
    auto repaint = services.repaint;
    LineOutput& out = services.out ? *services.out : standard_output();
    auto input = std::move(services.input);
    auto endpoint = services.link ? std::move(services.link)
                                  : messages::pipe_link_endpoint(std::string(collector_pipe::kDefaultPipeName));
    HotkeyStarter start_hotkeys = std::move(services.start_hotkeys);

    // The channels exist before the threads start; the app is assembled
    // around their receiving ends.
    AppChannels channels;
    OverlayOptions opts = options;
    auto app = assemble_app(opts, deadline, std::move(positions), std::move(services), channels);

    std::thread(collector_link_thread, std::move(channels.link), repaint, std::move(endpoint)).detach();

    if (start_hotkeys) {
        app->hotkey_waker = start_hotkeys(HotkeyThreadArgs{std::move(channels.hotkeys), app->pending_hotkeys, repaint});
    }
    channels.hotkeys.reset();

    if (options.controlado) {
        // "pronto" is the first line: written before the reader can answer a
        // rejected command line.
        app->emit(Evento{Evento::Pronto{}});
        if (!input) input = standard_input();
        app->command_thread = std::thread(stdin_thread, std::move(channels.commands), repaint, std::ref(out),
                                          std::move(input), app->input_ended);
    }
    return app;
}

}  // namespace overlay
