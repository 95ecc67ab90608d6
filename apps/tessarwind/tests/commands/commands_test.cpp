/*
 * Runs command bodies against a FakeWorld app and checks each answer and its effects: overlay
 * stdin lines, the subscriber channel, capture flags, the tray, autostart and the settings file.
 * run() reads a command and runs its body at once on the test thread. The Dispatcher tests instead
 * send CommandCalls and collect their answers through Replies. In those tests, reading errors are
 * answered at once, valid commands wait in the shell's queue until run_ui(), and update commands
 * run on a worker that shares one running check among its callers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "core/commands.hpp"
#include "core/overlay_child.hpp"
#include "events.hpp"
#include "fakes.hpp"
#include "support/atomic_file.hpp"
#include "support/path_text.hpp"
#include "temp_folder.hpp"

namespace tessarwind {
namespace {

using namespace tessarwind::testing;
using namespace std::chrono_literals;

// A page channel that keeps what it was sent; it can be told to fail.
class FakeChannel : public PageChannel {
public:
    // Under the lock, a channel set to fail keeps nothing and reports false; taken() returns a
    // copy so the caller never holds the lock.
    bool send(std::string json) override {
        std::lock_guard l(mu);
        if (fail) return false;
        sent.push_back(std::move(json));
        return true;
    }
    std::vector<std::string> taken() {
        std::lock_guard l(mu);
        return sent;
    }
    std::mutex mu;
    std::vector<std::string> sent;
    bool fail = false;
};

// Every expected answer in these tests begins with "ok " followed by the payload, or "err "
// followed by the error.
std::string answer_text(const CommandAnswer& a) { return a ? "ok " + *a : "err " + a.error(); }

// Runs one command's body on this thread, as the UI thread would. A command
// that cannot be read fails the test and answers its reading's error.
std::string run(const AppHandle& app, std::string_view name, std::string_view args = "{}", ChannelBinder bind = {}) {
    // Arguments that do not parse, or a command that cannot be read, fail the test and return
    // "(not run) …". That text never equals an expected "ok"/"err" string, so the test's own check
    // fails too.
    support::JsonReader r(args);
    auto v = r.read_value();
    if (!v) {
        ADD_FAILURE() << args << ": " << v.error().display();
        return "(not run) " + v.error().display();
    }
    auto c = read_command(name, *v);
    if (!c) {
        ADD_FAILURE() << name << " " << args << ": " << c.error();
        return "(not run) " + c.error();
    }
    // CommandDispatcher::run runs the body right here on the calling thread, and the dispatcher is
    // built with no update commands object.
    return answer_text(CommandDispatcher(app, nullptr).run(*c, bind));
}

// Feeds three messages into the live data under its lock, all at the current clock time: a profile
// for actor 1, a spawn of 900, then a hit from 1 on 900. This leaves a fight open for zerar_luta
// to close.
void start_fight(App& app) {
    auto live = app.live->lock();
    live->apply_message(ev(10.0, self_profile(1, "Eu", 25)), Sleeper::Clock::now());
    live->apply_message(ev(10.0, spawn(900, 2000931)), Sleeper::Clock::now());
    live->apply_message(ev(10.5, hit(1, 900, 25010000, 50)), Sleeper::Clock::now());
}

ProgramPaths program_paths() {
    ProgramPaths p;
    p.executable = std::filesystem::path("/opt/kx/tessarwind");
    return p;
}

// What the first overlay started was sent; nothing (and the test failed)
// when none was started.
std::string overlay_input(FakeWorld& w) {
    // The pointer is taken under the spawner's lock, and stdin is read later under the child's own
    // lock, so the two locks are never held together.
    std::shared_ptr<FakeChildState> child;
    {
        std::lock_guard l(w.spawner->mu);
        if (!w.spawner->children.empty()) child = w.spawner->children.front();
    }
    if (!child) {
        ADD_FAILURE() << "no overlay was started";
        return {};
    }
    std::lock_guard l(child->mu);
    return child->stdin_bytes;
}

TEST(Commands, ZerarLutaClosesTheFightWhateverTheOverlaySays) {
    FakeWorld w;
    auto app = w.app();
    start_fight(*app);
    ::testing::internal::CaptureStderr();
    // stderr is captured because, with no overlay open, zerar_luta writes that to stderr and still
    // answers ok null.
    EXPECT_EQ(run(app, "zerar_luta"), "ok null");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tessarwind: overlay não está aberto\n");
    // The open fight went into the history as its only entry.
    EXPECT_EQ(app->live->lock()->meter.history.size(), 1u);

    // No fight: nothing new in the history; the overlay is still told.
    ASSERT_TRUE(sync_overlay(app, Settings{}));
    // The overlay is now open; there is no fight, so the history stays at one entry, but the
    // overlay still gets a zerar line.
    EXPECT_EQ(run(app, "zerar_luta"), "ok null");
    EXPECT_EQ(app->live->lock()->meter.history.size(), 1u);
    EXPECT_TRUE(overlay_input(w).ends_with("{\"cmd\":\"zerar\"}\n"));
}

TEST(Commands, PosicaoPadraoPassesThePanelOn) {
    FakeWorld w;
    auto app = w.app();
    // Unlike zerar_luta, posicao_padrao answers with an error when no overlay is open.
    EXPECT_EQ(run(app, "posicao_padrao", R"({"painel":"dps"})"), "err overlay não está aberto");
    ASSERT_TRUE(sync_overlay(app, Settings{}));
    EXPECT_EQ(run(app, "posicao_padrao", R"({"painel":"nenhum \"x\""})"), "ok null");
    // The panel text reaches the overlay as a JSON string, so its quotes arrive escaped as \"
    // inside the line.
    EXPECT_TRUE(overlay_input(w).ends_with("{\"cmd\":\"posicao_padrao\",\"painel\":\"nenhum \\\"x\\\"\"}\n"));
}

TEST(Commands, AssinarKeepsTheLatestChannel) {
    FakeWorld w;
    auto app = w.app();
    auto first = std::make_shared<FakeChannel>();
    auto second = std::make_shared<FakeChannel>();
    std::vector<std::uint32_t> bound;
    // The binder records each id it is asked for and returns the channel for that id. The
    // subscriber is replaced, not added to, so after id 2 only the second channel is held.
    auto binder = [&](std::uint32_t id) -> std::shared_ptr<PageChannel> {
        bound.push_back(id);
        return id == 1 ? first : second;
    };
    EXPECT_EQ(run(app, "assinar", R"({"canal":"__CHANNEL__:1"})", binder), "ok null");
    EXPECT_EQ(app->subscriber.copy(), first);
    EXPECT_EQ(run(app, "assinar", R"({"canal":"__CHANNEL__:2"})", binder), "ok null");
    EXPECT_EQ(app->subscriber.copy(), second);
    EXPECT_EQ(bound, (std::vector<std::uint32_t>{1, 2}));
}

TEST(Commands, CaptureFlagsChangeOnlyAfterSuccess) {
    TempFolder dir("capture");
    // An empty file with the collector program's name, next to the executable path given below,
    // together with the protocol tables folder.
    write_text(dir.path() / collector_program_name(), "");
    std::filesystem::create_directories(dir.path() / "protocol" / "tables" / "global");
    FakeWorld w;
    ProgramPaths paths;
    paths.executable = dir.path() / "tessarwind";
    auto app = w.app({}, paths, (dir.path() / "no-collector").string());

    // The flag is set by hand; stopping fails because no collector runs, and the flag keeps its
    // value.
    app->capture_requested = true;
    const std::string stop = run(app, "parar_captura");
    EXPECT_TRUE(stop.starts_with("err coletor não está aberto: ")) << stop;
    EXPECT_TRUE(app->capture_requested);

    app->capture_requested = false;
    // The starter's failure text becomes the answer word for word, and the flag stays false.
    w.starter->fail = "a permissão de administrador foi negada";
    EXPECT_EQ(run(app, "iniciar_captura"), "err a permissão de administrador foi negada");
    EXPECT_FALSE(app->capture_requested);
    w.starter->fail.reset();
    {
        auto s = app->settings.lock();
        s->prefs.record_sessions = false;
        s->language = model::lang_es;
    }
    EXPECT_EQ(run(app, "iniciar_captura"), "ok null");
    EXPECT_TRUE(app->capture_requested);
    // Both starts reached the starter: the refused one and the successful one.
    ASSERT_EQ(w.starter->launches.size(), 2u);
}

TEST(Commands, SairStopsTheOverlayAndTheCollectorOnlyWhenStartedHere) {
    FakeWorld w;
    auto app = w.app();
    ASSERT_TRUE(sync_overlay(app, Settings{}));
    EXPECT_EQ(run(app, "sair"), "ok null");
    EXPECT_TRUE(overlay_input(w).ends_with("{\"cmd\":\"sair\"}\n"));
    // The shell records exit code 0 for sair.
    EXPECT_EQ(w.shell->exit_code, 0);
}

TEST(Commands, AbrirLinkRefusesWhatItMustNotOpen) {
    FakeWorld w;
    auto app = w.app();
    EXPECT_EQ(run(app, "abrir_link", R"({"url":"http://x.example"})"), "err endereço recusado: http://x.example");
    std::string refused = "err endereço recusado: https://x.example/";
    refused.push_back('\0');
    refused += "https://y.example";
    EXPECT_EQ(run(app, "abrir_link", R"({"url":"https://x.example/\u0000https://y.example"})"), refused);
}

TEST(SettingsCommands, LoadHandsTheWarningOverOnce) {
    FakeWorld w;
    SettingsLoad load;
    load.warning = "tessarwind.json: ilegível";
    auto app = w.app(std::move(load));
    // The first load answers with the settings and the load warning; the second answers warning
    // null, so the warning is handed over once.
    const std::string first = run(app, "carregar_configuracoes");
    EXPECT_TRUE(first.starts_with("ok {\"settings\":{\"onboarded\":false,\"preset\":\"personalizado\",")) << first;
    EXPECT_TRUE(first.ends_with(",\"language\":null},\"warning\":\"tessarwind.json: ilegível\"}")) << first;
    EXPECT_TRUE(run(app, "carregar_configuracoes").ends_with("},\"warning\":null}"));
}

TEST(SettingsCommands, SaveKeepsValuesAsSentAndAppliesThem) {
    TempFolder roaming("save");
    FakeWorld w;
    auto app = w.app(load_settings_from(roaming.path()), program_paths());
    ASSERT_TRUE(app->settings_path);
    // A tray and its current texts are set up so the save has something to retranslate; take_log
    // empties the log so only the save's calls are compared.
    ASSERT_TRUE(w.shell->create_tray(TraySpec{"principal", "Tessarwind", {{"abrir", "Abrir o Tessarwind"}, {"sair", "Sair"}}, {}, {}}));
    *app->tray_items.lock() = TrayItems{"Abrir o Tessarwind", "Sair"};
    w.shell->take_log();

    // Only "language": every other field takes its default; opacity 5 is kept.
    EXPECT_EQ(run(app, "salvar_configuracoes",
                  R"({"settings":{"language":"en","overlays":[{"id":"dps","enabled":true,"locked":false,"opacity":5,"scale":100,"hotkey":"Ctrl+Shift+D"}]}})"),
              "ok null");
    // Saving replaces the whole record with what was sent, filling in defaults.
    const Settings now = app->settings.copy();
    ASSERT_EQ(now.overlays.size(), 1u);
    EXPECT_EQ(now.overlays[0].opacity, 5);
    // The file holds exactly the pretty JSON of the settings now in memory.
    EXPECT_EQ(read_text(*app->settings_path), settings_json(now, support::JsonWriter::Style::Pretty));
    EXPECT_EQ(app->live->lock()->language, model::lang_en);
    EXPECT_EQ(app->live->lock()->meter.language, model::lang_en);
    EXPECT_EQ(w.shell->take_log(), (std::vector<std::string>{"tray texts Open Tessarwind | Quit"}));
    const auto items = app->tray_items.copy();
    ASSERT_TRUE(items) << "the tray texts are gone";
    EXPECT_EQ(items->quit_text, "Quit");
    EXPECT_TRUE(w.autostart->calls.empty());  // startWithWindows unchanged

    // Language back to none: pt-BR; start with Windows switched on.
    EXPECT_EQ(run(app, "salvar_configuracoes", R"({"settings":{"language":null,"prefs":{"startWithWindows":true}}})"),
              "ok null");
    // A null language means pt-BR again, so the tray gets its Portuguese texts back. Autostart is
    // called once because startWithWindows changed.
    EXPECT_EQ(w.shell->take_log(), (std::vector<std::string>{"tray texts Abrir o Tessarwind | Sair"}));
    EXPECT_EQ(app->live->lock()->language, model::lang_pt_br);
    EXPECT_EQ(w.autostart->calls.size(), 1u);

    // The same language again: neither the tray nor the live data is touched.
    app->live->lock()->set_language(model::lang_es);
    // The live language is set to es by hand. A save that repeats the saved language (null) leaves
    // it at es, and autostart is not called again because startWithWindows is already true.
    EXPECT_EQ(run(app, "salvar_configuracoes", R"({"settings":{"language":null,"prefs":{"startWithWindows":true}}})"),
              "ok null");
    EXPECT_TRUE(w.shell->take_log().empty());
    EXPECT_EQ(app->live->lock()->language, model::lang_es);
    EXPECT_EQ(w.autostart->calls.size(), 1u);
}

TEST(SettingsCommands, TheFirstFailureIsTheAnswerAndEveryStepRuns) {
    TempFolder roaming("save-fail");
    FakeWorld w;
    auto app = w.app(load_settings_from(roaming.path()), program_paths());
    ASSERT_TRUE(app->settings_path);
    // A folder where the settings file goes: the save fails.
    std::filesystem::create_directories(*app->settings_path);
    // The settings path is now a folder, so the write fails. The overlay spawner and autostart
    // fail too, yet each step is still tried once, and the answer is the save's error.
    w.spawner->fail = "sem overlay";
    w.autostart->fail = "negado";
    const std::string r = run(app, "salvar_configuracoes", R"({"settings":{"onboarded":true,"prefs":{"startWithWindows":true}}})");
    EXPECT_TRUE(r.starts_with("err " + support::path_text(*app->settings_path) + ": não gravado (")) << r;
    EXPECT_TRUE(app->settings.copy().onboarded);  // current although not saved
    EXPECT_EQ(w.autostart->calls.size(), 1u);
    EXPECT_EQ(w.spawner->spawned.size(), 1u);

    // Without a settings path nothing is written and the next failure answers.
    FakeWorld w2;
    // This app is built without loaded settings, so it has no settings path: the first failing
    // step left is autostart.
    auto bare = w2.app({}, program_paths());
    w2.autostart->fail = "negado";
    EXPECT_EQ(run(bare, "salvar_configuracoes", R"({"settings":{"prefs":{"startWithWindows":true}}})"),
              "err abrir com o Windows: negado");
    w2.autostart->fail.reset();
    EXPECT_EQ(run(bare, "salvar_configuracoes", R"({"settings":{"onboarded":true}})"), "ok null");
}

TEST(SettingsCommands, ASaveTheNextStartWouldRefuseIsRefusedNow) {
    TempFolder roaming("save-limit");
    FakeWorld w;
    auto app = w.app(load_settings_from(roaming.path()), program_paths());
    ASSERT_TRUE(app->settings_path);
    // Saves settings whose resetHotkey is hotkey_size copies of 'a'.
    const auto save = [&](std::size_t hotkey_size) {
        return run(app, "salvar_configuracoes",
                   R"({"settings":{"onboarded":true,"prefs":{"resetHotkey":")" + std::string(hotkey_size, 'a') + R"("}}})");
    };
    // The written text grows one byte with each character of the shortcut:
    // find the size that fills the file to the limit exactly.
    Settings probe = app->settings.copy();
    // fitting is the limit minus the pretty text with an empty shortcut. If that text were 900
    // bytes under the limit, 900 'a's would fill the file exactly, and 901 would exceed it by one.
    probe.onboarded = true;
    probe.prefs.reset_hotkey.clear();
    const std::size_t fitting = kMaxSettingsFile - settings_json(probe, support::JsonWriter::Style::Pretty).size();

    ASSERT_EQ(save(fitting), "ok null");
    const std::string last_fit = read_text(*app->settings_path);
    EXPECT_EQ(last_fit.size(), kMaxSettingsFile);
    EXPECT_EQ(load_settings_from(roaming.path()).settings.prefs.reset_hotkey.size(), fitting);

    // One byte over: the error names both sizes, memory holds the new value, the file keeps the
    // last one that fitted, and no json.tmp file is left.
    const std::string r = save(fitting + 1);
    EXPECT_EQ(r, "err " + support::path_text(*app->settings_path) + ": não gravado (" +
                     std::to_string(kMaxSettingsFile + 1) + " bytes, acima do limite de " +
                     std::to_string(kMaxSettingsFile) + " bytes)");
    EXPECT_EQ(app->settings.copy().prefs.reset_hotkey.size(), fitting + 1);  // current although not saved
    EXPECT_EQ(read_text(*app->settings_path), last_fit);
    EXPECT_FALSE(std::filesystem::exists(support::with_extension(*app->settings_path, "json.tmp")));
    const SettingsLoad next_start = load_settings_from(roaming.path());
    EXPECT_FALSE(next_start.warning) << *next_start.warning;
    EXPECT_EQ(next_start.settings.prefs.reset_hotkey.size(), fitting);
}

TEST(SettingsCommands, SavesFromTwoThreadsLeaveTheCurrentRecordInTheFile) {
    TempFolder roaming("save-race");
    FakeWorld w;
    auto app = w.app(load_settings_from(roaming.path()));
    std::atomic<bool> done{false};
    // Toggles the dps panel on and off 100 times through overlay event lines, racing with the
    // saves below.
    std::thread overlay_events([&] {
        for (int i = 0; i < 100; ++i) {
            const std::string line = std::string(R"({"evento":"painel","painel":"dps","ligado":)") +
                                     (i % 2 ? "true" : "false") + R"(,"travado":false})";
            handle_overlay_event_line(*app, line);
        }
        done = true;
    });
    // A failed save ends the saves; the thread is waited for on every way out.
    const auto save_all = [&] {
        // Saves at least 100 times and keeps going until the event thread is done, so the saves
        // overlap the events.
        for (int i = 0; !done || i < 100; ++i) {
            Settings s = app->settings.copy();
            s.lock_hotkey = "Ctrl+" + std::to_string(i);
            // A failed ASSERT only returns from the lambda, so the join below still runs before
            // HasFatalFailure ends the test.
            ASSERT_TRUE(save_settings_command(app, s));
        }
    };
    save_all();
    overlay_events.join();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->settings_path);
    // Whichever of the two threads wrote last, the file must match the record in memory now.
    EXPECT_EQ(read_text(*app->settings_path), settings_json(app->settings.copy(), support::JsonWriter::Style::Pretty));
}

// Update bodies that answer at once; they record the thread they ran on.
class FakeUpdates : public UpdateCommands {
public:
    // check answers a fixed version; install sends one progress message and then fails. ran_on is
    // atomic because a worker writes it and the test thread reads it.
    CommandAnswer check() override {
        ran_on = std::this_thread::get_id();
        return std::string(R"({"version":"9.9.9"})");
    }
    CommandAnswer install(const std::function<void(const std::string&)>& progress) override {
        ran_on = std::this_thread::get_id();
        progress(R"({"fase":"baixando","recebido":1,"total":2})");
        return support::err(std::string("pacote recusado"));
    }
    std::atomic<std::thread::id> ran_on{};
};

// The answers, in the order they came. The replies hold the record, not the
// test: a worker that answers after the test ended (it failed) writes into
// nothing that is gone.
class Replies {
public:
    // The lambda keeps its own shared_ptr to State, so the record lives as long as any reply does.
    std::function<void(CommandAnswer)> reply() {
        return [s = s_](CommandAnswer a) {
            std::lock_guard l(s->mu);
            s->got.push_back(answer_text(a));
            s->cv.notify_all();
        };
    }
    bool wait_for(std::size_t n) {
        std::unique_lock l(s_->mu);
        // Waits up to 60 s for at least n answers; false on timeout.
        return s_->cv.wait_for(l, 60s, [&] { return s_->got.size() >= n; });
    }
    std::vector<std::string> got() const {
        std::lock_guard l(s_->mu);
        return s_->got;
    }

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<std::string> got;
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

// A malformed args literal fails the test and is sent as JSON null.
CommandCall call(std::string cmd, std::string_view args, Replies& r, ChannelBinder bind = {}) {
    support::JsonReader reader(args);
    auto v = reader.read_value();
    if (!v) ADD_FAILURE() << args << ": " << v.error().display();
    return CommandCall{std::move(cmd), v ? *v : support::JsonValue::null(), std::move(bind), r.reply()};
}

TEST(Dispatcher, TenCommandsOnTheUiThreadUpdatesOnAWorker) {
    FakeWorld w;
    auto app = w.app();
    auto updates = std::make_shared<FakeUpdates>();
    CommandDispatcher d(app, updates);
    Replies r;

    // An unknown name and unreadable arguments are answered at once, without run_ui.
    d.dispatch(call("nada", "{}", r));
    d.dispatch(call("detalhe_jogador", R"({"ator":"1"})", r));
    ASSERT_TRUE(r.wait_for(2));
    EXPECT_EQ(r.got()[0], "err comando desconhecido: nada");
    EXPECT_EQ(r.got()[1], "err detalhe_jogador: argumento ator inválido: invalid type: string \"1\", expected u32");

    d.dispatch(call("carregar_configuracoes", "{}", r));
    d.dispatch(call("detalhe_jogador", R"({"ator":1})", r));
    // Readable UI commands wait in the shell's queue: no answer until run_ui runs them.
    EXPECT_EQ(r.got().size(), 2u);  // queued for the UI thread
    w.shell->run_ui();
    ASSERT_TRUE(r.wait_for(4));
    EXPECT_TRUE(r.got()[2].starts_with("ok {\"settings\":"));
    EXPECT_EQ(r.got()[3], "ok null");

    // The check runs on a thread other than the test's and answers without run_ui.
    d.dispatch(call("verificar_atualizacao", "{}", r));
    ASSERT_TRUE(r.wait_for(5));
    EXPECT_EQ(r.got()[4], R"(ok {"version":"9.9.9"})");
    EXPECT_NE(updates->ran_on.load(), std::this_thread::get_id());

    auto progress = std::make_shared<FakeChannel>();
    std::optional<std::uint32_t> bound;
    // The progress channel 9 is bound through the binder, the progress message reaches it, the
    // install failure is the answer, and nothing was queued for the UI thread.
    d.dispatch(call("instalar_atualizacao", R"({"progresso":"__CHANNEL__:9"})", r, [&](std::uint32_t id) {
        bound = id;
        return progress;
    }));
    ASSERT_TRUE(r.wait_for(6));
    EXPECT_EQ(r.got()[5], "err pacote recusado");
    EXPECT_EQ(bound, 9u);
    EXPECT_EQ(progress->taken(), (std::vector<std::string>{R"({"fase":"baixando","recebido":1,"total":2})"}));
    EXPECT_TRUE(w.shell->queued.empty());
}

// An update check that waits until the test lets it answer; it counts how
// many checks ran.
class HeldUpdates : public UpdateCommands {
public:
    // Each check takes the next number, wakes the waiters and blocks until release() has been
    // called that many times. Its version ends in that number, so an answer shows which check
    // produced it.
    CommandAnswer check() override {
        std::unique_lock l(mu);
        const int n = ++checks;
        cv.notify_all();
        cv.wait(l, [&] { return released >= n; });
        return std::string(R"({"version":"9.9.)" + std::to_string(n) + "\"}");
    }
    CommandAnswer install(const std::function<void(const std::string&)>&) override { return std::string("null"); }
    void release() {
        std::lock_guard l(mu);
        ++released;
        cv.notify_all();
    }
    bool wait_checks(int n) {
        std::unique_lock l(mu);
        return cv.wait_for(l, 60s, [&] { return checks >= n; });
    }
    std::mutex mu;
    std::condition_variable cv;
    int checks = 0;
    int released = 0;
};

TEST(Dispatcher, OneUpdateCheckAtATimeSharedByItsCallers) {
    FakeWorld w;
    auto app = w.app();
    auto updates = std::make_shared<HeldUpdates>();
    CommandDispatcher d(app, updates);
    Replies r;
    d.dispatch(call("verificar_atualizacao", "{}", r));
    // The first check is running and blocked.
    ASSERT_TRUE(updates->wait_checks(1));
    // Callers while it runs get its answer; no second check starts.
    for (int i = 0; i < 5; ++i) d.dispatch(call("verificar_atualizacao", "{}", r));
    // The pause lets the five calls reach the dispatcher before release. All six then get check
    // 1's answer, and only one check ran.
    std::this_thread::sleep_for(50ms);
    updates->release();
    ASSERT_TRUE(r.wait_for(6));
    EXPECT_EQ(r.got(), std::vector<std::string>(6, R"(ok {"version":"9.9.1"})"));
    EXPECT_EQ(updates->checks, 1);
    // A caller after it ended starts a check of its own.
    d.dispatch(call("verificar_atualizacao", "{}", r));
    // The shared check has ended, so a new call starts check 2.
    ASSERT_TRUE(updates->wait_checks(2));
    updates->release();
    ASSERT_TRUE(r.wait_for(7));
    EXPECT_EQ(r.got().back(), R"(ok {"version":"9.9.2"})");
}

TEST(Dispatcher, NothingRunsOnceTheEventLoopHasEnded) {
    FakeWorld w;
    // A shell whose event loop has already ended: sair is answered with the closing error, and its
    // body never sets an exit code.
    w.shell = std::make_shared<EndingShell>(0);
    auto app = w.app();
    CommandDispatcher d(app, nullptr);
    Replies r;
    d.dispatch(call("sair", "{}", r));
    ASSERT_TRUE(r.wait_for(1));
    EXPECT_EQ(r.got()[0], "err o aplicativo está fechando");
    EXPECT_FALSE(w.shell->exit_code);
}

}  // namespace
}  // namespace tessarwind
