// The frame loop's rules, the same on every platform. A GUI runner lends its
// OS wait and show (FrameHost) and the step decides when a frame runs and
// what it paints:
//   - one frame at the start, then frames only when the repaint scheduler's
//     deadline comes or input came (nothing is drawn otherwise);
//   - while input is waiting the loop only takes it, without waiting;
//   - a frame after input paints whatever changed (redraw), and asks for
//     one more at once: the GUI settles a click or a hover on the frame
//     after the one that saw the input; so does a frame after which a
//     window's mouse has more to show (a button change waiting for a frame
//     of its own);
//   - the root window is shown after its first frame (painted before it was
//     mapped) and painted again at once;
//   - the fonts follow the panels' scales once these stand still: the step
//     looks again when the host says, and a rebuilt atlas repaints every
//     window;
//   - a close that came with the input ends the loop before another frame.
#pragma once

#include <chrono>
#include <optional>

#include "core/repaint.hpp"

namespace overlay {

// What the fonts' settling decided at a frame.
struct FontsSettled {
    bool rebuilt = false;            // the atlas was made again: every window uploads it
    std::optional<Instant> again;    // the scales have not stood still yet: look again then
};

// A GUI runner's side of the loop.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    // Waits for input, a wake or `timeout` (none: no limit; zero or less: no
    // wait) and takes the input that came (its callbacks call
    // FrameStep::input).
    virtual void wait(std::optional<std::chrono::nanoseconds> timeout) = 0;
    // Takes the input already waiting, without waiting.
    virtual void poll() = 0;
    // True once the loop is to end (the root window closed, the session ends).
    virtual bool closing() const = 0;
    // Runs the app's frame at `now`; `redraw`: the windows paint whatever
    // changed.
    virtual void run_frame(Instant now, bool redraw) = 0;
    // Settles the fonts on the panels' scales after a frame.
    virtual FontsSettled settle_fonts(Instant now) = 0;
    // Shows the root window (after the first frame).
    virtual void show_root() = 0;
    // True when a window's mouse has more to show (taken: asks once).
    virtual bool take_more_input() = 0;
};

class FrameStep {
public:
    FrameStep(FrameHost& host, RepaintScheduler& repaint) : host_(host), repaint_(repaint) {}

    // Input came (from the host's callbacks): a frame at once, which paints.
    void input() { input_ = true; }
    // The windows must be painted again (one changed size): a frame at once
    // that paints whatever changed.
    void repaint_all();

    // Frames until the host closes.
    void run();
    // One turn of the loop: takes input or waits, then runs a frame when one
    // is due or input came.
    void turn();

private:
    FrameHost& host_;
    RepaintScheduler& repaint_;
    bool first_ = true;
    bool input_ = false;
    bool redraw_ = false;  // the next frame paints whatever changed
};

}  // namespace overlay
