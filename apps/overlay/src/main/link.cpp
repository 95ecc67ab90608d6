/*
 * Keeps a link to the collector's pipe on its own thread, forwarding each frame and each
 * connection status to the GUI through a channel. The endpoint supplies opening, sleeping and the
 * clock. A failed open or read is reported and retried after a pause; a clean close is reopened as
 * pacing allows. The thread returns only when a status or message cannot be sent.
 */
#include "overlay/link.hpp"

#include <thread>

#include "collector_messages/pipe_client.hpp"
#include "collector_messages/pipe_name.hpp"
#include "collector_messages/reconnect_pacing.hpp"

namespace overlay {

namespace {

constexpr std::chrono::milliseconds kRetryPause{1000};
constexpr std::chrono::milliseconds kMessageRepaint{250};

class CollectorEndpoint final : public LinkEndpoint {
public:
    support::Result<std::unique_ptr<messages::ByteStream>, messages::PipeError> open() override {
        auto p = messages::open_pipe(messages::kDefaultPipeName, messages::PipeAccess::Read);
        if (!p) return support::err(std::move(p.error()));
        return std::unique_ptr<messages::ByteStream>(std::move(*p));
    }
    bool is_absent(const messages::PipeError& e) override { return messages::is_pipe_absent(e); }
    void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
    Instant now() override { return model::Clock::now(); }
};

}  // namespace

std::unique_ptr<LinkEndpoint> collector_endpoint() { return std::make_unique<CollectorEndpoint>(); }

support::Result<std::optional<messages::PipeMessage>, messages::FrameReadError> read_link_frame(
    messages::ByteStream& pipe) {
    return messages::read_frame(pipe);
}

void collector_link_thread(support::Sender<LinkMsg> sender, std::shared_ptr<RepaintScheduler> repaint,
                           std::unique_ptr<LinkEndpoint> endpoint) {
    messages::ReconnectPacing pacing;
    for (;;) {
        auto opened = endpoint->open();
        if (!opened) {
            LinkStatus status;
            // An absent pipe leaves the status text empty; any other open error is shown.
            if (!endpoint->is_absent(opened.error())) status.text = opened.error().display();
            if (sender.try_send(LinkMsg{status}) != support::SendResult::Sent) return;
            repaint->request_now();
            endpoint->sleep_for(kRetryPause);
            continue;
        }
        std::unique_ptr<messages::ByteStream> pipe = std::move(*opened);
        pacing.opened(endpoint->now());
        for (;;) {
            auto frame = read_link_frame(*pipe);
            if (!frame) {
                (void)sender.try_send(LinkMsg{LinkStatus{frame.error().display()}});
                endpoint->sleep_for(kRetryPause);
                break;
            }
            if (!*frame) {
                // The collector closed the pipe between two frames: open again
                // at once, unless the connection ended before its first frame
                // (a server that accepts and closes must not make a busy loop).
                pipe.reset();
                // The pacing, told when the pipe opened and whether a frame arrived, decides how
                // long to wait before reopening.
                const auto wait = pacing.wait_after_clean_end(endpoint->now());
                // Rounding up keeps a wait below one millisecond from becoming no wait.
                if (wait > wait.zero()) endpoint->sleep_for(std::chrono::ceil<std::chrono::milliseconds>(wait));
                break;
            }
            pacing.frame_received();
            if (sender.try_send(LinkMsg{std::move(**frame)}) != support::SendResult::Sent) return;
            // Messages ask for a repaint after kMessageRepaint instead of at once.
            repaint->request_after(kMessageRepaint);
        }
    }
}

}  // namespace overlay
