/*
 * Turns the page's named calls into typed Command values and runs them. `read_command` checks the
 * arguments by name and builds one alternative of the Command variant. `dispatch` then picks a
 * route: errors are answered at once, the two update commands and abrir_link go to detached
 * threads, and every other command is posted to the UI thread, where a new dispatcher runs Runner
 * through `std::visit`. Update checks share one RunningCheck: the first caller starts the check,
 * and callers who arrive while it runs are queued for the same answer. Each branch of `dispatch`
 * hands the reply to exactly one place that calls it.
 */
#include "core/commands.hpp"

#include <cstdio>
#include <mutex>

#include "core/overlay_child.hpp"
#include "core/player_detail.hpp"
#include "core/startup.hpp"
#include "support/detached_thread.hpp"
#include "support/numbers.hpp"
#include "support/open_link.hpp"

namespace tessarwind {

namespace {

using support::JsonValue;

// A channel reference is this prefix followed by decimal digits only.
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// For example, ("assinar", "canal", "x") gives "assinar: argumento canal inválido: x".
std::string arg_error(std::string_view cmd, std::string_view key, std::string_view why) {
    return std::string(cmd) + ": argumento " + std::string(key) + " inválido: " + std::string(why);
}

// The strict reader's error, with where in the argument it was found.
std::string reader_error(const support::JsonError& e) {
    std::string text = e.display();
    // A path of "." means the argument as a whole was wrong, so no location is appended.
    if (e.path != ".") text += " (" + e.path + ")";
    return text;
}

// The argument `key` read by `read` (a JsonReader member), or the argument error.
template <class T, class Read>
support::Result<T, std::string> required_arg(std::string_view cmd, const JsonValue& args, std::string_view key, Read read) {
    // A missing key is reported with the reader's missing-field text, inside the usual argument
    // error.
    const JsonValue* v = args.find(key);
    if (!v) return support::err(arg_error(cmd, key, support::json_missing_field(key)));
    support::JsonReader r(*v);
    auto got = read(r);
    if (!got) return support::err(arg_error(cmd, key, reader_error(got.error())));
    return T(std::move(*got));
}

// Reads a required unsigned 32-bit argument; the strict reader rejects any other JSON value.
support::Result<std::uint32_t, std::string> u32_arg(std::string_view cmd, const JsonValue& args, std::string_view key) {
    return required_arg<std::uint32_t>(cmd, args, key, [](support::JsonReader& r) { return r.read_u32(); });
}

support::Result<std::string, std::string> string_arg(std::string_view cmd, const JsonValue& args, std::string_view key) {
    return required_arg<std::string>(cmd, args, key, [](support::JsonReader& r) { return r.read_string(); });
}

support::Result<std::uint32_t, std::string> channel_arg(std::string_view cmd, const JsonValue& args,
                                                        std::string_view key) {
    // The error from `string_arg` is already fully formatted, so it is passed on unchanged.
    auto text = string_arg(cmd, args, key);
    if (!text) return support::err(std::move(text.error()));
    // "__CHANNEL__:7" gives 7; a string that is text but not a valid reference is reported as
    // malformed.
    auto n = read_channel_reference(*text);
    if (!n) return support::err(arg_error(cmd, key, "referência de canal malformada"));
    return *n;
}

template <class T, class E>
support::Result<Command, std::string> wrap(support::Result<T, E>&& r, auto make) {
    if (!r) return support::err(std::move(r.error()));
    return Command(make(std::move(*r)));
}

void print_line(const std::string& line) { std::fprintf(stderr, "tessarwind: %s\n", line.c_str()); }

// Commands that return nothing answer with the JSON text "null".
CommandAnswer null_or(support::Result<void, std::string> r) {
    if (!r) return support::err(std::move(r.error()));
    return std::string("null");
}

// A visitor with one overload for each Command alternative. It holds references to the caller's
// handle and binder, so it lasts only for one `run`.
struct Runner {
    const AppHandle& app;
    const ChannelBinder& bind;

    CommandAnswer operator()(const command::Sair&) const {
        shutdown_app(*app);
        return std::string("null");
    }
    CommandAnswer operator()(const command::Assinar& c) const {
        // With no binder, the subscriber is set to null.
        auto ch = bind ? bind(c.canal) : nullptr;
        *app->subscriber.lock() = std::move(ch);
        return std::string("null");
    }
    CommandAnswer operator()(const command::ZerarLuta&) const {
        // The live lock is a temporary that is released at the end of this statement, before the
        // overlay is told. An overlay failure is only printed, and the answer is still null.
        app->live->lock()->meter.end_fight();
        if (auto r = send_overlay_command(*app, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Zerar{}})); !r) print_line(r.error());
        return std::string("null");
    }
    CommandAnswer operator()(const command::AbrirLink& c) const { return null_or(support::open_link(c.url)); }
    CommandAnswer operator()(const command::PararCaptura&) const {
        // The requested flag changes only when the stop request succeeds, so a failed stop leaves
        // it as it was.
        auto r = app->collector().request_stop();
        if (r) app->capture_requested.store(false);
        return null_or(std::move(r));
    }
    CommandAnswer operator()(const command::PosicaoPadrao& c) const {
        return null_or(send_overlay_command(*app, overlay_lines::posicao_padrao_line(c.painel)));
    }
    CommandAnswer operator()(const command::IniciarCaptura&) const {
        // The settings are copied, so the collector launches without holding the settings lock.
        const Settings s = app->settings.copy();
        auto r = app->collector().launch(s.prefs.record_sessions, effective_language(s));
        if (r) app->capture_requested.store(true);
        return null_or(std::move(r));
    }
    CommandAnswer operator()(const command::DetalheJogador& c) const {
        std::optional<PlayerDetailView> view;
        {
            // The live lock is held only while the view is built; the JSON is made after the lock
            // is released.
            auto live = app->live->lock();
            view = player_detail_view(*live, c.luta, c.ator);
        }
        return player_detail_json(view);
    }
    CommandAnswer operator()(const command::CarregarConfiguracoes&) const { return load_settings_answer(*app); }
    CommandAnswer operator()(const command::SalvarConfiguracoes& c) const {
        return null_or(save_settings_command(app, c.settings));
    }
    CommandAnswer operator()(const command::VerificarAtualizacao&) const {
        // `dispatch` sends both update commands elsewhere, so this body is reached only through a
        // direct `run`.
        return support::err(std::string("verificar_atualizacao não roda nesta linha"));
    }
    CommandAnswer operator()(const command::InstalarAtualizacao&) const {
        return support::err(std::string("instalar_atualizacao não roda nesta linha"));
    }
};

}  // namespace

std::optional<std::uint32_t> read_channel_reference(std::string_view text) {
    // The prefix check, then a digits-only check, which rejects signs, blanks and an empty number.
    // Then `parse_unsigned` with the bound UINT32_MAX rejects "__CHANNEL__:4294967296".
    if (!text.starts_with(kChannelPrefix)) return std::nullopt;
    const std::string_view digits = text.substr(kChannelPrefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto n = support::parse_unsigned(digits, UINT32_MAX);
    if (!n) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

support::Result<Command, std::string> read_command(std::string_view name, const JsonValue& args) {
    using namespace command;
    // Names are compared one after another; a name matching none of them falls through to the
    // unknown-command error.
    if (name == "sair") return Command(Sair{});
    if (name == "assinar") return wrap(channel_arg(name, args, "canal"), [](std::uint32_t n) { return Assinar{n}; });
    if (name == "zerar_luta") return Command(ZerarLuta{});
    if (name == "abrir_link") return wrap(string_arg(name, args, "url"), [](std::string u) { return AbrirLink{std::move(u)}; });
    if (name == "parar_captura") return Command(PararCaptura{});
    if (name == "posicao_padrao")
        return wrap(string_arg(name, args, "painel"), [](std::string p) { return PosicaoPadrao{std::move(p)}; });
    if (name == "iniciar_captura") return Command(IniciarCaptura{});
    if (name == "detalhe_jogador") {
        DetalheJogador d;
        // "luta" is optional: if it is absent or JSON null, `d.luta` stays empty; any other value
        // must read as a u32.
        if (const JsonValue* luta = args.find("luta"); luta && luta->type != support::JsonType::Null) {
            auto n = u32_arg(name, args, "luta");
            if (!n) return support::err(std::move(n.error()));
            d.luta = *n;
        }
        auto ator = u32_arg(name, args, "ator");
        if (!ator) return support::err(std::move(ator.error()));
        d.ator = *ator;
        return Command(d);
    }
    if (name == "carregar_configuracoes") return Command(CarregarConfiguracoes{});
    // The settings value is read as a whole, and its reader error carries the path inside the
    // object.
    if (name == "salvar_configuracoes") {
        const JsonValue* v = args.find("settings");
        if (!v) return support::err(arg_error(name, "settings", support::json_missing_field("settings")));
        auto s = settings_from_value(*v);  // as the page sent it: nothing clamped
        if (!s) return support::err(arg_error(name, "settings", reader_error(s.error())));
        return Command(SalvarConfiguracoes{std::move(*s)});
    }
    if (name == "verificar_atualizacao") return Command(VerificarAtualizacao{});
    if (name == "instalar_atualizacao")
        return wrap(channel_arg(name, args, "progresso"), [](std::uint32_t n) { return InstalarAtualizacao{n}; });
    return support::err("comando desconhecido: " + std::string(name));
}

// The update check that runs, with the callers waiting for its answer.
struct CommandDispatcher::RunningCheck {
    // Guards both `running` and `waiting`; callbacks are always called after it is released.
    std::mutex mu;
    bool running = false;
    // Replies queued for the check in flight, including the reply of the caller that started it.
    std::vector<std::function<void(CommandAnswer)>> waiting;
};

CommandDispatcher::CommandDispatcher(AppHandle app, std::shared_ptr<UpdateCommands> updates)
    : app_(std::move(app)), updates_(std::move(updates)), check_(std::make_shared<RunningCheck>()) {}

// Only the caller that finds no check running starts a thread; every other caller just adds its
// reply to the queue.
void CommandDispatcher::check_for_update(std::function<void(CommandAnswer)> reply) {
    {
        std::lock_guard lock(check_->mu);
        check_->waiting.push_back(std::move(reply));
        if (check_->running) return;
        check_->running = true;
    }
    // The thread holds shared pointers to the update bodies and to the check state, so both
    // outlive this dispatcher.
    const bool started = support::start_detached([updates = updates_, check = check_] {
        const CommandAnswer answer = updates->check();
        std::vector<std::function<void(CommandAnswer)>> replies;
        {
            std::lock_guard lock(check->mu);
            // The swap and the reset happen under one lock hold. A reply queued after this point
            // starts a new check, and replies run outside the lock, so a reply that asks for
            // another check cannot block on `mu`.
            replies.swap(check->waiting);
            check->running = false;
        }
        for (auto& r : replies) r(answer);
    });
    if (!started) {
        // No thread: the callers get the error, and the next check starts afresh.
        std::vector<std::function<void(CommandAnswer)>> replies;
        {
            std::lock_guard lock(check_->mu);
            replies.swap(check_->waiting);
            check_->running = false;
        }
        for (auto& r : replies) r(support::err(std::string("verificar_atualizacao: sem recursos para verificar agora")));
    }
}

// The fresh Runner gives each command its own visit, with the dispatcher's app handle and the
// given binder.
CommandAnswer CommandDispatcher::run(const Command& command, const ChannelBinder& bind) {
    return std::visit(Runner{app_, bind}, command);
}

void CommandDispatcher::dispatch(CommandCall call) {
    auto c = read_command(call.cmd, call.args);
    // A reading error is answered at once, on the caller's thread.
    if (!c) return call.reply(support::err(std::move(c.error())));

    if (std::holds_alternative<command::VerificarAtualizacao>(*c) ||
        std::holds_alternative<command::InstalarAtualizacao>(*c)) {
        if (!updates_) return call.reply(support::err(std::string("atualizações indisponíveis")));
        const auto* i = std::get_if<command::InstalarAtualizacao>(&*c);
        if (!i) return check_for_update(std::move(call.reply));
        // If no binder or no channel is available, progress records are dropped, and the install
        // still runs.
        std::shared_ptr<PageChannel> ch = call.bind_channel ? call.bind_channel(i->progresso) : nullptr;
        std::function<void(const std::string&)> progress = [ch](const std::string& json) {
            if (ch) ch->send(json);
        };
        // The reply is shared, so the thread and the failure branch below both reach the same
        // callable; only one of them runs it.
        auto reply = std::make_shared<std::function<void(CommandAnswer)>>(std::move(call.reply));
        const bool started = support::start_detached(
            [updates = updates_, reply, progress = std::move(progress)] { (*reply)(updates->install(progress)); });
        if (!started) (*reply)(support::err(std::string("instalar_atualizacao: sem recursos para instalar agora")));
        return;
    }

    if (auto* link = std::get_if<command::AbrirLink>(&*c)) {
        // Opening may wait up to 30 s for the system's handler: never on the
        // UI thread, which answers the other commands and sends the snapshots.
        auto shared = std::make_shared<CommandCall>(std::move(call));
        const bool started = support::start_detached(
            [shared, url = std::move(link->url)] { shared->reply(null_or(support::open_link(url))); });
        if (!started) shared->reply(support::err(std::string("abrir_link: sem recursos para esperar o navegador")));
        return;
    }

    // The call and the command are moved into shared pointers, so the posted closure can be copied
    // and owns them until it runs.
    auto shared = std::make_shared<CommandCall>(std::move(call));
    auto cmd = std::make_shared<Command>(std::move(*c));
    const bool posted = app_->shell().run_on_ui([app = app_, updates = updates_, shared, cmd] {
        // A new dispatcher is built from copied handles; its own check state goes unused, because
        // `run` never checks for updates.
        CommandDispatcher d(app, updates);
        shared->reply(d.run(*cmd, shared->bind_channel));
    });
    // If the UI loop refuses the closure, the caller is answered here instead.
    if (!posted) shared->reply(support::err(std::string("o aplicativo está fechando")));
}

}  // namespace tessarwind
