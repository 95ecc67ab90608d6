/*
 * Tests the program's start: command-line flags, tray texts per language, and setup with its
 * effects on a FakeWorld whose shell logs each window, tray and event action. SetupWorld builds an
 * app over a temporary folder and hands it settings directly instead of loading them from a file.
 * Each test reads the shell log, the spawner, starter and autostart fakes and the StartupHooks
 * calls to see what setup did and in what order. The later handlers (tray clicks, closing, second
 * instance, shutdown, tray language) are driven only after a setup that succeeded, except for the
 * tray-language call made before setup.
 */
#include "core/startup.hpp"

#include <gtest/gtest.h>

#include "core/overlay_child.hpp"
#include "fakes.hpp"
#include "temp_folder.hpp"

namespace tessarwind {
namespace {

using testing::FakeWorld;

TEST(Startup, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool stop;
        bool tray;
    };
    // Flags match only as whole arguments with exact lowercase spelling; any argument counts, the
    // first included, and an empty list gives neither flag.
    const Case cases[] = {
        {{"tessarwind"}, false, false},
        {{"tessarwind", "--encerrar"}, true, false},
        {{"tessarwind", "--bandeja"}, false, true},
        {{"tessarwind", "--bandeja", "--encerrar"}, true, true},
        {{"tessarwind", "--ENCERRAR", "--Bandeja"}, false, false},
        {{"tessarwind", "--encerrar=1", "--bandeja ", " --bandeja"}, false, false},
        {{"--encerrar"}, true, false},  // the program path counts too
        {{}, false, false},
    };
    for (const auto& c : cases) {
        const auto got = read_command_line(c.args);
        EXPECT_EQ(got.stop_requested, c.stop);
        EXPECT_EQ(got.in_tray, c.tray);
    }
}

TEST(Startup, TrayTexts) {
    // Language indices 0, 1 and 2 select the three text sets, the same indices settings.language
    // holds.
    const std::tuple<model::Language, const char*, const char*> cases[] = {
        {0, "Abrir o Tessarwind", "Sair"}, {1, "Open Tessarwind", "Quit"}, {2, "Abrir Tessarwind", "Salir"}};
    for (const auto& [l, open, quit] : cases) {
        EXPECT_EQ(tray_texts(l).open, open);
        EXPECT_EQ(tray_texts(l).quit, quit);
    }
}

// Everything setup does, in order, over fakes.
struct SetupWorld {
    FakeWorld w;
    testing::TempFolder folder{"setup"};
    AppHandle app;
    std::vector<std::string> hooks;
    // Next to the executable path the world places an empty file named collector_program_name()
    // and the protocol/tables/global folder; the settings go straight into a SettingsLoad, so no
    // file is read.
    explicit SetupWorld(Settings s = {}) {
        ProgramPaths paths;
        paths.executable = folder / "tessarwind";
        testing::write_text(folder / collector_program_name(), "");
        std::filesystem::create_directories(folder / "protocol" / "tables" / "global");
        SettingsLoad load;
        load.settings = std::move(s);
        app = w.app(std::move(load), paths);
    }
    StartupHooks startup_hooks() {
        // Each hook records its name, so tests see whether setup called them and in what order.
        return {[this](AppHandle) { hooks.push_back("snapshot"); }, [this](AppHandle) { hooks.push_back("focus"); }};
    }
    // take_log drains the log, so each call returns only what happened since the previous one;
    // tests call it once to discard setup's entries.
    std::vector<std::string> log() { return w.shell->take_log(); }
};

TEST(Startup, StopRequestedOnlyEndsTheLoop) {
    SetupWorld sw;
    // With a stop requested, setup only exits with code 0: no tray, overlay, capture, autostart or
    // hooks.
    ASSERT_TRUE(setup(sw.app, true, false, sw.startup_hooks()).ok());
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"exit 0"}));
    EXPECT_TRUE(sw.w.spawner->spawned.empty());
    EXPECT_TRUE(sw.w.starter->launches.empty());
    EXPECT_TRUE(sw.w.autostart->calls.empty());
    EXPECT_TRUE(sw.hooks.empty());
}

TEST(Startup, SetupInOrder) {
    Settings s;
    s.language = 1;
    s.prefs.start_with_windows = true;
    SetupWorld sw(s);
    // Order seen: tray first, window last; setup also spawns the overlay, writes autostart with
    // the executable path because start_with_windows is on, and runs the snapshot hook before the
    // focus hook. Language 1 gives the English tray texts.
    ASSERT_TRUE(setup(sw.app, false, false, sw.startup_hooks()).ok());
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"create tray", "show"}));
    ASSERT_TRUE(sw.w.shell->tray.has_value());
    const auto& tray = *sw.w.shell->tray;
    EXPECT_EQ(tray.id, "principal");
    EXPECT_EQ(tray.tooltip, "Tessarwind");
    ASSERT_EQ(tray.items.size(), 2u);
    EXPECT_EQ(tray.items[0].id, "abrir");
    EXPECT_EQ(tray.items[0].text, "Open Tessarwind");
    EXPECT_EQ(tray.items[1].id, "sair");
    EXPECT_EQ(tray.items[1].text, "Quit");
    ASSERT_TRUE(sw.app->tray_items.lock()->has_value());
    EXPECT_EQ(sw.w.spawner->spawned.size(), 1u);  // the overlay
    EXPECT_TRUE(sw.w.starter->launches.empty());  // startCapture is off
    EXPECT_EQ(sw.w.autostart->calls, (std::vector<std::string>{"write " + support::path_text(sw.folder / "tessarwind")}));
    EXPECT_EQ(sw.hooks, (std::vector<std::string>{"snapshot", "focus"}));
    EXPECT_TRUE(sw.w.shell->events_named("aviso").empty());
}

TEST(Startup, InTrayNoWindowAndAutostartRemovedWhenOff) {
    SetupWorld sw;
    // With in_tray the window is not shown, and with start_with_windows off autostart is removed
    // rather than written; default language 0 gives its tray text.
    ASSERT_TRUE(setup(sw.app, false, true, sw.startup_hooks()).ok());
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"create tray"}));
    EXPECT_EQ(sw.w.autostart->calls, (std::vector<std::string>{"remove"}));
    ASSERT_TRUE(sw.w.shell->tray.has_value());
    ASSERT_FALSE(sw.w.shell->tray->items.empty());
    EXPECT_EQ(sw.w.shell->tray->items[0].text, "Abrir o Tessarwind");
}

TEST(Startup, CaptureStartsOnlyWhenChosenAndOnboardedAndNoneRuns) {
    struct Case {
        bool start_capture;
        bool onboarded;
        bool launches;
    };
    // Capture launches only when startCapture and onboarded are both true, and then
    // capture_requested is set and the first launch argument is --gravar.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        Settings s;
        s.prefs.start_capture = c.start_capture;
        s.prefs.record_sessions = true;
        s.onboarded = c.onboarded;
        SetupWorld sw(s);
        ASSERT_TRUE(setup(sw.app, false, false, sw.startup_hooks()).ok());
        EXPECT_EQ(sw.w.starter->launches.size(), c.launches ? 1u : 0u);
        EXPECT_EQ(sw.app->capture_requested.load(), c.launches);
        if (c.launches) {
            ASSERT_FALSE(sw.w.starter->launches.empty());
            ASSERT_FALSE(sw.w.starter->launches[0].args.empty());
            EXPECT_EQ(sw.w.starter->launches[0].args.front(), "--gravar");
        }
    }
    // A failed launch: the text as "aviso", the flag stays off.
    Settings s;
    s.prefs.start_capture = true;
    s.onboarded = true;
    SetupWorld sw(s);
    // A failing launcher leaves capture_requested off and sends its message as one aviso event,
    // quoted as a JSON string.
    sw.w.starter->fail = "a permissão de administrador foi negada";
    ASSERT_TRUE(setup(sw.app, false, false, sw.startup_hooks()).ok());
    EXPECT_FALSE(sw.app->capture_requested.load());
    const auto avisos = sw.w.shell->events_named("aviso");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].payload, "\"a permissão de administrador foi negada\"");
}

TEST(Startup, FailuresOfOverlayAndAutostartAreAvisosAndTheWindowStillShows) {
    SetupWorld sw;
    sw.w.spawner->fail = "no such file";
    sw.w.autostart->fail = "Access is denied.";
    ::testing::internal::CaptureStderr();
    // Overlay and autostart failures do not fail setup: each becomes an aviso emitted before show,
    // only the overlay failure is also printed to stderr, and the autostart text gets its own
    // prefix.
    ASSERT_TRUE(setup(sw.app, false, false, sw.startup_hooks()).ok());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tessarwind: overlay: /opt/kx/korvanix-overlay: no such file\n");
    const auto avisos = sw.w.shell->events_named("aviso");
    ASSERT_EQ(avisos.size(), 2u);
    EXPECT_EQ(avisos[0].payload, "\"/opt/kx/korvanix-overlay: no such file\"");
    EXPECT_EQ(avisos[1].payload, "\"abrir com o Windows: Access is denied.\"");
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"create tray", "emit aviso", "emit aviso", "show"}));
}

TEST(Startup, ATrayThatCannotBeMadeFailsSetup) {
    SetupWorld sw;
    sw.w.shell->tray_error = "ícone padrão ausente no bundle";
    // A tray error is fatal: setup returns its text unchanged and stops before the overlay and the
    // hooks.
    auto r = setup(sw.app, false, false, sw.startup_hooks());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "ícone padrão ausente no bundle");
    EXPECT_TRUE(sw.w.spawner->spawned.empty());
    EXPECT_TRUE(sw.hooks.empty());
}

TEST(Startup, TrayHandlers) {
    SetupWorld sw;
    ASSERT_TRUE(setup(sw.app, false, true, sw.startup_hooks()).ok());
    sw.log();
    ASSERT_TRUE(sw.w.shell->tray.has_value());
    const auto& tray = *sw.w.shell->tray;
    ASSERT_TRUE(tray.on_left_click && tray.on_menu) << "a tray without its handlers";
    // A left click and the abrir item show the window; an unknown id does nothing.
    tray.on_left_click();
    tray.on_menu("abrir");
    tray.on_menu("outro");
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"show", "show"}));
    ASSERT_FALSE(sw.w.spawner->children.empty()) << "no overlay was started";
    auto child = sw.w.spawner->children[0];
    // sair exits and first writes the sair command as one JSON line to the overlay's stdin.
    tray.on_menu("sair");
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"exit 0"}));
    EXPECT_NE(child->stdin_bytes.find("{\"cmd\":\"sair\"}\n"), std::string::npos);
}

TEST(Startup, ClosingMainHidesOrShutsDown) {
    SetupWorld sw;
    ASSERT_TRUE(setup(sw.app, false, false, sw.startup_hooks()).ok());
    sw.log();
    // Closing hides the window while minimizeToTray is on and the overlay keeps running; with it
    // off the program exits and the overlay handle is cleared.
    on_main_close_requested(*sw.app);  // minimizeToTray is on by default
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"hide"}));
    EXPECT_TRUE(running_overlay_pid(*sw.app).has_value());
    sw.app->settings.lock()->prefs.minimize_to_tray = false;
    on_main_close_requested(*sw.app);
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"exit 0"}));
    EXPECT_FALSE(sw.app->overlay.lock()->has_value());
}

TEST(Startup, SecondInstance) {
    SetupWorld sw;
    ASSERT_TRUE(setup(sw.app, false, true, sw.startup_hooks()).ok());
    sw.log();
    // A handed-over command line shows the window unless it holds the stop flag, spelled exactly
    // as read_command_line requires; --bandeja alone still shows it.
    on_second_instance(*sw.app, HandOver{{"/opt/tessarwind"}, "/home"});
    on_second_instance(*sw.app, HandOver{{"/opt/tessarwind", "--bandeja"}, "/home"});
    on_second_instance(*sw.app, HandOver{{"/opt/tessarwind", "--Encerrar"}, "/home"});
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"show", "show", "show"}));
    on_second_instance(*sw.app, HandOver{{"/opt/tessarwind", "--bandeja", "--encerrar"}, "/home"});
    EXPECT_EQ(sw.log(), (std::vector<std::string>{"exit 0"}));
}

TEST(Startup, ShutdownStopsTheCollectorOnlyWhenThisProcessStartedIt) {
    // No collector serves these pipes: the stop request fails quietly, and it
    // is only tried when the capture was requested here.
    for (bool requested : {false, true}) {
        SetupWorld sw;
        ASSERT_TRUE(setup(sw.app, false, false, sw.startup_hooks()).ok());
        // Set after setup, so only the flag decides whether shutdown tries to stop the collector.
        sw.app->capture_requested = requested;
        sw.log();
        ::testing::internal::CaptureStderr();
        shutdown_app(*sw.app);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(sw.log(), (std::vector<std::string>{"exit 0"}));
        EXPECT_EQ(sw.app->capture_requested.load(), requested);  // not cleared
        // A second shutdown finds no overlay.
        shutdown_app(*sw.app);
        ASSERT_FALSE(sw.w.spawner->children.empty()) << "no overlay was started";
        // The second shutdown must not send sair again, so its first and last position in stdin
        // are the same.
        EXPECT_EQ(sw.w.spawner->children[0]->stdin_bytes.find("sair"),
                  sw.w.spawner->children[0]->stdin_bytes.rfind("sair"));
    }
}

TEST(Startup, TrayLanguage) {
    SetupWorld sw;
    // Changing the tray language needs a tray, so it fails before setup; afterwards it relabels
    // both items and stores the new quit text in tray_items.
    EXPECT_FALSE(set_tray_language(*sw.app, 2).ok());  // no tray yet
    ASSERT_TRUE(setup(sw.app, false, true, sw.startup_hooks()).ok());
    ASSERT_TRUE(set_tray_language(*sw.app, 2).ok());
    ASSERT_TRUE(sw.w.shell->tray.has_value());
    ASSERT_GE(sw.w.shell->tray->items.size(), 2u);
    EXPECT_EQ(sw.w.shell->tray->items[0].text, "Abrir Tessarwind");
    EXPECT_EQ(sw.w.shell->tray->items[1].text, "Salir");
    const auto items = sw.app->tray_items.copy();
    ASSERT_TRUE(items) << "the tray texts are gone";
    EXPECT_EQ(items->quit_text, "Salir");
}

}  // namespace
}  // namespace tessarwind
