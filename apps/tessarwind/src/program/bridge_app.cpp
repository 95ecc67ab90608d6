/*
 * Connects the bridge's page requests to the application. AppBridge::invoke turns an invocation
 * into a CommandCall for the dispatcher and answers through a shared responder. AppBridge::window
 * posts window operations to the shell's UI thread. Factories wrap a bridge channel as a
 * PageChannel and build the update commands, whose check and install share one Pending record.
 */
#include "program/bridge_app.hpp"

#include "update/app_host.hpp"
#include "update/commands.hpp"

namespace tessarwind {

namespace {

class BridgePageChannel final : public PageChannel {
public:
    explicit BridgePageChannel(bridge::Channel ch) : ch_(std::move(ch)) {}
    bool send(std::string json) override { return ch_.send(json).ok(); }

private:
    bridge::Channel ch_;
};

// The update library's bodies, with the one pending update of the process.
class AppUpdates final : public UpdateCommands {
public:
    AppUpdates(AppHandle app, update::UpdaterOptions options) : host_(std::move(app)), options_(std::move(options)) {}
    CommandAnswer check() override { return update::verificar_atualizacao(options_, host_, pending_); }
    CommandAnswer install(const std::function<void(const std::string&)>& send_progress) override {
        return update::instalar_atualizacao(options_, host_, pending_, send_progress);
    }

private:
    update::AppUpdateHost host_;
    update::UpdaterOptions options_;
    update::Pending pending_;
};

}  // namespace

WindowAction window_action_of(bridge::WindowOp op) {
    switch (op) {
    case bridge::WindowOp::Minimize: return WindowAction::Minimize;
    case bridge::WindowOp::Maximize: return WindowAction::ToggleMaximize;
    case bridge::WindowOp::Hide: return WindowAction::Hide;
    case bridge::WindowOp::Drag: break;
    }
    // Drag is also returned for any value the switch does not list.
    return WindowAction::Drag;
}

std::shared_ptr<UpdateCommands> app_update_commands(AppHandle app) {
    update::UpdaterOptions options = update::UpdaterOptions::from_build();
    // Holds the app weakly so the options do not keep it alive. Once the app is gone, the prompt
    // gets no owner window (0).
    options.prompt_owner = [weak = std::weak_ptr<App>(app)]() -> std::uintptr_t {
        const auto a = weak.lock();
        return a ? a->shell().prompt_owner_window() : 0;
    };
    return std::make_shared<AppUpdates>(std::move(app), std::move(options));
}

std::shared_ptr<UpdateCommands> app_update_commands(AppHandle app, const update::UpdaterOptions& options) {
    return std::make_shared<AppUpdates>(std::move(app), options);
}

void AppBridge::invoke(bridge::Invocation inv) {
    // Shared so that the reply callback can be copied while every copy answers through the one
    // responder.
    auto reply = std::make_shared<bridge::Responder>(std::move(inv.reply));
    CommandCall call;
    call.cmd = std::move(inv.cmd);
    call.args = std::move(inv.args);
    // Captures the invoking connection, so channel ids that a command binds open on that same
    // connection.
    call.bind_channel = [from = inv.from](std::uint32_t id) { return page_channel(from.channel(id)); };
    call.reply = [reply](CommandAnswer answer) {
        if (answer) {
            reply->ok(*answer);
        } else {
            reply->err(answer.error());
        }
    };
    dispatcher_.dispatch(std::move(call));
}

void AppBridge::window(bridge::WindowOp op, bridge::Responder reply) {
    // Shared so that the posted lambda and the failure path below use the same responder.
    auto answer = std::make_shared<bridge::Responder>(std::move(reply));
    const WindowAction action = window_action_of(op);
    const bool posted = app_->shell().run_on_ui([app = app_, action, answer] {
        app->shell().window_action(action);
        answer->ok("null");
    });
    // run_on_ui returns false when it could not post, as after the event loop ended; the page then
    // gets an error at once.
    if (!posted) answer->err("janela indisponível");
}

std::shared_ptr<PageChannel> page_channel(bridge::Channel channel) {
    return std::make_shared<BridgePageChannel>(std::move(channel));
}

}  // namespace tessarwind
