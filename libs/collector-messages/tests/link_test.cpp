/*
 * Drives run_link with a scripted endpoint and a logging listener, and compares the whole log of
 * opens, callbacks, pauses and stream drops with what each case expects. ScriptedEndpoint hands
 * out one scripted Open per call, a failure or a LoggedStream, and keeps a fake clock that
 * sleep_for and the end of each stream move forward. LoggingListener logs each callback and
 * returns false at its stop_at-th call, while running() turns false once the script is used up.
 * The cases show a one-second pause after a failed open and after a failed frame, an immediate
 * reopen after a clean end that carried frames, and empty connections paced to one open per
 * second.
 */
#include "collector_messages/link.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory_stream.hpp"
#include "test_frames.hpp"

namespace messages {
namespace {

using namespace std::chrono_literals;
using Clock = LinkEndpoint::Clock;
using Log = std::vector<std::string>;

// One open of the script: a failure, or a stream with these bytes that lasts
// `lasts` (the clock moves on when it reaches its end).
struct Open {
    std::optional<collector_pipe::PipeError> fail;
    Bytes bytes = {};
    Clock::duration lasts = 0s;
};

class LoggedStream final : public testing::MemoryStream {
public:
    LoggedStream(Bytes bytes, Clock::duration lasts, Clock::time_point& clock, Log& log)
        : MemoryStream(std::move(bytes), 5), lasts_(lasts), clock_(clock), log_(log) {}
    // Logs "drop" when the loop destroys the stream, which places the release of each connection
    // in the log order.
    ~LoggedStream() override { log_.push_back("drop"); }
    support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t> buf) override {
        auto r = MemoryStream::read_some(buf);
        // The first zero-byte read, the stream's end, moves the shared clock forward by lasts;
        // exchange zeroes it so later end reads add nothing.
        if (r && *r == 0) clock_ += std::exchange(lasts_, Clock::duration::zero());
        return r;
    }

private:
    Clock::duration lasts_;
    Clock::time_point& clock_;
    Log& log_;
};

class ScriptedEndpoint final : public LinkEndpoint {
public:
    ScriptedEndpoint(std::deque<Open> script, Log& log) : script_(std::move(script)), log_(log) {}
    support::Result<std::unique_ptr<collector_pipe::ByteStream>, collector_pipe::PipeError> open() override {
        if (script_.empty()) {
            // The loop was to end with the script (running() says so); the
            // listener ends it at this open's failure.
            ADD_FAILURE() << "opened past the end of the script";
            // Setting overrun_ makes every later listener callback return false.
            overrun_ = true;
            return support::err(collector_pipe::PipeError::connect("p", support::IoError{2, "past the end"}));
        }
        Open o = std::move(script_.front());
        script_.pop_front();
        log_.push_back("open");
        if (o.fail) return support::err(std::move(*o.fail));
        return std::unique_ptr<collector_pipe::ByteStream>(std::make_unique<LoggedStream>(std::move(o.bytes), o.lasts, clock_, log_));
    }
    void sleep_for(Clock::duration d) override {
        log_.push_back("sleep " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
        clock_ += d;
    }
    Clock::time_point now() override { return clock_; }
    bool done() const { return script_.empty(); }
    bool overrun() const { return overrun_; }

private:
    std::deque<Open> script_;
    bool overrun_ = false;
    Log& log_;
    Clock::time_point clock_{100s};
};

// Logs every callback; the `stop_at`-th one (from 1) ends the loop, and so
// does the end of the script.
class LoggingListener final : public LinkListener {
public:
    LoggingListener(const ScriptedEndpoint& endpoint, Log& log, int stop_at)
        : endpoint_(endpoint), log_(log), stop_at_(stop_at) {}
    // The loop ends once the script is empty, which is why the cases end with an extra failing
    // open for it to consume.
    bool running() override { return !endpoint_.done(); }
    bool open_failed(const collector_pipe::PipeError& e) override { return note("open failed: " + e.display()); }
    // Logs the variant index, which is 3 for Stats and 5 for Stop in the cases below.
    bool message(PipeMessage& m) override { return note("message " + std::to_string(m.value.index())); }
    bool frame_failed(const FrameReadError& e) override { return note("frame failed: " + e.display()); }
    bool closed() override { return note("closed"); }

private:
    bool note(std::string what) {
        log_.push_back(std::move(what));
        // The count is raised before the comparison, so it never equals 0: with stop_at 0 only the
        // script's end or an overrun stops the loop.
        return ++calls_ != stop_at_ && !endpoint_.overrun();
    }
    const ScriptedEndpoint& endpoint_;
    Log& log_;
    int stop_at_;
    int calls_ = 0;
};

// The frames of these messages, followed by `tail`.
Bytes frames(std::initializer_list<PipeMessage> msgs, const Bytes& tail = {}) {
    Bytes out;
    for (const auto& m : msgs) {
        const auto f = messages::testing::frame_of(m);
        out.insert(out.end(), f.begin(), f.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The loop's order of opens, callbacks, drops and pauses, and its end when a
// callback says so.
TEST(CollectorLinkLoop, OpensReadsAndPaces) {
    const PipeMessage stats{Stats{}};
    const PipeMessage stop{PipeMessage::Stop{}};
    const collector_pipe::PipeError absent = collector_pipe::PipeError::connect("p", support::IoError{2, "absent"});
    const Bytes bad_version{11, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::deque<Open> script;
        int stop_at;
        Log want;
    };
    // Pacing in the third case: the first stream ends 300 ms after its open, so the loop sleeps
    // 700 ms to keep opens a second apart; the second lasts 2 s, already past that second, so the
    // next open follows at once.
    const Case cases[] = {
        {"failed opens: a pause after each",
         {{absent}, {absent}},
         0,
         {"open", "open failed: abrir o canal 'p': absent (os error 2)", "sleep 1000", "open",
          "open failed: abrir o canal 'p': absent (os error 2)", "sleep 1000"}},
        {"frames, then a clean end: dropped and opened again at once",
         {{std::nullopt, frames({stats, stop})}, {absent}},
         0,
         {"open", "message 3", "message 5", "closed", "drop", "open",
          "open failed: abrir o canal 'p': absent (os error 2)", "sleep 1000"}},
        {"a clean end without a frame: the next open a second after this one's",
         {{std::nullopt, {}, 300ms}, {std::nullopt, {}, 2s}, {absent}},
         0,
         {"open", "closed", "drop", "sleep 700", "open", "closed", "drop", "open",
          "open failed: abrir o canal 'p': absent (os error 2)", "sleep 1000"}},
        {"a failed frame: a pause, then the connection is dropped",
         {{std::nullopt, frames({stats}, bad_version)}, {absent}},
         0,
         {"open", "message 3", "frame failed: versão de protocolo 11 incompatível (esperada 12)", "sleep 1000",
          "drop", "open", "open failed: abrir o canal 'p': absent (os error 2)", "sleep 1000"}},
        {"an open failure's callback ends the loop before the pause",
         {{absent}, {absent}},
         1,
         {"open", "open failed: abrir o canal 'p': absent (os error 2)"}},
        {"a message's callback ends it",
         {{std::nullopt, frames({stats, stop})}, {absent}},
         1,
         {"open", "message 3", "drop"}},
        {"a failed frame's callback ends it",
         {{std::nullopt, bad_version}, {absent}},
         1,
         {"open", "frame failed: versão de protocolo 11 incompatível (esperada 12)", "drop"}},
        {"a clean end's callback ends it",
         {{std::nullopt, {}}, {absent}},
         1,
         {"open", "closed", "drop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        ScriptedEndpoint endpoint(c.script, log);
        LoggingListener listener(endpoint, log, c.stop_at);
        // run_link returns when a callback or running() says to stop, and the log must match
        // exactly, including the final drop of any stream still open.
        run_link(endpoint, listener);
        EXPECT_EQ(log, c.want);
    }
}

}  // namespace
}  // namespace messages
