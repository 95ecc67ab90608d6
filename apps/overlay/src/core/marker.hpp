// Markers for the collector: the marker shortcut reads the wall clock in the
// frame (one reading per press) and queues the marker; a thread of its own
// opens the collector's control pipe and writes the marker frame, one marker
// after the other in the order they were queued. The frame never waits for
// the pipe (a busy control pipe can keep an open waiting for seconds).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "collector_messages/pipe_message.hpp"
#include "support/result.hpp"

namespace overlay {

// The wall clock in Unix seconds (the lent ProcessIo's, console_io.hpp); an
// error text for a clock set before 1970.
support::Result<double, std::string> wall_clock_unix_seconds();

// A Windows file time (100-nanosecond units since 1601) in Unix seconds:
// whole seconds plus the remaining units × 100 ÷ 10⁹; an error text for a
// time before 1970.
support::Result<double, std::string> unix_seconds_from_file_time(std::uint64_t file_time);

// The failure line of a marker: overlay: marcador "{}" não enviado: {}
std::string marker_failure_line(std::string_view label, std::string_view reason);

class MarkerQueue {
public:
    // Delivers one message to the collector: opens its control pipe, writes
    // the frame, closes the pipe; the error is the failure text.
    using Deliver = std::function<support::Result<void, std::string>(const messages::PipeMessage&)>;
    // Where failure lines go (standard error in the program).
    using ErrorLine = std::function<void(std::string_view)>;

    static constexpr std::size_t kCapacity = 64;

    MarkerQueue(Deliver deliver, ErrorLine error_line, std::size_t capacity = kCapacity);
    ~MarkerQueue();
    MarkerQueue(const MarkerQueue&) = delete;
    MarkerQueue& operator=(const MarkerQueue&) = delete;

    // Queues a marker with the clock reading taken for it; a failed reading
    // gives its failure line in queue order (after the markers before it).
    // A full queue (the collector has not taken the last markers) drops the
    // marker with its failure line at once.
    void send(std::string label, support::Result<double, std::string> t);

    // Blocks until every queued marker has been handled (tests).
    void drain();

    // The queue of the program: delivers to the collector's control pipe
    // and writes failures to standard error. Its thread lives as long as the
    // process.
    static std::shared_ptr<MarkerQueue> collector();

private:
    struct Item {
        std::string label;
        support::Result<double, std::string> t;
    };
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<Item> items;
        std::size_t busy = 0;  // items taken and not yet finished
        bool stop = false;
    };
    static void run(std::shared_ptr<State> s, Deliver deliver, ErrorLine error_line);

    std::shared_ptr<State> state_;
    std::size_t capacity_;
    ErrorLine error_line_;
};

// Delivers a message to the collector's control pipe ("{event pipe}-ctl").
support::Result<void, std::string> deliver_to_collector(const messages::PipeMessage& m);

}  // namespace overlay
