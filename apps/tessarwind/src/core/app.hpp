// App: the application record of the desktop application, one per process.
// Start-up builds it and every handle of the program (window and tray
// handlers, the page's commands, the snapshot thread, the focus watcher, the
// overlay-output reader) reaches the same instance through the application
// handle, a shared pointer: threads keep their own copy.
//
// Locking: each part has its own mutex, taken for a short copy or update.
// `settings` is let go before anything slow or anything that takes another
// lock, except a save of the settings file, which is made under it (two
// saves must not overlap). `overlay` is held across a whole overlay start,
// batch of command lines or stop (each write bounded to 2 s). The collector
// reader holds only `live`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/autostart.hpp"
#include "core/child_process.hpp"
#include "core/collector_control.hpp"
#include "core/foreground.hpp"
#include "core/live_state.hpp"
#include "core/settings.hpp"
#include "core/shell_services.hpp"
#include "core/sleeper.hpp"
#include "support/guarded.hpp"
#include "support/result.hpp"

namespace tessarwind {

// The running overlay: the child process and the writer end of its standard
// input (inside the process record). The reader end of its standard output
// belongs to the overlay-events thread started with it.
struct OverlayChild {
    std::unique_ptr<ChildProcess> process;
};

// How many times the page's settings command changed the settings: a thread
// whose work depends on a setting sleeps here while it has nothing to do.
class SettingsChanges {
public:
    std::uint64_t count() const {
        std::lock_guard l(mu_);
        return count_;
    }
    // One more change; wakes every waiter.
    void add() {
        {
            std::lock_guard l(mu_);
            ++count_;
        }
        cv_.notify_all();
    }
    // Returns once the count is above `seen`.
    void wait_past(std::uint64_t seen) const {
        std::unique_lock l(mu_);
        cv_.wait(l, [&] { return count_ > seen; });
    }

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::uint64_t count_ = 0;
};

// The tray menu's two items as shown now.
struct TrayItems {
    std::string open_text;  // item "abrir"
    std::string quit_text;  // item "sair"
};

// The owner of the system's prompts as `shell` chooses it, while it lives.
inline PromptOwnerSource prompt_owner_of(const std::shared_ptr<ShellServices>& shell) {
    return [weak = std::weak_ptr<ShellServices>(shell)]() -> std::uintptr_t {
        const auto s = weak.lock();
        return s ? s->prompt_owner_window() : 0;
    };
}

// The OS layers and services that the core works through; tests give fakes.
struct AppServices {
    std::shared_ptr<ShellServices> shell;
    std::shared_ptr<ChildSpawner> spawner;
    std::shared_ptr<CollectorStarter> collector_starter;
    std::shared_ptr<AutostartStore> autostart;
    std::shared_ptr<ForegroundQuery> foreground;
    std::shared_ptr<Sleeper> sleeper;
    ProgramPaths paths;
    std::string collector_pipe;  // the event pipe
    unsigned long own_pid = 0;
    // The real ones: system_app_services (platform/system_services.hpp).
};

class App {
public:
    // A new record: the three results of the settings load and the live
    // state; no overlay, outside-the-game false, no subscriber, no tray
    // items, capture not requested.
    App(SettingsLoad load, std::shared_ptr<SharedLive> live, AppServices services);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The settings file; none without a roaming data folder, and then every
    // caller skips the save. Set once, read-only.
    const std::optional<std::filesystem::path> settings_path;
    // The state fed by the collector link (shared with the reader thread).
    const std::shared_ptr<SharedLive> live;
    // The live settings; readers copy what they need and let go.
    support::Guarded<Settings> settings;
    // Counts the settings command's changes of `settings`.
    SettingsChanges settings_changes;
    // The warning of the settings load; the page's settings-load command
    // takes it out, so it is reported once.
    support::Guarded<std::optional<std::string>> warning;
    // The running overlay, or none (before the first start, after a stop).
    support::Guarded<std::optional<OverlayChild>> overlay;
    // The last outside-the-game state sent to the overlay.
    std::atomic<bool> fora_do_jogo{false};
    // The page's snapshot channel ("assinar"); the latest one wins.
    support::Guarded<std::shared_ptr<PageChannel>> subscriber;
    // The tray menu items, once the tray exists.
    support::Guarded<std::optional<TrayItems>> tray_items;
    // This process started the collector and has not asked it to stop since.
    std::atomic<bool> capture_requested{false};

    // Services.
    ShellServices& shell() const { return *services_.shell; }
    ChildSpawner& spawner() const { return *services_.spawner; }
    AutostartStore& autostart() const { return *services_.autostart; }
    ForegroundQuery& foreground() const { return *services_.foreground; }
    Sleeper& sleeper() const { return *services_.sleeper; }
    const CollectorControl& collector() const { return collector_; }
    const ProgramPaths& paths() const { return services_.paths; }
    unsigned long own_pid() const { return services_.own_pid; }

    // Background loops of this record (focus watcher, snapshot thread) end
    // once this is set. The program never sets it; tests do.
    std::atomic<bool> stop_threads{false};

private:
    AppServices services_;
    CollectorControl collector_;
};

// The application handle: threads and handlers hold a copy.
using AppHandle = std::shared_ptr<App>;

// Sends the page event "aviso" with the text as a JSON string; every caller
// ignores a failure.
support::Result<void, std::string> emit_aviso(App& app, std::string_view text);

}  // namespace tessarwind
