// Fakes of the overlay's platform seams for tests, the host tool and the
// benchmarks: a window system that records what the frame loop asks of it, a
// painter that records what it is asked to paint, line outputs that keep
// their lines, and a hand-moved clock.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/end_request.hpp"
#include "core/evento.hpp"
#include "core/panel_painter.hpp"
#include "core/window_system.hpp"

namespace overlay::fakes {

// A clock that moves only when told to.
struct FakeClock {
    Instant t = Instant{} + std::chrono::hours(1000);
    Instant now() const { return t; }
    void advance(std::chrono::nanoseconds d) { t += std::chrono::duration_cast<Instant::duration>(d); }
    RepaintScheduler::ClockFn fn() {
        return [this] { return t; };
    }
};

// Records every call as one text, e.g. "style 1 through", "click 11 off",
// "pos dps 40,440", "size dps 1,1", "show personagens 40,120", "hide mascotes",
// "root", "close".
class FakeWindowSystem : public WindowSystem {
public:
    static constexpr WindowId kRoot = 1;
    static constexpr WindowId kPersonagens = 11;
    static constexpr WindowId kMascotes = 12;

    std::optional<WindowId> root = kRoot;         // what root_window() gives
    std::map<WindowId, bool> off_monitor;         // windows that lie on no monitor
    std::optional<Vec2> cursor_at;                // cursor in every window's points
    int cursor_reads = 0;                         // calls of cursor()
    std::map<WindowId, bool> click_through;       // the current click-through state
    std::vector<std::string> calls;
    bool closed = false;
    // Call the app's painter from show_panel and place_root_panel.
    bool paint = true;

    std::optional<WindowId> root_window() override { return root; }
    bool on_no_monitor(WindowId w) override;
    void apply_overlay_style(WindowId w, bool through) override;
    void set_click_through(WindowId w, bool on) override;
    std::optional<IVec2> cursor() override {
        ++cursor_reads;
        return cursor_at ? std::optional<IVec2>(IVec2{}) : std::nullopt;
    }
    std::optional<Vec2> cursor_in_window(WindowId, IVec2) override { return cursor_at; }
    void set_outer_position(Panel p, Vec2 pos) override;
    void set_inner_size(Panel p, Vec2 size) override;
    void close_root() override;
    void show_panel(OverlayApp& app, const PanelWindowSpec& wanted) override;
    void hide_panel(Panel p) override;
    void place_root_panel(OverlayApp& app) override;

    // The calls made since the last take, and forgets them.
    std::vector<std::string> take_calls();
};

// Records the panels painted and appends fixed interactive rectangles.
class RecordingPainter : public PanelPainter {
public:
    struct Log {
        std::vector<std::pair<Panel, float>> painted;
        std::array<std::vector<Rect>, 3> interactive;  // appended on every paint of that panel
    };
    explicit RecordingPainter(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void paint(OverlayApp& app, Panel panel, float escala) override;

private:
    std::shared_ptr<Log> log_;
};

// Keeps every line; waits for lines with a deadline (thread-safe).
class RecordingLines : public LineOutput {
public:
    void write_line(std::string_view line) override;
    std::vector<std::string> lines() const;
    // Waits until at least `n` lines were written or `timeout` passed.
    bool wait_for_lines(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// A panel command with the fields given.
Command painel_command(Panel p, std::optional<bool> ligado = std::nullopt, std::optional<bool> travado = std::nullopt,
                       std::optional<std::uint8_t> opacidade = std::nullopt,
                       std::optional<std::uint16_t> escala = std::nullopt);

// An app without worker threads over the fakes, and the senders of its channels.
struct FakeOverlay {
    FakeClock clock;
    FakeWindowSystem windows;
    RecordingLines out;
    std::shared_ptr<RecordingPainter::Log> painted = std::make_shared<RecordingPainter::Log>();
    std::shared_ptr<RepaintScheduler> repaint;
    AppChannels channels;
    EndRequest end;  // the system's request to end, as a signal makes it
    std::unique_ptr<OverlayApp> app;

    explicit FakeOverlay(OverlayOptions options = {}, std::optional<std::chrono::seconds> segundos = std::nullopt,
                         PanelPositions positions = PanelPositions());

    void frame() { app->run_frame(clock.now()); }
    // Input in a window, as the GUI loop reports it: the next frame paints.
    void input() { app->redraw = true; }
    void command(Command c) { (void)channels.commands.try_send(std::move(c)); }
    void link(LinkMsg m) { (void)channels.link.try_send(std::move(m)); }
    void hotkey(HotkeyMsg m) { (void)channels.hotkeys.try_send(std::move(m)); }
};

}  // namespace overlay::fakes

namespace overlay::fakes {

// Paints nothing: builds each panel's view model, as the real painter does
// before drawing (the host tool and the benchmarks).
class ViewModelPainter : public PanelPainter {
public:
    void paint(OverlayApp& app, Panel panel, float escala) override;
    std::uint64_t paints() const { return paints_; }

private:
    std::uint64_t paints_ = 0;
};

}  // namespace overlay::fakes
