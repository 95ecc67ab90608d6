/*
 * Tests the overlay child's command lines, its life as a child process and the event lines it
 * writes back, all over FakeWorld. The command tests compare the exact bytes from
 * overlay_projection and overlay_lines. The child tests start a child with sync_overlay, then
 * drive send_overlay_command, set_fora_do_jogo, stop_overlay and running_overlay_pid, and read
 * what FakeChildState recorded. The event tests parse lines with read_overlay_event_line, feed
 * them through overlay_events_thread or handle_overlay_event_line, and check three results: the
 * settings kept and saved to disk, the meter's fight, and the events emitted to the shell.
 */
#include "core/overlay_child.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "support/path_text.hpp"
#include "support/program_path.hpp"
#include "temp_folder.hpp"

namespace tessarwind {
namespace {

using testing::FakeWorld;
using overlay_lines::Command;

// Puts a newline after each line, the framing that the child's stdin receives; for example,
// {"a","b"} gives "a\nb\n".
std::string lines(const std::vector<std::string>& commands) {
    std::string out;
    for (const auto& c : commands) out += c + "\n";
    return out;
}

// command_line has no trailing newline; the stdin checks below show that the writers add it.
std::string zerar() { return overlay_lines::command_line(Command{Command::Zerar{}}); }

// The command lines as exact bytes.
TEST(OverlayCommands, GoldenLines) {
    // Non-default values on each of the first three overlays, plus a lock hotkey that contains
    // quotes and a backslash to exercise escaping.
    Settings s;
    s.overlays[0].enabled = true;
    s.overlays[1].locked = true;
    s.overlays[2].opacity = 55;
    s.overlays[2].scale = 150;
    s.lock_hotkey = "Ctrl+\"L\"\\";
    struct Case {
        std::string got;
        const char* want;
    };
    // The projection is one painel line per overlay, in the order of overlays, then atalhos, then
    // idioma; keys are sorted within every line.
    const Case cases[] = {
        {lines(overlay_projection(s)),
         "{\"cmd\":\"painel\",\"escala\":100,\"ligado\":true,\"opacidade\":80,\"painel\":\"personagens\",\"travado\":false}\n"
         "{\"cmd\":\"painel\",\"escala\":100,\"ligado\":false,\"opacidade\":80,\"painel\":\"mascotes\",\"travado\":true}\n"
         "{\"cmd\":\"painel\",\"escala\":150,\"ligado\":false,\"opacidade\":55,\"painel\":\"dps\",\"travado\":false}\n"
         "{\"cmd\":\"atalhos\",\"dps\":\"Ctrl+Shift+D\",\"marcador\":\"Ctrl+Shift+M\",\"mascotes\":\"Ctrl+Shift+K\","
         "\"personagens\":\"Ctrl+Shift+P\",\"travar\":\"Ctrl+\\\"L\\\"\\\\\",\"zerar\":\"Ctrl+Shift+R\"}\n"
         "{\"cmd\":\"idioma\",\"idioma\":\"pt-BR\"}\n"},
        {overlay_lines::command_line(Command{Command::ForaDoJogo{true}}), "{\"cmd\":\"fora_do_jogo\",\"oculto\":true}"},
        {overlay_lines::command_line(Command{Command::ForaDoJogo{false}}), "{\"cmd\":\"fora_do_jogo\",\"oculto\":false}"},
        {zerar(), "{\"cmd\":\"zerar\"}"},
        {overlay_lines::command_line(Command{Command::Sair{}}), "{\"cmd\":\"sair\"}"},
        {overlay_lines::posicao_padrao_line("dps\n\xC3\xA9"), "{\"cmd\":\"posicao_padrao\",\"painel\":\"dps\\n\xC3\xA9\"}"},
    };
    // Exact equality, so any change in key order, spacing or escaping fails.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// No mascotes overlay is listed, so its atalhos entry is the empty string while the other
// shortcuts fall back to their defaults.
TEST(OverlayCommands, LanguageAndMissingPanels) {
    Settings s;
    s.overlays = {default_overlay("dps"), default_overlay("personagens")};
    s.overlays[0].hotkey = "F9";
    s.overlays.push_back(default_overlay("dps"));  // only the first "dps" counts
    s.overlays[2].hotkey = "F10";
    // An absent language and 0 both give pt-BR; 1 gives en and 2 gives es.
    const std::pair<std::optional<model::Language>, const char*> languages[] = {
        {std::nullopt, "pt-BR"}, {0, "pt-BR"}, {1, "en"}, {2, "es"}};
    for (const auto& [lang, code] : languages) {
        s.language = lang;
        const auto p = overlay_projection(s);
        // The three overlays, including the repeated dps, each give a painel line, plus atalhos
        // and idioma: 5 lines.
        ASSERT_EQ(p.size(), 5u);
        EXPECT_EQ(p.back(), std::string("{\"cmd\":\"idioma\",\"idioma\":\"") + code + "\"}");
        // dps takes F9 from the first dps entry, not F10 from the repeated one.
        EXPECT_EQ(p[3],
                  "{\"cmd\":\"atalhos\",\"dps\":\"F9\",\"marcador\":\"Ctrl+Shift+M\",\"mascotes\":\"\","
                  "\"personagens\":\"Ctrl+Shift+P\",\"travar\":\"Ctrl+Shift+O\",\"zerar\":\"Ctrl+Shift+R\"}");
    }
}

// Keys sort by byte, so A comes before a. Arrays keep their order while the objects inside them
// are sorted, and the repeated b keeps its last value, 2.
TEST(OverlayCommands, SortedJsonSortsEveryLevelAndKeepsTheLastOfARepeatedKey) {
    auto v = support::JsonReader(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"c":null},"b":2,"A":"é"})").read_value();
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(sorted_json(*v), R"({"A":"é","a":{"c":null,"z":[{"x":2,"y":1}]},"b":2})");
}

// fora_do_jogo is set before the sync, so the line sent after the projection carries oculto true.
TEST(OverlayChild, SyncStartsOnceAndSendsTheProjectionWithForaDoJogoLast) {
    FakeWorld w;
    auto app = w.app();
    Settings s;
    app->fora_do_jogo = true;
    ASSERT_TRUE(sync_overlay(app, s).ok());
    ASSERT_EQ(w.spawner->children.size(), 1u);
    EXPECT_EQ(w.spawner->spawned[0], "/opt/kx/korvanix-overlay");
    // The overlay is started with the single argument --controlado.
    EXPECT_EQ(w.spawner->spawned_args[0], std::vector<std::string>{"--controlado"});
    const std::string want = lines(overlay_projection(s)) + "{\"cmd\":\"fora_do_jogo\",\"oculto\":true}\n";
    EXPECT_EQ(w.spawner->children[0]->stdin_bytes, want);

    // A running child is reused: the whole projection again.
    s.language = 1;
    // The second sync spawns nothing; the same child receives the full projection and the
    // fora_do_jogo line again, after the first batch.
    ASSERT_TRUE(sync_overlay(app, s).ok());
    EXPECT_EQ(w.spawner->children.size(), 1u);
    EXPECT_EQ(w.spawner->children[0]->stdin_bytes,
              want + lines(overlay_projection(s)) + "{\"cmd\":\"fora_do_jogo\",\"oculto\":true}\n");
}

// An exited child makes sends fail without a restart; its record stays until sync_overlay spawns a
// second child, with pid 5001.
TEST(OverlayChild, AnExitedChildIsNotRestartedUntilTheNextSync) {
    FakeWorld w;
    auto app = w.app();
    ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
    ASSERT_FALSE(w.spawner->children.empty()) << "no overlay was started";
    w.spawner->children[0]->states = {ChildState::Exited};
    auto r = send_overlay_command(*app, zerar());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "overlay não está aberto");
    EXPECT_TRUE(app->overlay.lock()->has_value());  // the exited record stays
    w.spawner->children[0]->states = {ChildState::Unknown};  // unreadable counts as not running
    ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
    ASSERT_EQ(w.spawner->children.size(), 2u);
    // The new child receives the fora_do_jogo line as part of its start batch.
    EXPECT_NE(w.spawner->children[1]->stdin_bytes.find("fora_do_jogo"), std::string::npos);
    // Sends now reach the new child.
    ASSERT_TRUE(send_overlay_command(*app, overlay_lines::posicao_padrao_line("dps")).ok());
    EXPECT_NE(w.spawner->children[1]->stdin_bytes.find("{\"cmd\":\"posicao_padrao\",\"painel\":\"dps\"}\n"),
              std::string::npos);
}

// Two failure paths: no way to find the overlay program at all, and a spawn that fails.
TEST(OverlayChild, StartFailuresKeepWhatWasThere) {
    FakeWorld w;
    ProgramPaths paths;  // no overlay stand-in and no executable: the sibling lookup fails
    auto app = std::make_shared<App>(SettingsLoad{}, testing::bare_live(), w.services(paths));
    auto r = sync_overlay(app, Settings{});
    ASSERT_FALSE(r.ok());
    // rfind at 0 checks that the error starts with this prefix.
    EXPECT_EQ(r.error().rfind("caminho do app: ", 0), 0u);

    auto app2 = w.app();
    w.spawner->fail = "No such file or directory (os error 2)";
    auto r2 = sync_overlay(app2, Settings{});
    ASSERT_FALSE(r2.ok());
    // The spawner's text is prefixed with the program path and a colon.
    EXPECT_EQ(r2.error(), "/opt/kx/korvanix-overlay: No such file or directory (os error 2)");
    // A failed spawn leaves no overlay record behind.
    EXPECT_FALSE(app2->overlay.lock()->has_value());
}

// The stand-in wins; without one the overlay beside the running program.
TEST(OverlayChild, ProgramIsTheStandInElseTheOneBesideTheProgram) {
    testing::TempFolder dir{"overlay-program"};
    ProgramPaths paths;
    // Only the executable is set, so the overlay is looked for in the executable's folder.
    paths.executable = dir.path() / support::program_file_name("tessarwind");
    auto missing = overlay_program(paths);
    ASSERT_FALSE(missing.ok());
    // With no such file, the error names the overlay program and the folder that was searched.
    EXPECT_EQ(missing.error(), overlay_program_name() + " não encontrado em " + support::path_text(dir.path()));
    // An empty file with that name is enough to be found.
    testing::write_text(dir.path() / overlay_program_name(), "");
    auto beside = overlay_program(paths);
    ASSERT_TRUE(beside.ok());
    EXPECT_EQ(*beside, dir.path() / overlay_program_name());
    // With overlay_program set, it is returned as given.
    paths.overlay_program = std::filesystem::path("/elsewhere/fake-overlay");
    auto stand_in = overlay_program(paths);
    ASSERT_TRUE(stand_in.ok());
    EXPECT_EQ(*stand_in, std::filesystem::path("/elsewhere/fake-overlay"));
}

// A plain write error fails the batch and leaves the child running, while a time-out terminates
// it.
TEST(OverlayChild, WriteFailuresStopTheBatch) {
    FakeWorld w;
    auto app = w.app();
    ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
    ASSERT_FALSE(w.spawner->children.empty()) << "no overlay was started";
    auto child = w.spawner->children[0];
    child->stdin_bytes.clear();
    // The error message puts the code after the text, as "(os error 32)".
    child->write_error = support::IoError{32, "Broken pipe"};
    auto r = sync_overlay(app, Settings{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "overlay não recebeu o comando: Broken pipe (os error 32)");
    EXPECT_FALSE(child->terminated);

    // A time-out ends the child: nothing may follow a half-written line.
    child->write_error.reset();
    // The fake now appends only half of each write, leaving a partial line in the pipe.
    child->write_times_out = true;
    auto t = send_overlay_command(*app, zerar());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), std::string("overlay não recebeu o comando: ") + kWriteTimedOutText);
    EXPECT_TRUE(child->terminated);
    // After terminate the child reads Exited, so sends report that the overlay is not open.
    auto after = send_overlay_command(*app, zerar());
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "overlay não está aberto");
}

// In each case stdin gets exactly one sair line. The child's state is then looked at with 100 ms
// sleeps between looks, at most 20, and terminate follows only if it never reads Exited.
TEST(OverlayChild, StopWritesSairAndWaitsUpToTwentyLooks) {
    struct Case {
        std::vector<ChildState> states;
        int sleeps;
        bool killed;
    };
    // Exited at once gives no sleep; Running, Running, Exited gives two sleeps; a state that never
    // becomes Exited gives 20 sleeps and then a kill.
    const Case cases[] = {
        {{ChildState::Exited}, 0, false},
        {{ChildState::Running, ChildState::Running, ChildState::Exited}, 2, false},
        {{ChildState::Running}, 20, true},   // ignores "sair"
        {{ChildState::Unknown}, 20, true},   // unreadable state: waited for, then killed
    };
    for (const auto& c : cases) {
        FakeWorld w;
        auto app = w.app();
        ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
        ASSERT_FALSE(w.spawner->children.empty()) << "no overlay was started";
        auto child = w.spawner->children[0];
        child->stdin_bytes.clear();
        child->states = c.states;
        stop_overlay(*app);
        EXPECT_EQ(child->stdin_bytes, "{\"cmd\":\"sair\"}\n");
        // The sleeps are counted on FakeSleeper, so no real time passes.
        EXPECT_EQ(w.sleeper->taken().size(), static_cast<std::size_t>(c.sleeps));
        for (auto d : w.sleeper->taken()) EXPECT_EQ(d, std::chrono::milliseconds(100));
        EXPECT_EQ(child->terminated, c.killed);
        // The record is cleared whether the child left by itself or was killed.
        EXPECT_FALSE(app->overlay.lock()->has_value());
        stop_overlay(*app);  // a second stop finds nothing
        // The second stop writes no further sair line.
        EXPECT_EQ(child->stdin_bytes, "{\"cmd\":\"sair\"}\n");
    }
}

// With no child, set_fora_do_jogo still stores the value, and the next sync sends it.
TEST(OverlayChild, ForaDoJogoIsSentOnlyOnAChange) {
    FakeWorld w;
    auto app = w.app();
    set_fora_do_jogo(*app, true);  // no overlay: nothing written, the value kept
    EXPECT_TRUE(app->fora_do_jogo.load());
    ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
    ASSERT_FALSE(w.spawner->children.empty()) << "no overlay was started";
    auto child = w.spawner->children[0];
    EXPECT_NE(child->stdin_bytes.find("{\"cmd\":\"fora_do_jogo\",\"oculto\":true}\n"), std::string::npos);
    child->stdin_bytes.clear();
    // The same value again writes nothing.
    set_fora_do_jogo(*app, true);
    set_fora_do_jogo(*app, true);
    EXPECT_EQ(child->stdin_bytes, "");
    // Only the first false is a change, so exactly one line is written.
    set_fora_do_jogo(*app, false);
    set_fora_do_jogo(*app, false);
    EXPECT_EQ(child->stdin_bytes, "{\"cmd\":\"fora_do_jogo\",\"oculto\":false}\n");
}

TEST(OverlayChild, RunningPidOnlyWhileTheChildRuns) {
    FakeWorld w;
    auto app = w.app();
    EXPECT_EQ(running_overlay_pid(*app), std::nullopt);
    ASSERT_TRUE(sync_overlay(app, Settings{}).ok());
    // 5000 is the pid FakeSpawner gives its first child.
    EXPECT_EQ(running_overlay_pid(*app), 5000u);
    ASSERT_FALSE(w.spawner->children.empty()) << "no overlay was started";
    // Once the child reads Exited, no pid is reported.
    w.spawner->children[0]->states = {ChildState::Exited};
    EXPECT_EQ(running_overlay_pid(*app), std::nullopt);
}

// ---- event lines -------------------------------------------------------------

TEST(OverlayEvents, LineKinds) {
    // Sorts a parsed line by which Evento alternative it holds; a line with no evento counts as
    // Other.
    enum class K { Other, Zerado, Painel };
    struct Case {
        const char* line;
        bool json;
        K kind;
        const char* forward;
    };
    // Any alternative other than Zerado or Painel counts as Other.
    auto kind_of = [](const OverlayEventLine& e) {
        if (!e.evento) return K::Other;
        if (std::holds_alternative<overlay_lines::Evento::Zerado>(e.evento->value)) return K::Zerado;
        if (std::holds_alternative<overlay_lines::Evento::Painel>(e.evento->value)) return K::Painel;
        return K::Other;
    };
    // The json column says whether a line parses as JSON at all, and forward, where given, is that
    // JSON re-emitted with sorted keys. A painel line with a wrong type or a missing field is
    // still JSON but gives no Painel event.
    const Case cases[] = {
        {R"({"evento":"pronto"})", true, K::Other, R"({"evento":"pronto"})"},
        {R"({"evento":"zerado"})", true, K::Zerado, R"({"evento":"zerado"})"},
        {R"({"travado":false,"evento":"painel","painel":"dps","ligado":true})", true, K::Painel,
         R"({"evento":"painel","ligado":true,"painel":"dps","travado":false})"},
        {R"({"evento":"painel","painel":"dps","ligado":1,"travado":false})", true, K::Other, nullptr},
        {R"({"evento":"painel","painel":7,"ligado":true,"travado":false})", true, K::Other, nullptr},
        {R"({"evento":"painel","ligado":true,"travado":false})", true, K::Other, nullptr},
        {R"({"evento":"atalho_indisponivel","atalho":"F1","motivo":"em uso"})", true, K::Other, nullptr},
        {R"([1,2])", true, K::Other, "[1,2]"},
        {R"("zerado")", true, K::Other, nullptr},
        {R"({"evento":"zerado"} x)", false, K::Other, nullptr},
        {"not json", false, K::Other, nullptr},
        {"", false, K::Other, nullptr},
        {"{\"evento\":\"painel\",\"painel\":\"\xFF\"}", false, K::Other, nullptr},
    };
    // Lines that are not JSON give no value: trailing text, an empty line and an invalid byte. For
    // the rest, forward is checked only where the case has one.
    for (const auto& c : cases) {
        auto ev = read_overlay_event_line(c.line);
        ASSERT_EQ(ev.has_value(), c.json) << c.line;
        if (!ev) continue;
        EXPECT_EQ(kind_of(*ev), c.kind) << c.line;
        if (c.forward) {
            EXPECT_EQ(ev->forward, c.forward) << c.line;
        }
    }
}

// A fight is started in the meter, then six output lines are run through the events thread.
TEST(OverlayEvents, PainelUpdatesAndSavesZeradoEndsTheFightEveryJsonLineIsForwarded) {
    testing::TempFolder roaming("overlay-events");
    FakeWorld w;
    auto load = load_settings_from(roaming.path());
    auto app = w.app(std::move(load));
    ASSERT_TRUE(app->settings_path.has_value());

    // A fight in the meter.
    {
        auto live = app->live->lock();
        // A character, a spawn and a hit feed the meter until fight_active becomes true.
        live->meter.apply(10.0, messages::GameEvent{messages::GameEvent::Character{1, std::string("Eu"), true}});
        live->meter.apply(10.0, messages::GameEvent{messages::GameEvent::Spawn{900, 2000001, std::nullopt, 100, 100, 0, 0, 0, std::nullopt}});
        live->meter.apply(10.5, messages::GameEvent{messages::GameEvent::Hit{1, 900, 11010000, 50, 0, 0, 0, {}}});
    }
    ASSERT_TRUE(app->live->lock()->meter.fight_active);

    // Six lines in all. The non-JSON line and the line with the invalid byte are not forwarded;
    // the radar painel line is forwarded like any other JSON line.
    const std::string out =
        "{\"evento\":\"pronto\"}\n"
        "{\"evento\":\"painel\",\"painel\":\"dps\",\"ligado\":true,\"travado\":true}\n"
        "not json\n"
        "{\"evento\":\"painel\",\"painel\":\"radar\",\"ligado\":true,\"travado\":true}\n"
        "{\"evento\":\"painel\",\"painel\":\"\xFF\",\"ligado\":true,\"travado\":true}\n"
        "{\"evento\":\"zerado\"}\n";
    support::MemorySource src(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
    // The call returns once the source is exhausted, so every line has been handled before the
    // checks below.
    overlay_events_thread(app, std::make_unique<support::MemorySource>(src));

    const Settings now = app->settings.copy();
    ASSERT_GE(now.overlays.size(), 3u);
    // Index 2 is dps in the default order personagens, mascotes, dps.
    const auto dps = now.overlays[2];
    EXPECT_EQ(dps.id, "dps");
    EXPECT_TRUE(dps.enabled);
    EXPECT_TRUE(dps.locked);
    // Reloading from disk shows that the change was written.
    const auto saved = load_settings_from(roaming.path());
    ASSERT_GE(saved.settings.overlays.size(), 3u);
    EXPECT_TRUE(saved.settings.overlays[2].locked);  // saved (and hidden again by the load)

    const auto forwarded = w.shell->events_named("overlay");
    ASSERT_EQ(forwarded.size(), 4u);  // the non-JSON and the non-UTF-8 lines are skipped
    EXPECT_EQ(forwarded[0].payload, R"({"evento":"pronto"})");
    EXPECT_EQ(forwarded[1].payload, R"({"evento":"painel","ligado":true,"painel":"dps","travado":true})");
    EXPECT_EQ(forwarded[2].payload, R"({"evento":"painel","ligado":true,"painel":"radar","travado":true})");
    EXPECT_EQ(forwarded[3].payload, R"({"evento":"zerado"})");
    EXPECT_TRUE(w.shell->events_named("aviso").empty());
    auto live = app->live->lock();
    EXPECT_FALSE(live->meter.fight_active);
    // The zerado line ended the fight, leaving one entry in the meter's history.
    EXPECT_EQ(live->meter.history.size(), 1u);
}

TEST(OverlayEvents, AFailedSaveBecomesAnAviso) {
    testing::TempFolder roaming("overlay-events-savefail");
    testing::write_text(roaming.path() / "korvanix" / "tessarwind.json" / "x", "");  // a folder where the file goes
    FakeWorld w;
    auto app = w.app(load_settings_from(roaming.path()));
    // A single line handled directly, without the thread.
    handle_overlay_event_line(*app, R"({"evento":"painel","painel":"mascotes","ligado":true,"travado":false})");
    const Settings now = app->settings.copy();
    ASSERT_GE(now.overlays.size(), 2u);
    // The settings in memory change even though the save fails.
    EXPECT_TRUE(now.overlays[1].enabled);
    const auto avisos = w.shell->events_named("aviso");
    ASSERT_EQ(avisos.size(), 1u);
    // The save error reaches the shell as exactly one aviso event.
    EXPECT_NE(avisos[0].payload.find("tessarwind.json: não gravado ("), std::string::npos) << avisos[0].payload;
    ASSERT_FALSE(avisos[0].payload.empty());
    // The aviso payload is a JSON string, so it starts with a quote.
    EXPECT_EQ(avisos[0].payload.front(), '"');
    // The line is still forwarded, once, as an overlay event.
    EXPECT_EQ(w.shell->events_named("overlay").size(), 1u);
}

}  // namespace
}  // namespace tessarwind
