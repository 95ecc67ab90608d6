// A bounded first-in-first-out channel between threads: any number of
// senders (copies of one Sender), one Receiver. Sending never waits; it
// reports a full queue or a receiver that is gone. Receiving waits for an
// item and ends once every sender is gone and the queue is empty. The bound
// counts items, or what a weight function gives for each (an item that
// carries several messages counts each).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace support {

enum class SendResult { Sent, Full, Closed };

namespace detail {

template <class T>
struct ChannelState {
    using Weigh = std::size_t (*)(const T&);
    ChannelState(std::size_t cap, Weigh w) : capacity(cap), weigh(w) {}
    std::size_t weight(const T& v) const { return weigh ? weigh(v) : 1; }
    std::mutex mu;
    std::condition_variable ready;
    std::condition_variable receiver_gone;  // woken when the receiving end is released
    std::deque<T> items;
    std::size_t capacity;
    Weigh weigh;
    std::size_t load = 0;  // the weight of what is queued
    std::size_t senders = 1;
    bool receiver_alive = true;
    bool receiver_waiting = false;
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Sender(const Sender& o) : s_(o.s_) {
        if (s_) {
            std::lock_guard lock(s_->mu);
            ++s_->senders;
        }
    }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues `v` unless the queue is full or the receiver is gone; never waits.
    SendResult try_send(T v) {
        return try_send_direct(std::move(v), [](T&) { return false; });
    }

    // Like try_send, but when nothing is queued and the receiver waits for an
    // item with nothing in hand, `v` is first offered to `direct(v)`, under
    // the channel's lock: the receiver can neither take nor hand on anything
    // meanwhile, so what `direct` passes on comes after everything the
    // receiver passed on before and before everything queued later.
    // `direct` returns true when it took all of `v`, else it leaves in `v`
    // what it did not take, which is queued as try_send would. It must not
    // wait, nor use this channel.
    template <class Direct>
    SendResult try_send_direct(T v, Direct&& direct) {
        if (!s_) return SendResult::Closed;
        bool wake;
        {
            std::lock_guard lock(s_->mu);
            if (!s_->receiver_alive) return SendResult::Closed;
            if (s_->items.empty() && s_->receiver_waiting && direct(v)) return SendResult::Sent;
            const std::size_t w = s_->weight(v);
            if (s_->load + w > s_->capacity) return SendResult::Full;
            s_->load += w;
            s_->items.push_back(std::move(v));
            wake = s_->receiver_waiting;
        }
        if (wake) s_->ready.notify_one();
        return SendResult::Sent;
    }

    // Whether the receiver waits for an item with nothing queued (it has
    // passed on everything it took).
    bool receiver_idle() const {
        if (!s_) return false;
        std::lock_guard lock(s_->mu);
        return s_->items.empty() && s_->receiver_waiting;
    }

    // Releases this sending end; the receiver ends once all are released.
    void reset() {
        if (!s_) return;
        bool wake;
        {
            std::lock_guard lock(s_->mu);
            wake = --s_->senders == 0;
        }
        if (wake) s_->ready.notify_all();
        s_.reset();
    }

    // Releases this sending end like reset(), then waits until the receiver
    // has been released too (it has taken what was queued, or given up), or
    // until `deadline`. True when the receiver is gone.
    bool release_and_wait(std::chrono::steady_clock::time_point deadline) {
        if (!s_) return true;
        auto s = s_;
        reset();
        std::unique_lock lock(s->mu);
        return s->receiver_gone.wait_until(lock, deadline, [&] { return !s->receiver_alive; });
    }

    explicit operator bool() const { return s_ != nullptr; }

private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    // Waits for the next item; nullopt once all senders are gone and the
    // queue is empty.
    std::optional<T> recv() {
        std::unique_lock lock(s_->mu);
        wait_locked(lock, nullptr);
        return pop_locked();
    }

    // Waits for at least one item, then moves up to `max` queued items to
    // `out` (appended). Returns false once all senders are gone and the
    // queue is empty.
    bool recv_batch(std::vector<T>& out, std::size_t max) {
        std::unique_lock lock(s_->mu);
        wait_locked(lock, nullptr);
        if (s_->items.empty()) return false;
        while (!s_->items.empty() && max-- > 0) {
            s_->load -= s_->weight(s_->items.front());
            out.push_back(std::move(s_->items.front()));
            s_->items.pop_front();
        }
        return true;
    }

    // Waits at most `timeout` for an item.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(s_->mu);
        wait_locked(lock, &deadline);
        return pop_locked();
    }

    // The next item if one is queued; never waits.
    std::optional<T> try_recv() {
        std::lock_guard lock(s_->mu);
        return pop_locked();
    }

    // True once every sender is gone (items may still be queued).
    bool senders_gone() const {
        std::lock_guard lock(s_->mu);
        return s_->senders == 0;
    }

    std::size_t size() const {
        std::lock_guard lock(s_->mu);
        return s_->items.size();
    }

    // Releases the receiving end: later sends report Closed, queued items are dropped.
    void reset() {
        if (!s_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(s_->mu);
            s_->receiver_alive = false;
            dropped.swap(s_->items);
            s_->load = 0;
        }
        s_->receiver_gone.notify_all();
        s_.reset();
    }

    explicit operator bool() const { return s_ != nullptr; }

private:
    void wait_locked(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* deadline) {
        while (s_->items.empty() && s_->senders > 0) {
            s_->receiver_waiting = true;
            if (deadline) {
                const bool timed_out = s_->ready.wait_until(lock, *deadline) == std::cv_status::timeout;
                s_->receiver_waiting = false;
                if (timed_out) break;
            } else {
                s_->ready.wait(lock);
                s_->receiver_waiting = false;
            }
        }
    }

    std::optional<T> pop_locked() {
        if (s_->items.empty()) return std::nullopt;
        s_->load -= s_->weight(s_->items.front());
        std::optional<T> v(std::move(s_->items.front()));
        s_->items.pop_front();
        return v;
    }

    std::shared_ptr<detail::ChannelState<T>> s_;
};

// A channel holding at most `capacity` items, or items of at most that
// weight in all when `weigh` is given (an item heavier than `capacity` never fits).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity, std::size_t (*weigh)(const T&) = nullptr) {
    auto s = std::make_shared<detail::ChannelState<T>>(capacity, weigh);
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace support
