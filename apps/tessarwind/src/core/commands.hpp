// The page's twelve commands: reading each one's arguments, running it (on
// the shell's UI thread; abrir_link and the two update commands each on a
// thread of their own) and answering with a JSON value or an error text.
//
// Rejections before a body runs: "comando desconhecido: {}" (the name) and
// "{}: argumento {} inválido: {}" (the command, the argument's key, the strict
// reader's error, or "referência de canal malformada" for a channel
// reference that is not "__CHANNEL__:" and a decimal unsigned 32-bit number).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app.hpp"
#include "core/settings.hpp"
#include "core/shell_services.hpp"
#include "json/json_reader.hpp"
#include "support/result.hpp"

namespace tessarwind {

// A command's answer: JSON text (spliced into the page's message as it is),
// or the error text.
using CommandAnswer = support::Result<std::string, std::string>;
// Binds the page's channel number to the connection the command came from.
using ChannelBinder = std::function<std::shared_ptr<PageChannel>(std::uint32_t)>;

// One invocation of the page.
struct CommandCall {
    std::string cmd;
    support::JsonValue args = support::JsonValue::object();
    ChannelBinder bind_channel;
    std::function<void(CommandAnswer)> reply;  // called exactly once
};

// The update commands' bodies (update check and install).
class UpdateCommands {
public:
    virtual ~UpdateCommands() = default;
    // UpdateInfo or null.
    virtual CommandAnswer check() = 0;
    // Null once the installer runs; progress records go to `send_progress`.
    virtual CommandAnswer install(const std::function<void(const std::string&)>& send_progress) = 0;
};

namespace command {
struct Sair {};
struct Assinar {
    std::uint32_t canal = 0;
};
struct ZerarLuta {};
struct AbrirLink {
    std::string url;
};
struct PararCaptura {};
struct PosicaoPadrao {
    std::string painel;
};
struct IniciarCaptura {};
struct DetalheJogador {
    std::optional<std::uint32_t> luta;
    std::uint32_t ator = 0;
};
struct CarregarConfiguracoes {};
struct SalvarConfiguracoes {
    Settings settings;
};
struct VerificarAtualizacao {};
struct InstalarAtualizacao {
    std::uint32_t progresso = 0;
};
}  // namespace command

using Command = std::variant<command::Sair, command::Assinar, command::ZerarLuta, command::AbrirLink,
                             command::PararCaptura, command::PosicaoPadrao, command::IniciarCaptura,
                             command::DetalheJogador, command::CarregarConfiguracoes, command::SalvarConfiguracoes,
                             command::VerificarAtualizacao, command::InstalarAtualizacao>;

// The number of a channel reference "__CHANNEL__:N".
std::optional<std::uint32_t> read_channel_reference(std::string_view text);

// The command `name` with its arguments taken from `args` (an object; keys
// it does not use are ignored).
support::Result<Command, std::string> read_command(std::string_view name, const support::JsonValue& args);

class CommandDispatcher {
public:
    CommandDispatcher(AppHandle app, std::shared_ptr<UpdateCommands> updates);

    // From any thread. Rejections are answered at once; abrir_link (which
    // waits for the system's handler) and the update commands run each on a
    // thread of their own, the nine other commands one at a time on the UI
    // thread (refused once the event loop has ended). One update check runs
    // at a time: a check asked for while one runs gets that one's answer.
    void dispatch(CommandCall call);

    // The body of one of the ten commands, on the calling thread.
    CommandAnswer run(const Command& command, const ChannelBinder& bind);

private:
    struct RunningCheck;
    void check_for_update(std::function<void(CommandAnswer)> reply);

    AppHandle app_;
    std::shared_ptr<UpdateCommands> updates_;
    std::shared_ptr<RunningCheck> check_;
};

// ---- bodies used elsewhere --------------------------------------------------

// "carregar_configuracoes": {"settings":…,"warning":…}; the load warning is
// handed over once.
std::string load_settings_answer(App& app);

// "salvar_configuracoes": makes `next` current and saves it in one hold of
// App.settings (two saves never overlap, and the newer record is the one
// that lands), then applies start with Windows (when it changed), the
// overlay and, when the language changed, the tray texts and the live data's
// language. The first failing step's error is the answer; every step runs.
support::Result<void, std::string> save_settings_command(const AppHandle& app, Settings next);

}  // namespace tessarwind
