/*
 * Drives the frame loop. Each turn either polls waiting input or waits until the repaint
 * scheduler's deadline. A frame runs only when that deadline fell due or input came. After it, the
 * fonts are settled, the root window is shown after the first frame, and follow-up repaints are
 * requested.
 */
#include "core/frame_step.hpp"

namespace overlay {

void FrameStep::repaint_all() {
    repaint_.request_now();
    redraw_ = true;
}

void FrameStep::run() {
    repaint_.request_now();
    while (!host_.closing()) turn();
}

void FrameStep::turn() {
    if (input_) {
        host_.poll();
    } else {
        std::optional<std::chrono::nanoseconds> timeout;
        if (const auto when = repaint_.deadline()) {
            // A deadline already past gives a zero or negative timeout, which the host treats as
            // no wait.
            timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(*when - repaint_.now());
        }
        host_.wait(timeout);
    }
    if (host_.closing()) return;
    const Instant now = repaint_.now();
    const bool due = repaint_.take_due(now);
    if (!due && !input_) return;
    const bool had_input = input_;
    input_ = false;
    const bool redraw = had_input || redraw_;
    redraw_ = false;
    host_.run_frame(now, redraw);
    const FontsSettled fonts = host_.settle_fonts(now);
    if (fonts.again) repaint_.request_at(*fonts.again);
    if (fonts.rebuilt) repaint_all();
    if (first_) {
        first_ = false;
        host_.show_root();
        repaint_all();
    }
    // Asked of every window each frame: taking it clears it.
    const bool more_input = host_.take_more_input();
    if (had_input || more_input) repaint_all();
}

}  // namespace overlay
