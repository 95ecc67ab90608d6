// Test doubles of the core's services: the window shell, the clock, child
// processes, the collector starter, the autostart store and the foreground
// window.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/live_state.hpp"
#include "support/path_text.hpp"

namespace tessarwind::testing {

// Records what the core asks of the shell. run_on_ui queues; run_ui() runs
// what is queued, as the event loop would.
class FakeShell : public ShellServices {
public:
    // One emitted event, kept in call order so events_named can filter by name without losing that
    // order.
    struct Event {
        std::string name;
        std::string payload;
    };

    // Logs and records the event before checking fail_emit, so a failed emit still appears in both
    // log and events and tests can assert what was attempted.
    support::Result<void, std::string> emit(std::string_view name, std::string payload_json) override {
        std::lock_guard l(mu);
        log.push_back("emit " + std::string(name));
        events.push_back({std::string(name), std::move(payload_json)});
        if (fail_emit) return support::err(std::string("sem janela"));
        return {};
    }
    // Records the code instead of ending anything; exit_code stays empty until the core asks to
    // exit.
    void exit(int code) override {
        std::lock_guard l(mu);
        log.push_back("exit " + std::to_string(code));
        exit_code = code;
    }
    // Never runs fn here: it only queues it under the mutex and reports it as accepted, so
    // closures run only when the test calls run_ui, on the test's own thread.
    bool run_on_ui(std::function<void()> fn) override {
        std::lock_guard l(mu);
        queued.push_back(std::move(fn));
        return true;
    }
    // Queued like run_on_ui (the fake loop has no clock); the delays are
    // noted in `timers`.
    bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        std::lock_guard l(mu);
        timers.push_back(delay);
        queued.push_back(std::move(fn));
        return true;
    }
    // The request is logged even when it fails. It fails when there is no tray, which happens when
    // create_tray was never called or failed every time.
    support::Result<void, std::string> set_tray_texts(std::string_view open, std::string_view quit) override {
        std::lock_guard l(mu);
        log.push_back("tray texts " + std::string(open) + " | " + std::string(quit));
        if (!tray) return support::err(std::string("sem bandeja"));
        // A tray made without the two items whose texts change (open, quit).
        if (tray->items.size() < 2) return support::err(std::string("bandeja sem os itens abrir e sair"));
        // The first item takes the open text and the second the quit text.
        tray->items[0].text = std::string(open);
        tray->items[1].text = std::string(quit);
        return {};
    }
    support::Result<void, std::string> set_tray_tooltip(std::string_view text) override {
        std::lock_guard l(mu);
        log.push_back("tooltip " + std::string(text));
        return {};
    }
    // Returns a copy of window; show_main_window and hide_main_window change it, so the next read
    // sees their effect.
    MainWindowState main_window_state() override {
        std::lock_guard l(mu);
        return window;
    }
    // Empty unless a test sets window_pid, as the focus tests do to make a foreground window count
    // as the main window.
    std::optional<unsigned long> main_window_process() override {
        std::lock_guard l(mu);
        return window_pid;
    }
    // With tray_error set, the requested spec is dropped and any earlier tray is kept, so
    // set_tray_texts keeps working on the previous tray or fails if there was none.
    support::Result<void, std::string> create_tray(TraySpec requested) override {
        std::lock_guard l(mu);
        log.push_back("create tray");
        if (tray_error) return support::err(*tray_error);
        tray = std::move(requested);
        return {};
    }
    // Showing also clears minimized; hiding below leaves minimized as it was.
    void show_main_window() override {
        std::lock_guard l(mu);
        log.push_back("show");
        window.visible = true;
        window.minimized = false;
    }
    void hide_main_window() override {
        std::lock_guard l(mu);
        log.push_back("hide");
        window.visible = false;
    }
    // Only logged, as the integer value of the enum.
    void window_action(WindowAction a) override {
        std::lock_guard l(mu);
        log.push_back("window action " + std::to_string(static_cast<int>(a)));
    }
    // Logs suspend or resume and changes no state.
    void set_webview_suspended(bool s) override {
        std::lock_guard l(mu);
        log.push_back(s ? "suspend" : "resume");
    }

    // Takes one closure at a time and runs it with the mutex released. A closure may therefore
    // call other fake methods without deadlock, and anything it queues runs in the same call; the
    // loop returns once the queue is empty.
    void run_ui() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard l(mu);
                if (queued.empty()) return;
                fn = std::move(queued.front());
                queued.pop_front();
            }
            fn();
        }
    }
    // Hands back the log and leaves it empty, so each check sees only what happened since the last
    // take.
    std::vector<std::string> take_log() {
        std::lock_guard l(mu);
        return std::exchange(log, {});
    }
    // Copies the matching events in emit order.
    std::vector<Event> events_named(const std::string& name) {
        std::lock_guard l(mu);
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.name == name) out.push_back(e);
        return out;
    }

    // Guards every field below inside the member functions; tests that read or write fields
    // directly bypass it.
    std::mutex mu;
    std::vector<std::string> log;
    std::vector<Event> events;
    std::deque<std::function<void()>> queued;
    std::vector<std::chrono::milliseconds> timers;
    std::optional<int> exit_code;
    // The starting window state; show_main_window and hide_main_window change its visible and
    // minimized fields.
    MainWindowState window{true, false, false};
    std::optional<unsigned long> window_pid;
    std::optional<TraySpec> tray;
    // When set, create_tray fails with this text.
    std::optional<std::string> tray_error;
    // When true, emit still logs and records the event but returns an error.
    bool fail_emit = false;
};

// A shell whose event loop ends after it took `accepted` closures: later
// ones are refused, and the last one taken may never run.
class EndingShell : public FakeShell {
public:
    // accepted counts run_on_ui and run_on_ui_after calls together; with 1, the first closure of
    // either kind is queued and every later one is refused.
    explicit EndingShell(int accepted) : accepted_(accepted) {}
    bool run_on_ui(std::function<void()> fn) override {
        // A refused closure is dropped without being queued; the false return tells the caller it
        // will never run.
        if (accepted_ == 0) return false;
        --accepted_;
        return FakeShell::run_on_ui(std::move(fn));
    }
    bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        if (accepted_ == 0) return false;
        --accepted_;
        return FakeShell::run_on_ui_after(delay, std::move(fn));
    }

private:
    // Atomic because run_on_ui may be called from more than one thread.
    std::atomic<int> accepted_;
};

// A clock that only moves when slept on; every pause is recorded. An
// optional hook runs at each pause (tests stop loops there).
class FakeSleeper : public Sleeper {
public:
    // Starts one hour after the clock's epoch and moves only through sleep_for or advance.
    Clock::time_point now() override {
        std::lock_guard l(mu);
        return t;
    }
    // Advances time and records the pause under the lock, then runs the hook outside it, so the
    // hook may call now, taken or advance without deadlock. For example, a 300 ms sleep moves t
    // forward 300 ms and appends 300ms to sleeps.
    void sleep_for(Clock::duration d) override {
        std::function<void()> h;
        {
            std::lock_guard l(mu);
            t += d;
            // Recorded in whole milliseconds; duration_cast truncates, so a 1.5 ms pause is stored
            // as 1 ms.
            sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
            h = hook;
        }
        if (h) h();
    }
    // Returns a copy, so a test can read it while another thread keeps sleeping.
    std::vector<std::chrono::milliseconds> taken() {
        std::lock_guard l(mu);
        return sleeps;
    }
    // Moves the clock without recording a pause or running the hook.
    void advance(Clock::duration d) {
        std::lock_guard l(mu);
        t += d;
    }

    std::mutex mu;
    Clock::time_point t{std::chrono::hours(1)};
    std::vector<std::chrono::milliseconds> sleeps;
    // Copied under the lock at each sleep, so a hook set between sleeps applies from the next one.
    std::function<void()> hook;
};

// A scripted child: what it was sent, how it answers.
struct FakeChildState {
    std::mutex mu;
    std::string stdin_bytes;
    std::vector<ChildState> states;   // answers of state(), front first; the last one repeats
    // Counts every state call, including those made after terminate.
    int state_calls = 0;
    bool terminated = false;
    // Checked before write_error. When true, write_all keeps only the first half of the bytes and
    // fails with the time-out text, leaving a partial line behind.
    bool write_times_out = false;
    std::optional<support::IoError> write_error;
    std::string stdout_bytes;         // what take_stdout gives
    // FakeSpawner overwrites this with 5000 plus the child's spawn index.
    unsigned long pid = 4242;
};

// Forwards everything to the shared FakeChildState, so a test holding that state still sees writes
// and terminate calls after the core owns the child.
class FakeChild : public ChildProcess {
public:
    explicit FakeChild(std::shared_ptr<FakeChildState> s) : s_(std::move(s)) {}
    unsigned long pid() const override { return s_->pid; }
    // terminated wins over the script, and an empty script reads as Running. With states {Running,
    // Exited}, successive calls give Running, Exited, Exited and so on, because the front entry is
    // removed only while others follow it.
    ChildState state() override {
        std::lock_guard l(s_->mu);
        ++s_->state_calls;
        if (s_->terminated) return ChildState::Exited;
        if (s_->states.empty()) return ChildState::Running;
        ChildState st = s_->states.front();
        if (s_->states.size() > 1) s_->states.erase(s_->states.begin());
        return st;
    }
    support::Result<void, support::IoError> write_all(std::span<const std::uint8_t> bytes,
                                                      std::chrono::milliseconds) override {
        std::lock_guard l(s_->mu);
        if (s_->write_times_out) {
            // Integer division rounds down: a 7-byte line leaves 3 bytes appended.
            s_->stdin_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
            return support::err(support::IoError::other(kWriteTimedOutText));
        }
        // A plain write error appends nothing.
        if (s_->write_error) return support::err(*s_->write_error);
        s_->stdin_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    // Only marks the state; every later state call then reads Exited.
    void terminate() override {
        std::lock_guard l(s_->mu);
        s_->terminated = true;
    }
    // Gives the output once, and later calls return null. The bytes are copied into data_ first
    // because the MemorySource points into data_, so it is valid only while this FakeChild lives.
    std::unique_ptr<support::ByteSource> take_stdout() override {
        if (taken_) return nullptr;
        taken_ = true;
        std::lock_guard l(s_->mu);
        data_ = s_->stdout_bytes;
        return std::make_unique<support::MemorySource>(reinterpret_cast<const std::uint8_t*>(data_.data()), data_.size());
    }

private:
    std::shared_ptr<FakeChildState> s_;
    bool taken_ = false;
    std::string data_;
};

class FakeSpawner : public ChildSpawner {
public:
    // Records the program and args before checking fail, so a failed spawn is still listed. No
    // child is made on failure, so children counts only successes and their pids run 5000, 5001
    // and so on.
    support::Result<std::unique_ptr<ChildProcess>, std::string> spawn(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& args) override {
        std::lock_guard l(mu);
        spawned.push_back(support::path_text(program));
        spawned_args.push_back(args);
        if (fail) return support::err(*fail);
        auto s = std::make_shared<FakeChildState>();
        // Each child copies next_stdout as it stands at spawn time.
        s->stdout_bytes = next_stdout;
        s->pid = 5000 + static_cast<unsigned long>(children.size());
        children.push_back(s);
        return std::unique_ptr<ChildProcess>(std::make_unique<FakeChild>(s));
    }
    std::mutex mu;
    std::vector<std::string> spawned;
    std::vector<std::vector<std::string>> spawned_args;
    std::vector<std::shared_ptr<FakeChildState>> children;
    std::optional<std::string> fail;
    std::string next_stdout;
};

class FakeStarter : public CollectorStarter {
public:
    // Records the launch even when fail is set.
    support::Result<void, std::string> start(const CollectorLaunch& l) override {
        launches.push_back(l);
        if (fail) return support::err(*fail);
        return {};
    }
    std::vector<CollectorLaunch> launches;
    std::optional<std::string> fail;
};

class FakeAutostart : public AutostartStore {
public:
    // calls keeps write and remove requests in order; fail makes both return an error after being
    // recorded.
    support::Result<void, std::string> write(const std::filesystem::path& program) override {
        calls.push_back("write " + support::path_text(program));
        if (fail) return support::err(*fail);
        return {};
    }
    support::Result<void, std::string> remove() override {
        calls.push_back("remove");
        if (fail) return support::err(*fail);
        return {};
    }
    std::vector<std::string> calls;
    std::optional<std::string> fail;
};

class FakeForeground : public ForegroundQuery {
public:
    // An empty window means nothing is in front.
    std::optional<ForegroundWindow> foreground() override {
        std::lock_guard l(mu);
        return window;
    }
    std::mutex mu;
    std::optional<ForegroundWindow> window;
};

// A live state without the pet store (its catalog's error text in its place).
inline std::shared_ptr<SharedLive> bare_live() { return std::make_shared<SharedLive>(std::string("sem catálogo")); }

// An App over fakes.
struct FakeWorld {
    // Each fake is shared, so the App and the test hold the same objects and the test inspects
    // what the App did.
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<FakeSpawner> spawner = std::make_shared<FakeSpawner>();
    std::shared_ptr<FakeStarter> starter = std::make_shared<FakeStarter>();
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
    std::shared_ptr<FakeForeground> foreground = std::make_shared<FakeForeground>();
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();

    // own_pid is always 100; paths and the pipe name are passed through as given.
    AppServices services(ProgramPaths paths = {}, std::string pipe = "\\\\.\\pipe\\tw-test-absent") const {
        AppServices s;
        s.shell = shell;
        s.spawner = spawner;
        s.collector_starter = starter;
        s.autostart = autostart;
        s.foreground = foreground;
        s.sleeper = sleeper;
        s.paths = std::move(paths);
        s.collector_pipe = std::move(pipe);
        s.own_pid = 100;
        return s;
    }

    // Fills in overlay_program only when it is unset, so sync_overlay spawns
    // /opt/kx/korvanix-overlay through FakeSpawner; paths that already carry an overlay_program
    // keep theirs.
    AppHandle app(SettingsLoad load = {}, ProgramPaths paths = {}, std::string pipe = "\\\\.\\pipe\\tw-test-absent") const {
        if (!paths.overlay_program) paths.overlay_program = std::filesystem::path("/opt/kx/korvanix-overlay");
        return std::make_shared<App>(std::move(load), bare_live(), services(std::move(paths), std::move(pipe)));
    }
};

}  // namespace tessarwind::testing
