// The bridge's side of the application: where the page's requests go (window
// operations to the shell's UI thread, commands to the command dispatcher),
// and the page's channels as the core sees them.
#pragma once

#include <memory>

#include "bridge/bridge_outbox.hpp"
#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/shell_services.hpp"

namespace update {
struct UpdaterOptions;
}

namespace tessarwind {

// The shell's window action for a page window operation.
WindowAction window_action_of(bridge::WindowOp op);

class AppBridge final : public bridge::BridgeHandler {
public:
    // `updates`: the update commands' bodies (app_update_commands).
    AppBridge(AppHandle app, std::shared_ptr<UpdateCommands> updates)
        : app_(app), dispatcher_(std::move(app), std::move(updates)) {}

    // To the command dispatcher, with the page's channels bound to the
    // calling connection.
    void invoke(bridge::Invocation inv) override;
    // Runs the operation on the UI thread and answers null there; once the
    // event loop has ended, answers "janela indisponível".
    void window(bridge::WindowOp op, bridge::Responder reply) override;

private:
    AppHandle app_;
    CommandDispatcher dispatcher_;
};

// The update check and install of this build (its update address and key)
// over the application record.
std::shared_ptr<UpdateCommands> app_update_commands(AppHandle app);
// The same with other update settings (tessarwind-host under test).
std::shared_ptr<UpdateCommands> app_update_commands(AppHandle app, const update::UpdaterOptions& options);

// A page channel of the bridge as the core's PageChannel.
std::shared_ptr<PageChannel> page_channel(bridge::Channel channel);

}  // namespace tessarwind
