/*
 * Implements the test fakes. FakeWindowSystem writes each request as one text line into calls,
 * keeps the click-through state per window, gives panel windows fixed handles the first time they
 * are shown, and, when paint is set, runs the app's painter with the panel's scale.
 * RecordingPainter logs each paint and copies fixed rectangles into the window. RecordingLines
 * guards its lines with a mutex and wakes waiters. FakeOverlay builds a real app from these
 * services and its channels.
 */
#include "overlay_fakes.hpp"

#include <sstream>

#include "json/json_number.hpp"

namespace overlay::fakes {

namespace {

std::string num(float v) {
    std::string s = support::format_json_f32(v);
    // A whole value formatted as "40.0" becomes "40", so call texts read like "pos dps 40,440".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

std::string point(Vec2 p) { return num(p.x) + "," + num(p.y); }

}  // namespace

bool FakeWindowSystem::on_no_monitor(WindowId w) {
    // find keeps the lookup from adding entries, and an unknown window counts as being on a
    // monitor.
    auto it = off_monitor.find(w);
    return it != off_monitor.end() && it->second;
}

void FakeWindowSystem::apply_overlay_style(WindowId w, bool through) {
    click_through[w] = through;
    calls.push_back("style " + std::to_string(w) + (through ? " through" : " clickable"));
}

void FakeWindowSystem::set_click_through(WindowId w, bool on) {
    click_through[w] = on;
    calls.push_back("click " + std::to_string(w) + (on ? " through" : " clickable"));
}

void FakeWindowSystem::set_outer_position(Panel p, Vec2 pos) {
    calls.push_back("pos " + std::string(panel_key(p)) + " " + point(pos));
}

void FakeWindowSystem::set_inner_size(Panel p, Vec2 size) {
    calls.push_back("size " + std::string(panel_key(p)) + " " + point(size));
}

void FakeWindowSystem::close_root() {
    closed = true;
    calls.push_back("close");
}

void FakeWindowSystem::show_panel(OverlayApp& app, const PanelWindowSpec& wanted) {
    PanelWindow& w = app.window(wanted.panel);
    // Only the first show assigns a handle and applies the style. Personagens gets 11, and any
    // other panel gets 12. A locked panel starts out click-through.
    if (!w.hwnd) {
        // The platform finds the new window's handle and styles it once.
        const WindowId id = wanted.panel == Panel::personagens ? kPersonagens : kMascotes;
        apply_overlay_style(id, app.panel(wanted.panel).travado);
        w.hwnd = id;
    }
    calls.push_back("show " + std::string(panel_key(wanted.panel)) + " " + point(wanted.initial_pos));
    if (paint && app.painter) {
        // panel_scale is set before painting so the painter and later code see this panel's scale.
        app.panel_scale = app.panel(wanted.panel).escala;
        app.painter->paint(app, wanted.panel, app.panel_scale);
    }
}

void FakeWindowSystem::hide_panel(Panel p) { calls.push_back("hide " + std::string(panel_key(p))); }

void FakeWindowSystem::place_root_panel(OverlayApp& app) {
    calls.push_back("root");
    if (paint && app.painter) {
        app.panel_scale = app.panel(Panel::dps).escala;
        app.painter->paint(app, Panel::dps, app.panel_scale);
    }
}

std::vector<std::string> FakeWindowSystem::take_calls() {
    std::vector<std::string> out;
    // Swapping leaves calls empty, so each take returns only the calls made since the previous
    // take.
    out.swap(calls);
    return out;
}

void RecordingPainter::paint(OverlayApp& app, Panel panel, float escala) {
    log_->painted.emplace_back(panel, escala);
    auto& dst = app.window(panel).interactive;
    const auto& src = log_->interactive[index_of(panel)];
    // The rectangles are appended on every paint, so a window whose list is not cleared between
    // paints gets them again.
    dst.insert(dst.end(), src.begin(), src.end());
}

void RecordingLines::write_line(std::string_view line) {
    {
        std::lock_guard lock(mu_);
        lines_.emplace_back(line);
    }
    // The notify comes after the lock is released, and waiters recheck the count under mu_.
    cv_.notify_all();
}

std::vector<std::string> RecordingLines::lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

bool RecordingLines::wait_for_lines(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    // With the predicate form, spurious wakeups are ignored. It returns false if the timeout
    // passes with fewer than n lines.
    return cv_.wait_for(lock, timeout, [&] { return lines_.size() >= n; });
}

Command painel_command(Panel p, std::optional<bool> ligado, std::optional<bool> travado,
                       std::optional<std::uint8_t> opacidade, std::optional<std::uint16_t> escala) {
    Command::Painel c;
    c.painel = p;
    c.ligado = ligado;
    c.travado = travado;
    c.opacidade = opacidade;
    c.escala = escala;
    return Command{c};
}

FakeOverlay::FakeOverlay(OverlayOptions options, std::optional<std::chrono::seconds> segundos,
                         PanelPositions positions) {
    // The scheduler has no waker and reads the fake clock, so its deadlines move only with
    // clock.advance.
    repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
    AppServices services;
    services.windows = &windows;
    services.repaint = repaint;
    services.painter = std::make_unique<RecordingPainter>(painted);
    services.out = &out;
    services.end = &end;
    std::optional<Instant> deadline;
    // The end deadline exists only when segundos is given and is counted from the fake clock's
    // current time.
    if (segundos) deadline = clock.now() + *segundos;
    app = assemble_app(options, deadline, std::move(positions), std::move(services), channels);
}

}  // namespace overlay::fakes

#include "core/views.hpp"

namespace overlay::fakes {

void ViewModelPainter::paint(OverlayApp& app, Panel panel, float) {
    ++paints_;
    switch (panel) {
        // The view models are built and thrown away; only the paint counter keeps a trace.
        case Panel::dps: (void)dps_view(app); break;
        case Panel::personagens: (void)characters_view(app); break;
        case Panel::mascotes: (void)pets_view(app); break;
    }
}

}  // namespace overlay::fakes
