#include "core/end_request.hpp"

#include <utility>

namespace overlay {

bool EndRequest::request() {
    if (requested_.exchange(true, std::memory_order_acq_rel)) return false;
    std::shared_ptr<RepaintScheduler> repaint;
    {
        std::lock_guard lock(mu_);
        repaint = repaint_;
    }
    if (repaint) repaint->request_now();
    return true;
}

void EndRequest::attach(std::shared_ptr<RepaintScheduler> repaint) {
    {
        std::lock_guard lock(mu_);
        repaint_ = repaint;
    }
    // A request that came before (while the app was being made) must not
    // wait for some other reason to paint.
    if (repaint && requested()) repaint->request_now();
}

void EndRequest::shut_down() {
    {
        std::lock_guard lock(mu_);
        shut_down_ = true;
        repaint_.reset();
    }
    cv_.notify_all();
}

bool EndRequest::wait_shut_down(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, wait, [&] { return shut_down_; });
}

EndRequest& process_end_request() {
    // Never destroyed: the signal thread may still take a signal while the
    // process exits.
    static auto* end = new EndRequest;
    return *end;
}

}  // namespace overlay
