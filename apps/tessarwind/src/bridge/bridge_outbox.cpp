/*
 * Implements the per-connection outbox and its two feeding handles. One mutex guards queue_, the
 * unsent count and the in-flight count across producer threads and the writer thread. Channel
 * pushes are bounded and refused when full; answers past the larger limit are dropped and mark the
 * outbox overflowed. A Responder settles once, and an unsettled one answers with an error when
 * reassigned or destroyed.
 */
#include "bridge/bridge_outbox.hpp"

#include "bridge/bridge_messages.hpp"

namespace tessarwind::bridge {

Outbox::Outbox(Wake wake) : wake_(std::move(wake)) {}

Outbox::Push Outbox::push(std::string message, bool bounded) {
    std::lock_guard lock(mu_);
    if (closed_) return Push::Closed;
    // unsent_ counts bytes queued or taken but not yet reported written. Example: 3 MiB unsent
    // plus a 2 MiB channel push gives 5 MiB, over 4 MiB, so Full and nothing is queued.
    const std::size_t after = unsent_ + message.size();
    if (bounded && after > kChannelQueueLimit) return Push::Full;
    // The dropped answer still triggers the wake below, so the writer thread gets woken.
    if (!bounded && after > kAnswerQueueLimit) {
        overflowed_ = true;
    } else {
        unsent_ = after;
        queue_.push_back(std::move(message));
    }
    if (!wake_pending_ && wake_) {
        wake_pending_ = true;
        wake_();
    }
    // Once overflowed, every later push reports Full, even one that was queued.
    return overflowed_ ? Push::Full : Push::Queued;
}

void Outbox::take(std::deque<std::string>& out) {
    std::lock_guard lock(mu_);
    // Cleared under the lock so any later push wakes the writer again.
    wake_pending_ = false;
    while (!queue_.empty()) {
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
}

void Outbox::written(std::size_t bytes) {
    std::lock_guard lock(mu_);
    // Clamped at zero, so an oversized count never wraps.
    unsent_ = bytes > unsent_ ? 0 : unsent_ - bytes;
}

void Outbox::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    wake_ = nullptr;
    queue_.clear();
}

bool Outbox::closed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

bool Outbox::overflowed() const {
    std::lock_guard lock(mu_);
    return overflowed_;
}

std::size_t Outbox::unsent() const {
    std::lock_guard lock(mu_);
    return unsent_;
}

bool Outbox::enter_request() {
    std::lock_guard lock(mu_);
    if (in_flight_ >= kMaxInFlight) return false;
    ++in_flight_;
    return true;
}

void Outbox::leave_request() {
    std::lock_guard lock(mu_);
    if (in_flight_ > 0) --in_flight_;
}

std::string too_many_in_flight(std::string_view request) {
    return std::string(request) + ": recusado: já há " + std::to_string(kMaxInFlight) +
           " pedidos desta conexão em andamento";
}

support::Result<void, std::string> Channel::send(std::string_view data_json) const {
    if (!outbox_) return support::err(std::string("canal sem conexão"));
    switch (outbox_->push(channel_message(id_, data_json), true)) {
    case Outbox::Push::Queued: return {};
    case Outbox::Push::Closed: return support::err(std::string("canal fechado"));
    case Outbox::Push::Full: break;
    }
    return support::err(std::string("canal com mais de 4 MiB por enviar"));
}

std::optional<Responder> Responder::in_flight(std::shared_ptr<Outbox> outbox, std::uint32_t id) {
    if (!outbox->enter_request()) return std::nullopt;
    Responder r(std::move(outbox), id);
    r.counted_ = true;
    return r;
}

Responder& Responder::operator=(Responder&& o) noexcept {
    if (this != &o) {
        // The overwritten responder is settled first, so its request still gets an answer.
        if (outbox_) err("comando sem resposta");
        outbox_ = std::move(o.outbox_);
        id_ = o.id_;
        counted_ = o.counted_;
    }
    return *this;
}

Responder::~Responder() {
    if (outbox_) err("comando sem resposta");
}

void Responder::ok(std::string_view value_json) {
    if (outbox_) settle(ok_message(id_, value_json));
}

void Responder::err(std::string_view text) {
    if (outbox_) settle(err_message(id_, text));
}

void Responder::settle(std::string message) {
    // Clearing outbox_ first makes settled() true, so a later ok or err does nothing.
    auto box = std::move(outbox_);
    outbox_ = nullptr;
    // The place is given back before the answer is queued: the page may send
    // its next request as soon as it reads this one's answer.
    if (counted_) box->leave_request();
    box->push(std::move(message), false);
}

}  // namespace tessarwind::bridge
