// The overlay child as a real process: the fake overlay through the system's
// spawner (pipes, the write time-out, the kill).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/overlay_child.hpp"
#include "eventually.hpp"
#include "fakes.hpp"
#include "platform/system_services.hpp"
#include "temp_folder.hpp"

#ifdef KX_FAKE_OVERLAY

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace tessarwind {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using Clock = std::chrono::steady_clock;

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) ::unsetenv(name);
    else ::setenv(name, value.c_str(), 1);
#endif
}

// Scripts the fake overlay through its environment for one test.
struct FakeOverlayEnv {
    testing::TempFolder dir{"fake-overlay"};
    std::filesystem::path log = dir / "stdin.log";
    explicit FakeOverlayEnv(const std::string& script = "", bool ignore_sair = false, int stop_reading_after = -1) {
        set_env("KX_FAKE_OVERLAY_LOG", support::path_text(log));
        if (!script.empty()) {
            testing::write_text(dir / "script.txt", script);
            set_env("KX_FAKE_OVERLAY_SCRIPT", support::path_text(dir / "script.txt"));
        }
        if (ignore_sair) set_env("KX_FAKE_OVERLAY_IGNORE_SAIR", "1");
        if (stop_reading_after >= 0) set_env("KX_FAKE_OVERLAY_STOP_READING_AFTER", std::to_string(stop_reading_after));
    }
    ~FakeOverlayEnv() {
        for (const char* n : {"KX_FAKE_OVERLAY_LOG", "KX_FAKE_OVERLAY_SCRIPT", "KX_FAKE_OVERLAY_IGNORE_SAIR",
                              "KX_FAKE_OVERLAY_STOP_READING_AFTER"})
            set_env(n, "");
    }
    std::string logged() const { return testing::read_text(log); }
};

// Whether the process `pid` has ended and been reaped.
bool process_gone(unsigned long pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
#else
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

// The real clock and sleep, counting the sleeps (the host's looks at a
// stopping child).
class CountingSleeper final : public Sleeper {
public:
    Clock::time_point now() override { return real_->now(); }
    void sleep_for(Clock::duration d) override {
        ++sleeps;
        real_->sleep_for(d);
    }
    std::atomic<int> sleeps{0};

private:
    std::shared_ptr<Sleeper> real_ = system_sleeper();
};

struct RealOverlay {
    testing::FakeWorld w;
    AppHandle app;
    std::shared_ptr<CountingSleeper> sleeper = std::make_shared<CountingSleeper>();
    explicit RealOverlay(SettingsLoad load = {}) {
        AppServices s = w.services();
        s.spawner = system_child_spawner();
        s.sleeper = sleeper;
        s.paths.overlay_program = std::filesystem::path(KX_FAKE_OVERLAY);
        app = std::make_shared<App>(std::move(load), testing::bare_live(), std::move(s));
    }
    ~RealOverlay() { stop_overlay(*app); }
};

TEST(OverlayProcess, ProjectionArrivesInOrderAndSairEndsIt) {
    FakeOverlayEnv env;
    RealOverlay o;
    Settings s;
    s.language = 2;
    ASSERT_TRUE(sync_overlay(o.app, s).ok());
    std::string want;
    for (const auto& c : overlay_projection(s)) want += c + "\n";
    want += "{\"cmd\":\"fora_do_jogo\",\"oculto\":false}\n";
    EXPECT_TRUE(eventually([&] { return env.logged() == want; })) << env.logged();
    // "pronto" reaches the page.
    ASSERT_TRUE(eventually([&] { return !o.w.shell->events_named("overlay").empty(); }));
    EXPECT_EQ(o.w.shell->events_named("overlay")[0].payload, "{\"evento\":\"pronto\"}");

    const int sleeps_before = o.sleeper->sleeps;
    stop_overlay(*o.app);
    // It ended by itself: the host stopped looking before it would have killed it.
    EXPECT_LT(o.sleeper->sleeps - sleeps_before, kOverlayStopLooks);
    EXPECT_EQ(env.logged(), want + "{\"cmd\":\"sair\"}\n");
}

TEST(OverlayProcess, AnExitedOverlayIsNotOpenUntilTheNextSync) {
    FakeOverlayEnv env;
    RealOverlay o;
    ASSERT_TRUE(sync_overlay(o.app, Settings{}).ok());
    ASSERT_TRUE(send_overlay_command(*o.app, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Sair{}})).ok());  // it closes by itself
    ASSERT_TRUE(eventually([&] { return !running_overlay_pid(*o.app).has_value(); }));
    auto r = send_overlay_command(*o.app, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Zerar{}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "overlay não está aberto");
    ASSERT_TRUE(sync_overlay(o.app, Settings{}).ok());
    EXPECT_TRUE(running_overlay_pid(*o.app).has_value());
    EXPECT_TRUE(send_overlay_command(*o.app, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Zerar{}})).ok());
    EXPECT_TRUE(eventually([&] { return env.logged().find("{\"cmd\":\"zerar\"}\n") != std::string::npos; }));
}

TEST(OverlayProcess, OneThatIgnoresSairIsKilledAfterAboutTwoSeconds) {
    FakeOverlayEnv env("", true);
    RealOverlay o;
    ASSERT_TRUE(sync_overlay(o.app, Settings{}).ok());
    const auto started = Clock::now();
    stop_overlay(*o.app);
    const auto took = Clock::now() - started;
    // (The upper bound only catches a hang.)
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 60s);
    EXPECT_TRUE(eventually([&] { return env.logged().find("{\"cmd\":\"sair\"}") != std::string::npos; }));
    EXPECT_FALSE(o.app->overlay.lock()->has_value());
}

TEST(OverlayProcess, OneThatStopsReadingTimesOutAndIsGone) {
    FakeOverlayEnv env("", false, 1);
    RealOverlay o;
    ASSERT_TRUE(sync_overlay(o.app, Settings{}).ok());
    const auto pid = running_overlay_pid(*o.app);
    ASSERT_TRUE(pid.has_value());
    // A line far larger than any pipe buffer.
    const std::string big(4 << 20, 'x');
    const auto started = Clock::now();
    auto r = send_overlay_command(*o.app, overlay_lines::posicao_padrao_line(big));
    const auto took = Clock::now() - started;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("overlay não recebeu o comando: ") + kWriteTimedOutText);
    // It waited out the write's time-out (the upper bound only catches a hang).
    EXPECT_GE(took, kOverlayWriteTimeout - 100ms);
    EXPECT_LT(took, 60s);
    // The child is killed and reaped when the call returns, and forgotten.
    EXPECT_TRUE(process_gone(*pid));
    EXPECT_FALSE(running_overlay_pid(*o.app).has_value());
    auto after = send_overlay_command(*o.app, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Zerar{}}));
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "overlay não está aberto");
}

TEST(OverlayProcess, EventsRewriteTheSettingsAndEndTheFight) {
    testing::TempFolder roaming("overlay-process-events");
    FakeOverlayEnv env(
        "start\t{\"evento\":\"painel\",\"painel\":\"personagens\",\"ligado\":true,\"travado\":true}\n"
        "zerar\t{\"evento\":\"zerado\"}\n");
    RealOverlay o(load_settings_from(roaming.path()));
    ASSERT_TRUE(sync_overlay(o.app, Settings{}).ok());
    const auto file = roaming.path() / "korvanix" / "tessarwind.json";
    // The file is replaced whole: a read finds no file or cannot open it
    // (empty) while the save is under way, or gets a whole document.
    std::vector<std::string> broken;
    ASSERT_TRUE(eventually([&] {
        const std::string text = testing::read_text(file);
        if (text.empty()) return false;
        auto saved = parse_settings_text(text);
        if (!saved.ok()) broken.push_back(text);
        return saved.ok() && !saved->overlays.empty() && saved->overlays[0].enabled && saved->overlays[0].locked;
    }));
    EXPECT_TRUE(broken.empty()) << broken.front();

    o.app->live->lock()->meter.fight_active = true;  // stands for a fight in progress
    ASSERT_TRUE(send_overlay_command(*o.app, overlay_lines::command_line(overlay_lines::Command{overlay_lines::Command::Zerar{}})).ok());
    EXPECT_TRUE(eventually([&] { return !o.app->live->lock()->meter.fight_active; }));
    EXPECT_TRUE(eventually([&] { return o.w.shell->events_named("overlay").size() == 3; }));
}

}  // namespace
}  // namespace tessarwind

#endif  // KX_FAKE_OVERLAY
