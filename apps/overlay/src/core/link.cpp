/*
 * Runs the collector link loop with a listener that forwards each status and decoded message into
 * the frame loop's channel and then asks for a repaint. A listener call that returns false ends
 * run_link, which happens once the channel refuses a send.
 */
#include "core/link.hpp"

#include "collector_pipe/pipe_client.hpp"

namespace overlay {

namespace {

// Delay of the repaint after a message; a failed open repaints at once.
constexpr std::chrono::milliseconds kMessageRepaint{250};

// Hands the link's statuses and messages to the frame loop; ends the link
// when the frame loop's end of the channel is gone.
class ChannelListener final : public messages::LinkListener {
public:
    ChannelListener(support::Sender<LinkMsg>& sender, RepaintScheduler& repaint) : sender_(sender), repaint_(repaint) {}

    bool open_failed(const collector_pipe::PipeError& e) override {
        LinkStatus status;
        // A missing pipe leaves the text empty, the status meaning no collector runs; any other
        // open failure carries its text.
        if (!collector_pipe::is_pipe_absent(e)) status.text = e.display();
        // Any send result other than Sent ends the link.
        if (sender_.try_send(LinkMsg{status}) != support::SendResult::Sent) return false;
        repaint_.request_now();
        return true;
    }
    bool frame_failed(const messages::FrameReadError& e) override {
        (void)sender_.try_send(LinkMsg{LinkStatus{e.display()}});
        return true;
    }
    bool message(messages::PipeMessage& m) override {
        if (sender_.try_send(LinkMsg{std::move(m)}) != support::SendResult::Sent) return false;
        repaint_.request_after(kMessageRepaint);
        return true;
    }

private:
    support::Sender<LinkMsg>& sender_;
    RepaintScheduler& repaint_;
};

}  // namespace

void collector_link_thread(support::Sender<LinkMsg> sender, std::shared_ptr<RepaintScheduler> repaint,
                           std::unique_ptr<messages::LinkEndpoint> endpoint) {
    ChannelListener listener(sender, *repaint);
    messages::run_link(*endpoint, listener);
}

}  // namespace overlay
