// A page message as the bridge reads it, then the command's arguments as the
// dispatcher takes them, then the body over fakes (no file, process or
// address is touched: no settings path, fake overlay spawner and collector
// starter; abrir_link only checks its address).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/bridge_messages.hpp"
#include "core/commands.hpp"
#include "fakes.hpp"
#include "support/open_link.hpp"

namespace {

class NullChannel : public tessarwind::PageChannel {
public:
    bool send(std::string) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarwind;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto msg = bridge::read_page_message(text);
    if (!msg) return 0;
    auto* cmd = std::get_if<bridge::CommandMessage>(&*msg);
    if (!cmd) return 0;
    auto c = read_command(cmd->cmd, cmd->args);
    if (!c) {
        if (c.error().empty()) __builtin_trap();
        return 0;
    }
    if (auto* link = std::get_if<command::AbrirLink>(&*c)) {
        (void)support::link_address_allowed(link->url);
        return 0;
    }
    if (std::holds_alternative<command::VerificarAtualizacao>(*c) ||
        std::holds_alternative<command::InstalarAtualizacao>(*c))
        return 0;
    static testing::FakeWorld world;
    static AppHandle app = world.app();
    ChannelBinder bind = [](std::uint32_t) { return std::make_shared<NullChannel>(); };
    auto answer = CommandDispatcher(app, nullptr).run(*c, bind);
    if (answer && answer->empty()) __builtin_trap();
    // What the fakes keep is dropped, so that long runs stay small.
    world.shell->take_log();
    {
        std::lock_guard l(world.shell->mu);
        world.shell->events.clear();
    }
    {
        std::lock_guard l(world.spawner->mu);
        world.spawner->spawned.clear();
        world.spawner->spawned_args.clear();
        world.spawner->children.clear();
    }
    return 0;
}
