// The overlay's application object: the whole state of korvanix-overlay, and
// the frame step that applies what the worker threads sent, shows and paints
// the panels, saves moved positions and keeps locked panels click-through.
//
// Ownership: the frame loop's thread alone touches an OverlayApp. Worker
// threads (collector link, hotkeys, standard input) reach it only through
// the three channels and the repaint scheduler.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/command.hpp"
#include "core/evento.hpp"
#include "core/geometry.hpp"
#include "core/hotkeys.hpp"
#include "core/link.hpp"
#include "core/options.hpp"
#include "core/panel.hpp"
#include "core/panel_painter.hpp"
#include "core/positions.hpp"
#include "core/repaint.hpp"
#include "core/window_system.hpp"
#include "support/channel.hpp"
#include "support/file.hpp"
#include "varo_model/language.hpp"
#include "varo_model/live_model.hpp"

namespace overlay {

class EndRequest;

// The settings of one panel.
struct PanelState {
    float escala = 1.0f;          // drawing scale, 1.0 = 100 %
    std::uint8_t opacidade = 80;  // background opacity, percent
    bool ligado = false;          // switched on
    bool travado = false;         // locked: not draggable, clicks pass through
};

// The native side of one panel window.
struct PanelWindow {
    std::optional<WindowId> hwnd;
    // Parts of the panel that stay clickable while it is locked; emptied at
    // the start of every frame's window step, refilled while painting.
    std::vector<Rect> interactive;
    // Owned by the platform's window step (size follow-up and dragging).
    Vec2 last_size{0, 0};
    bool dragging = false;
    IVec2 drag_cursor{};
    IVec2 drag_origin{};
    // Where the window was created; kept while the panel stays shown.
    std::optional<Vec2> initial_pos;
    // The click-through polling's last state: the cursor is over a control.
    bool clickable = false;

    void reset() { *this = PanelWindow{}; }
};

// What the GUI layer hands to create_app.
struct AppServices {
    WindowSystem* windows = nullptr;              // outlives the app
    std::shared_ptr<RepaintScheduler> repaint;    // shared with the worker threads
    std::unique_ptr<PanelPainter> painter;
    HotkeyStarter start_hotkeys;                  // empty: no hotkey thread
    LineOutput* out = nullptr;                    // null: standard_output()
    // Standard input for the command thread (null: the process's own).
    std::unique_ptr<support::ByteSource> input;
    // The collector's event pipe for the link thread (null: the real one).
    std::unique_ptr<messages::LinkEndpoint> link;
    // The system's request to end (null: none comes); outlives the app.
    EndRequest* end = nullptr;
};

// The channels' senders, for an app assembled without worker threads (tests).
struct AppChannels {
    support::Sender<LinkMsg> link;
    support::Sender<HotkeyMsg> hotkeys;
    support::Sender<Command> commands;   // empty unless controlled
};

class MarkerQueue;

// The live models (roster, world, meter, pet store) are the base.
struct OverlayApp : model::LiveModel {
    std::array<PanelWindow, 3> windows;
    std::array<PanelState, 3> panels;

    support::Receiver<LinkMsg> link_rx;
    support::Receiver<HotkeyMsg> hotkey_rx;
    std::optional<support::Receiver<Command>> command_rx;  // present: controlled
    // The command thread (under --controlado) and whether it has met the end
    // of its input (shared with the thread, which may outlive the app).
    std::thread command_thread;
    std::shared_ptr<std::atomic<bool>> input_ended = std::make_shared<std::atomic<bool>>(false);

    // The folder of map tiles ("mapas" beside the program); none when the
    // program's folder is unknown.
    std::optional<std::filesystem::path> tiles_folder;
    unsigned minimap_zoom = 2;          // index into the minimap's zoom factors
    std::uint8_t pets_view = 0;         // 0 minimap, 1 the monsters near you
    model::CharacterFilter filter = model::CharacterFilter::all;

    std::string rotulo = "Marcador";
    std::string lock_hotkey = "Ctrl+Shift+O";
    PanelPositions positions;
    std::optional<std::string> status;  // the dps panel's status line
    std::optional<Instant> deadline;    // --segundos
    bool summary_done = false;
    std::uint64_t message_count = 0;
    float panel_scale = 1.0f;           // escala of the panel being painted

    std::shared_ptr<PendingHotkeys> pending_hotkeys;
    std::unique_ptr<HotkeyWaker> hotkey_waker;  // none: the hotkey thread id 0
    std::shared_ptr<MarkerQueue> markers;       // the marker shortcut's queue, made on first use
    bool dps_collapsed = false;
    bool oculto = false;                // all panels hidden: the game is not in front
    model::Language language = model::lang_pt_br;

    // Services.
    WindowSystem* window_system = nullptr;
    std::shared_ptr<RepaintScheduler> repaint;
    std::unique_ptr<PanelPainter> painter;
    LineOutput* out = nullptr;
    EndRequest* end_request = nullptr;  // the system asks the overlay to end

    // The instant of the frame being run (the monotonic clock's reading at
    // its start).
    Instant now{};

    // The next frame paints every shown panel even when nothing changed: set
    // by the GUI loop for input, for the frame after input and for a window
    // resized or shown; set here after a window was sent elsewhere. A frame
    // that nothing changed (no shortcut, command, collector message, save
    // outcome, deadline, time-driven view change, no window without its
    // handle or being dragged, and the cursor over the same controls of the
    // locked panels as at the last painted frame) paints nothing: the windows
    // already show it.
    bool redraw = true;
    // When a view changes with time alone, from the last painted frame on.
    std::optional<Instant> view_change_at;

    ~OverlayApp();

    bool controlled() const { return command_rx.has_value(); }
    PanelState& panel(Panel p) { return panels[index_of(p)]; }
    const PanelState& panel(Panel p) const { return panels[index_of(p)]; }
    PanelWindow& window(Panel p) { return windows[index_of(p)]; }
    // Shown: switched on and the game is in front.
    bool shown(Panel p) const { return panel(p).ligado && !oculto; }

    // One frame (see app.cpp for its steps).
    void run_frame(Instant frame_now);
    // Once, when the loop ends: what the command and link threads sent is
    // applied, a pending position change is saved and the pet progress saves
    // handed to the writer thread are waited for.
    void shutdown();
    // The colour every window is cleared to: fully transparent.
    static constexpr std::array<float, 4> background_color() { return {0, 0, 0, 0}; }

    // Carries out one command of the desktop application (step 3 of a frame).
    void apply_command(const Command& c);
    // Every command, and every collector message, that its thread has sent
    // so far (steps 3 and 4 of a frame; again at shutdown). True: some came.
    bool apply_commands();
    bool apply_link_messages();

    // Writes an event line (only ever called when controlled).
    void emit(const Evento& e);

    // Whether the cursor is over one of the controls of each shown, locked
    // panel whose window and controls are known (none for the others), from
    // `cursor` (read at most once per frame: asked for on first need).
    std::array<std::optional<bool>, 3> cursor_over_controls(std::optional<std::optional<IVec2>>& cursor);
};

// Builds the app and starts its worker threads: the collector link, the
// hotkey thread (waiting for its waker), and under --controlado the command
// thread followed by the "pronto" line. Never fails.
std::unique_ptr<OverlayApp> create_app(const OverlayOptions& options, std::optional<Instant> deadline,
                                       PanelPositions positions, AppServices services);

// The same app without worker threads: the channels' senders are returned in
// `channels` (tests and benchmarks feed them directly). `controlled` makes
// the command channel.
std::unique_ptr<OverlayApp> assemble_app(const OverlayOptions& options, std::optional<Instant> deadline,
                                         PanelPositions positions, AppServices services, AppChannels& channels);

// The --segundos summary line: "overlay: {} mensagens, {} lutas, {} atores na
// luta atual, topo [{}]".
std::string summary_line(OverlayApp& app);
// Its part about the meter: "{} lutas, {} atores na luta atual, topo [{}]"
// (fights started, rows of the current fight, the first three rows as
// "[*]actor: dps dps", the dps rounded to a whole number, ties to even).
std::string meter_summary(model::Meter& meter);

// Carries out one shortcut action on the app (lock, marker, reset, panels,
// filter) and writes its event lines when controlled.
void run_hotkey_action(OverlayApp& app, HotkeyAction action);

}  // namespace overlay
