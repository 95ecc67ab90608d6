#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/frame_step.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;

// What happens while the loop waits (or takes waiting input): the clock
// moves, input comes, another thread asks for a frame, the window closes.
struct Happens {
    int advance_ms = 0;
    bool input = false;
    std::optional<int> request_after_ms = std::nullopt;
    bool close = false;
};

// What one frame (numbered from 0) meets: input that came while it ran (a
// window procedure called from inside the frame), the fonts' settling, a
// window whose mouse has more to show.
struct FrameMeets {
    bool input = false;
    bool rebuilt = false;
    std::optional<int> again_ms = std::nullopt;  // from the start
    bool more = false;
};

// The host's side, faked: every wait or poll takes the next Happens (none
// left: the window closes), and the calls are written to a log with the
// times in milliseconds from the start:
//   "wait 40" / "wait -" (no limit) / "poll", "frame 40" / "frame 40 r"
//   (redraw), "show".
class FakeHost final : public FrameHost {
public:
    FakeHost(std::deque<Happens> happens, std::map<int, FrameMeets> frames)
        : happens_(std::move(happens)), frames_(std::move(frames)), repaint_(nullptr, [this] { return now_; }),
          step_(*this, repaint_) {}

    std::string run() {
        step_.run();
        std::string out;
        for (const std::string& e : log_) out += (out.empty() ? "" : ", ") + e;
        return out;
    }

    void wait(std::optional<std::chrono::nanoseconds> timeout) override {
        log_.push_back(timeout ? "wait " + ms(*timeout) : std::string("wait -"));
        next();
    }
    void poll() override {
        log_.push_back("poll");
        next();
    }
    bool closing() const override { return closing_; }
    void run_frame(Instant now, bool redraw) override {
        log_.push_back("frame " + ms(now - start_) + (redraw ? " r" : ""));
        meets_ = frames_[frame_++];
        if (meets_.input) step_.input();
    }
    FontsSettled settle_fonts(Instant) override {
        FontsSettled s;
        s.rebuilt = meets_.rebuilt;
        if (meets_.again_ms) s.again = start_ + std::chrono::milliseconds(*meets_.again_ms);
        return s;
    }
    void show_root() override { log_.push_back("show"); }
    bool take_more_input() override { return std::exchange(meets_.more, false); }

private:
    static std::string ms(std::chrono::nanoseconds d) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    void next() {
        if (happens_.empty()) {
            closing_ = true;
            return;
        }
        const Happens h = happens_.front();
        happens_.pop_front();
        now_ += std::chrono::milliseconds(h.advance_ms);
        if (h.request_after_ms) repaint_.request_after(std::chrono::milliseconds(*h.request_after_ms));
        if (h.input) step_.input();
        closing_ = h.close;
    }

    std::deque<Happens> happens_;
    std::map<int, FrameMeets> frames_;
    const Instant start_ = Instant{} + 1h;
    Instant now_ = start_;
    RepaintScheduler repaint_;
    FrameStep step_;
    std::vector<std::string> log_;
    int frame_ = 0;
    FrameMeets meets_;
    bool closing_ = false;
};

struct Case {
    const char* what;
    std::deque<Happens> happens;
    std::map<int, FrameMeets> frames;
    const char* log;
};

// The two frames of the start (the first one, the root shown, painted again).
#define START "wait 0, frame 0, show, wait 0, frame 0 r"
const Happens kQuiet{};

TEST(FrameStep, RunsFramesWhenAskedOrOnInputAndPaintsWhatInputChanged) {
    const Case cases[] = {
        {"the start: one frame, the root shown and painted again, then no frame until asked",
         {kQuiet, kQuiet},
         {},
         START ", wait -"},
        {"input: a frame that paints, and one more at once for the GUI to settle",
         {kQuiet, kQuiet, {.advance_ms = 7, .input = true}, kQuiet},
         {},
         START ", wait -, frame 7 r, wait 0, frame 7 r, wait -"},
        {"a request from another thread: the wait ends at its deadline, a frame that paints nothing new",
         {kQuiet, kQuiet, {.request_after_ms = 50}, {.advance_ms = 50}},
         {},
         START ", wait -, wait 50, frame 50, wait -"},
        {"a wake before the deadline runs no frame",
         {kQuiet, kQuiet, {.request_after_ms = 50}, {.advance_ms = 20}, {.advance_ms = 30}},
         {},
         START ", wait -, wait 50, wait 30, frame 50, wait -"},
        {"input that came while a frame ran is taken without waiting",
         {kQuiet, kQuiet, {.advance_ms = 3, .input = true}, kQuiet, kQuiet},
         {{2, {.input = true}}},
         START ", wait -, frame 3 r, poll, frame 3 r, wait 0, frame 3 r, wait -"},
        {"a window's mouse with more to show gets a frame of its own at once",
         {kQuiet, kQuiet, {.advance_ms = 4, .input = true}, kQuiet, kQuiet},
         {{3, {.more = true}}},
         START ", wait -, frame 4 r, wait 0, frame 4 r, wait 0, frame 4 r, wait -"},
        {"fonts not settled: looked at again when the host says; rebuilt: every window painted again",
         {kQuiet, kQuiet, {.advance_ms = 400}, kQuiet},
         {{1, {.again_ms = 400}}, {2, {.rebuilt = true}}},
         START ", wait 400, frame 400, wait 0, frame 400 r, wait -"},
        {"fonts settling at the first frame: the root's repaint comes first, the settling later",
         {kQuiet, kQuiet, {.advance_ms = 400}},
         {{0, {.again_ms = 400}}, {1, {.again_ms = 400}}},
         START ", wait 400, frame 400, wait -"},
        {"a close that came with the input runs no frame",
         {kQuiet, kQuiet, {.advance_ms = 5, .input = true, .close = true}},
         {},
         START ", wait -"},
        {"a close while a frame is due runs no frame",
         {kQuiet, {.close = true}},
         {},
         "wait 0, frame 0, show, wait 0"},
    };
    for (const Case& c : cases) {
        FakeHost host(c.happens, c.frames);
        EXPECT_EQ(host.run(), c.log) << c.what;
    }
}

}  // namespace
}  // namespace overlay
