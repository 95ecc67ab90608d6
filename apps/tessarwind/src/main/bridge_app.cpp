/*
 * Adapts the bridge to the app: window operations become shell window actions run and answered on
 * the UI thread, every other invocation is answered with an error, and a bridge channel is wrapped
 * as a PageChannel for the page.
 */
#include "main/bridge_app.hpp"

namespace tessarwind {

namespace {

class BridgePageChannel final : public PageChannel {
public:
    explicit BridgePageChannel(bridge::Channel ch) : ch_(std::move(ch)) {}
    // Success means only that the bridge channel's send result was ok.
    bool send(std::string json) override { return ch_.send(json).ok(); }

private:
    bridge::Channel ch_;
};

}  // namespace

// Drag is returned after the switch, so any op value outside the listed cases also maps to Drag.
WindowAction window_action_of(bridge::WindowOp op) {
    switch (op) {
    case bridge::WindowOp::Minimize: return WindowAction::Minimize;
    case bridge::WindowOp::Maximize: return WindowAction::ToggleMaximize;
    case bridge::WindowOp::Hide: return WindowAction::Hide;
    case bridge::WindowOp::Drag: break;
    }
    return WindowAction::Drag;
}

void AppBridge::invoke(bridge::Invocation inv) { inv.reply.err("comando desconhecido: " + inv.cmd); }

void AppBridge::window(bridge::WindowOp op, bridge::Responder reply) {
    // The responder is shared so the posted closure can answer on the UI thread, while this thread
    // can still answer with an error when posting fails.
    auto answer = std::make_shared<bridge::Responder>(std::move(reply));
    const WindowAction action = window_action_of(op);
    const bool posted = app_->shell().run_on_ui([app = app_, action, answer] {
        app->shell().window_action(action);
        answer->ok("null");
    });
    if (!posted) answer->err("janela indisponível");
}

std::shared_ptr<PageChannel> page_channel(bridge::Channel channel) {
    return std::make_shared<BridgePageChannel>(std::move(channel));
}

}  // namespace tessarwind
