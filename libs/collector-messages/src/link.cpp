/*
 * Runs the read loop of a pipe link. It opens the endpoint, reads frames into one reused message
 * and hands each to the listener. After a clean end it reopens, paced by ReconnectPacing; after a
 * failure it reopens following a pause. Each listener callback returns whether to continue, and
 * false ends run_link at once.
 */
#include "collector_messages/link.hpp"

#include <thread>

#include "collector_messages/reconnect_pacing.hpp"
#include "collector_pipe/pipe_client.hpp"

namespace messages {

namespace {

class PipeLinkEndpoint final : public LinkEndpoint {
public:
    explicit PipeLinkEndpoint(std::string name) : name_(std::move(name)) {}

    // Opens the named pipe for reading only and passes it up as a plain ByteStream.
    support::Result<std::unique_ptr<collector_pipe::ByteStream>, collector_pipe::PipeError> open() override {
        auto c = collector_pipe::open_pipe(name_, collector_pipe::PipeAccess::Read);
        if (!c) return support::err(std::move(c.error()));
        return std::unique_ptr<collector_pipe::ByteStream>(std::move(*c));
    }
    void sleep_for(Clock::duration d) override { std::this_thread::sleep_for(d); }
    Clock::time_point now() override { return Clock::now(); }

private:
    std::string name_;
};

}  // namespace

std::unique_ptr<LinkEndpoint> pipe_link_endpoint(std::string name) {
    return std::make_unique<PipeLinkEndpoint>(std::move(name));
}

void run_link(LinkEndpoint& endpoint, LinkListener& listener) {
    ReconnectPacing pacing;
    PipeMessage msg;
    while (listener.running()) {
        // A failed open goes to the listener and, if it allows, is retried after kLinkRetryPause.
        auto conn = endpoint.open();
        if (!conn) {
            if (!listener.open_failed(conn.error())) return;
            endpoint.sleep_for(kLinkRetryPause);
            continue;
        }
        pacing.opened(endpoint.now());
        FrameReader reader(**conn);
        for (;;) {
            auto r = reader.next_into(msg);
            if (!r) {
                if (!listener.frame_failed(r.error())) return;
                endpoint.sleep_for(kLinkRetryPause);
                break;  // the pipe closes as `conn` goes
            }
            if (!*r) {
                if (!listener.closed()) return;
                // The stream closes before any pacing wait, so the pipe is not held open while
                // sleeping; reader refers to it but is not used again after the break.
                conn->reset();
                if (auto wait = pacing.wait_after_clean_end(endpoint.now()); wait > wait.zero()) {
                    endpoint.sleep_for(wait);
                }
                break;
            }
            pacing.frame_received();
            if (!listener.message(msg)) return;
        }
    }
}

}  // namespace messages
