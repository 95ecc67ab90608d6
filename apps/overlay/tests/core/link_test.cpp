/*
 * Drives collector_link_thread through a scripted endpoint and checks how it handles failures.
 * Each open takes the next script entry: no pipe, a refused connection, or a BytesPipe that plays
 * fixed bytes and then ends cleanly or with an error. The endpoint drains the link's channel
 * before each open or sleep, so the log shows sent statuses and messages interleaved with the
 * opens and pauses. When the script runs out, the endpoint drops the receiver, which ends the
 * thread. The test then compares the log and the earliest repaint deadline with what the case
 * expects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "collector_messages/frame.hpp"
#include "core/link.hpp"
#include "overlay_fakes.hpp"
#include "test_frames.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using messages::Bytes;
using messages::PipeMessage;
using messages::testing::frame_of;

// A pipe that holds fixed bytes, then ends cleanly or with an error.
class BytesPipe : public collector_pipe::ByteStream {
public:
    BytesPipe(Bytes bytes, bool fail_at_end) : bytes_(std::move(bytes)), fail_(fail_at_end) {}
    // Returns as many stored bytes as fit in buf, then 0 or an error once all are read.
    support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t> buf) override {
        if (pos_ == bytes_.size()) {
            if (fail_) return support::err(support::IoError::other("conexão perdida"));
            return std::size_t{0};
        }
        const std::size_t n = std::min(buf.size(), bytes_.size() - pos_);
        std::memcpy(buf.data(), bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    // The link must only read; every write fails.
    support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t>) override {
        return support::err(support::IoError::other("somente leitura"));
    }

private:
    Bytes bytes_;
    bool fail_;
    std::size_t pos_ = 0;
};

// What each open of the script gives.
struct Open {
    // Absent gives a connect error whose IoError code is 2, Refused gives a connect error with the
    // text "ocupado", and Pipe gives a stream.
    enum class Kind { Absent, Refused, Pipe } kind;
    Bytes bytes = {};
    bool fail_at_end = false;
};

// Plays a script of opens and keeps what the link sent, in order, with the
// pauses it took in between; once the script is done it lets the frame loop
// go, which ends the thread.
class ScriptedEndpoint : public messages::LinkEndpoint {
public:
    ScriptedEndpoint(std::deque<Open> script, support::Receiver<LinkMsg>& rx, std::vector<std::string>& log)
        : script_(std::move(script)), rx_(rx), log_(log) {}

    support::Result<std::unique_ptr<collector_pipe::ByteStream>, collector_pipe::PipeError> open() override {
        // Drains first so everything sent since the previous call is logged before this "open".
        drain();
        if (script_.empty()) {
            // Dropping the receiver makes the thread's next send fail, so it returns. This call
            // logs no "open".
            rx_.reset();
            return support::err(absent());
        }
        Open o = std::move(script_.front());
        script_.pop_front();
        log_.push_back("open");
        switch (o.kind) {
            case Open::Kind::Absent: return support::err(absent());
            case Open::Kind::Refused:
                return support::err(collector_pipe::PipeError::connect("p", support::IoError::other("ocupado")));
            case Open::Kind::Pipe: break;
        }
        return std::unique_ptr<collector_pipe::ByteStream>(std::make_unique<BytesPipe>(std::move(o.bytes), o.fail_at_end));
    }
    void sleep_for(Clock::duration d) override {
        drain();
        // Rounded up to whole milliseconds, so 999.1 ms logs as 1000.
        log_.push_back("sleep " + std::to_string(std::chrono::ceil<std::chrono::milliseconds>(d).count()));
    }
    // A fixed time: the clock the link reads never advances between opens.
    Clock::time_point now() override { return Clock::time_point{}; }

private:
    // No pipe of that name (the system's "file not found").
    static collector_pipe::PipeError absent() { return collector_pipe::PipeError::connect("p", support::IoError{2, "absent"}); }

    void drain() {
        if (!rx_) return;
        while (auto m = rx_.try_recv()) {
            // A status with text logs that text; a status without text logs "absent". A message
            // logs its variant index, which is 0 for Hello, 3 for Stats and 5 for Stop in the
            // table below.
            if (const auto* s = std::get_if<LinkStatus>(&m->value)) {
                log_.push_back(s->text ? "status " + *s->text : "status absent");
            } else {
                log_.push_back("message " + std::to_string(std::get<PipeMessage>(m->value).value.index()));
            }
        }
    }

    std::deque<Open> script_;
    support::Receiver<LinkMsg>& rx_;
    std::vector<std::string>& log_;
};

// 6 bytes: the version in 2 bytes, low byte first, then the length in 4 bytes, low byte first. For
// example, header(12, 10) gives 0C 00 0A 00 00 00.
Bytes header(std::uint16_t version, std::uint32_t length) {
    Bytes b(6);
    b[0] = static_cast<std::uint8_t>(version);
    b[1] = static_cast<std::uint8_t>(version >> 8);
    for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return b;
}

// Joins frames or raw pieces into one pipe's byte stream.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct LinkCase {
    const char* what;
    std::deque<Open> script;
    std::vector<std::string> log;
    // Measured from the fake clock's time. nullopt means the case must ask for no repaint at all.
    std::optional<std::chrono::nanoseconds> repaint_in;  // the earliest repaint asked for
};

TEST(CollectorLink, FailureTable) {
    const PipeMessage hello{PipeMessage::Hello{"1.0", "replay", std::nullopt, std::nullopt, std::nullopt}};
    const PipeMessage stats{messages::Stats{}};
    // Zero bytes of exactly the limit; the table shows they decode as a Hello with empty texts.
    const Bytes big_payload(messages::kMaxPayload, 0);
    const LinkCase cases[] = {
        {"no collector: an absent status every second, repainted at once",
         {{Open::Kind::Absent}, {Open::Kind::Absent}},
         {"open", "status absent", "sleep 1000", "open", "status absent", "sleep 1000"},
         0ns},
        {"another open failure carries its text",
         {{Open::Kind::Refused}},
         {"open", "status abrir o canal 'p': ocupado", "sleep 1000"},
         0ns},
        {"messages forwarded, each of any kind; a clean end between frames: open again at once",
         {{Open::Kind::Pipe, cat({frame_of(hello), frame_of(stats), frame_of(PipeMessage{PipeMessage::Stop{}})})},
          {Open::Kind::Absent}},
         {"open", "message 0", "message 3", "message 5", "open", "status absent", "sleep 1000"},
         0ns},
        {"a server that accepts and closes at once: opens at least a second apart",
         {{Open::Kind::Pipe}, {Open::Kind::Pipe}, {Open::Kind::Pipe, frame_of(hello)}, {Open::Kind::Pipe}},
         {"open", "sleep 1000", "open", "sleep 1000", "open", "message 0", "open", "sleep 1000"},
         250ms},
        {"messages alone ask for a frame within 250 ms",
         {{Open::Kind::Pipe, frame_of(hello)}},
         {"open", "message 0"},
         250ms},
        {"an end inside a payload",
         {{Open::Kind::Pipe, cat({header(12, 10), Bytes{1, 2, 3}})}},
         {"open", std::string("status E/S no canal: ") + messages::kBufferNotFilledText, "sleep 1000"},
         std::nullopt},
        {"an end inside the header",
         {{Open::Kind::Pipe, Bytes{12, 0, 1}}},
         {"open", "status E/S no canal: unexpected end of file", "sleep 1000"},
         std::nullopt},
        {"a read error",
         {{Open::Kind::Pipe, Bytes{}, true}},
         {"open", "status E/S no canal: conexão perdida", "sleep 1000"},
         std::nullopt},
        {"another protocol version",
         {{Open::Kind::Pipe, header(11, 0)}},
         {"open", "status versão de protocolo 11 incompatível (esperada 12)", "sleep 1000"},
         std::nullopt},
        {"a length above the limit",
         {{Open::Kind::Pipe, header(12, 1048577)}},
         {"open", "status mensagem de 1048577 bytes acima do limite de 1048576", "sleep 1000"},
         std::nullopt},
        {"a length of exactly the limit is read (zero bytes: a greeting with empty texts)",
         {{Open::Kind::Pipe, cat({header(12, 1048576), big_payload})}},
         {"open", "message 0"},
         250ms},
        {"an empty payload does not decode",
         {{Open::Kind::Pipe, header(12, 0)}},
         {"open",
          "status mensagem ilegível: " + std::string(messages::decode_failure_text(messages::DecodeFailure::UnexpectedEnd)),
          "sleep 1000"},
         std::nullopt},
    };
    // Each case gets a fresh clock, scheduler and channel, so repaint deadlines do not carry over
    // from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fakes::FakeClock clock;
        auto repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
        // Large enough to hold every status and message a case sends between two drains.
        auto [tx, rx] = support::bounded_channel<LinkMsg>(1000);
        std::vector<std::string> log;
        // Called on the test's thread; it returns only after the script is used up and the
        // receiver dropped.
        collector_link_thread(std::move(tx), repaint, std::make_unique<ScriptedEndpoint>(c.script, rx, log));
        EXPECT_EQ(log, c.log);
        const auto d = repaint->deadline();
        if (c.repaint_in) {
            ASSERT_TRUE(d);
            EXPECT_EQ(*d - clock.now(), *c.repaint_in);
        } else {
            EXPECT_FALSE(d);
        }
    }
}

}  // namespace
}  // namespace overlay
