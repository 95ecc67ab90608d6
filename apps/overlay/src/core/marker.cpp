/*
 * Converts file times to Unix seconds and runs the marker queue. send() appends under a mutex. A
 * detached worker pops the items in order and passes each one to Deliver, writing a failure line
 * when the clock reading or the delivery failed. The State is shared by pointer, so the worker can
 * outlive the queue. The destructor only sets stop, and the worker finishes the remaining items
 * before it returns.
 */
#include "core/marker.hpp"

#include <thread>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "core/console_io.hpp"
#include "support/text_fill.hpp"

namespace overlay {

namespace {

// The Unix epoch, in 100-nanosecond units counted since 1601.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000ull;

}  // namespace

support::Result<double, std::string> unix_seconds_from_file_time(std::uint64_t file_time) {
    if (file_time < kUnixEpochFileTime) return support::err(std::string("relógio do sistema antes de 1970"));
    const std::uint64_t since = file_time - kUnixEpochFileTime;
    const std::uint64_t secs = since / kFileTimeUnitsPerSecond;
    const std::uint64_t units = since % kFileTimeUnitsPerSecond;
    // Epoch plus 15 000 000 units gives 1 s + 5 000 000·100/1e9 = 1.5 s.
    return static_cast<double>(secs) + static_cast<double>(units * 100) / 1e9;
}

std::string marker_failure_line(std::string_view label, std::string_view reason) {
    return support::fill("overlay: marcador \"{}\" não enviado: {}", {label, reason});
}

MarkerQueue::MarkerQueue(Deliver deliver, ErrorLine error_line, std::size_t capacity)
    : state_(std::make_shared<State>()), capacity_(capacity), error_line_(error_line) {
    // The worker holds its own pointer to the state, so detaching it leaves nothing dangling when
    // the queue is destroyed.
    std::thread(run, state_, std::move(deliver), std::move(error_line)).detach();
}

MarkerQueue::~MarkerQueue() {
    {
        std::lock_guard lock(state_->mu);
        // Set under the lock so the worker cannot miss the wakeup between testing its predicate
        // and waiting.
        state_->stop = true;
    }
    state_->cv.notify_all();
}

void MarkerQueue::send(std::string label, support::Result<double, std::string> t) {
    {
        std::lock_guard lock(state_->mu);
        // Only items still waiting count against the capacity; one being delivered has already
        // left the deque.
        if (state_->items.size() < capacity_) {
            state_->items.push_back({std::move(label), std::move(t)});
            state_->cv.notify_all();
            return;
        }
    }
    // Reported outside the lock, on the caller's thread, so the worker is not held up.
    error_line_(marker_failure_line(label, "fila de marcadores cheia"));
}

void MarkerQueue::drain() {
    std::unique_lock lock(state_->mu);
    // busy covers an item that has been popped but is not yet finished; waiting for an empty deque
    // alone would return too early.
    state_->cv.wait(lock, [&] { return state_->items.empty() && state_->busy == 0; });
}

void MarkerQueue::run(std::shared_ptr<State> s, Deliver deliver, ErrorLine error_line) {
    std::unique_lock lock(s->mu);
    for (;;) {
        s->cv.wait(lock, [&] { return s->stop || !s->items.empty(); });
        // Reached only when stop is set and the deque is empty, so items queued before destruction
        // are still delivered.
        if (s->items.empty()) return;  // stopped, nothing left
        Item item = std::move(s->items.front());
        s->items.pop_front();
        ++s->busy;
        // The lock is released during delivery so send() never waits for the pipe.
        lock.unlock();
        if (!item.t) {
            error_line(marker_failure_line(item.label, item.t.error()));
        } else {
            const messages::PipeMessage m{messages::PipeMessage::Marker{*item.t, item.label}};
            if (auto r = deliver(m); !r) error_line(marker_failure_line(item.label, r.error()));
        }
        lock.lock();
        --s->busy;
        // This wakes drain() once busy drops back to zero.
        s->cv.notify_all();
    }
}

std::shared_ptr<MarkerQueue> MarkerQueue::collector() {
    return std::make_shared<MarkerQueue>(deliver_to_collector, [](std::string_view line) { write_error_line(line); });
}

support::Result<void, std::string> deliver_to_collector(const messages::PipeMessage& m) {
    const std::string name = collector_pipe::control_pipe_name(collector_pipe::kDefaultPipeName);
    auto pipe = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::Write);
    if (!pipe) return support::err(pipe.error().display());
    if (auto w = messages::write_frame(**pipe, m); !w) return support::err(w.error().display());
    return {};
}

}  // namespace overlay
