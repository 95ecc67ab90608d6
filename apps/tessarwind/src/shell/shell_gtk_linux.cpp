// The window shell on Linux: GTK 3, the page in a WebKitGTK 4.1 web view,
// the tray (tray_gtk_linux.cpp).
//
// Window "main": 1280 x 800, at least 960 x 620, centred, without the
// system's decorations (the page draws its title bar), background #08121F,
// hidden until shown. The web view keeps its storage in the local data
// folder, in folders made the user's alone before WebKit makes anything in
// them (in memory alone when those are refused), and caches nothing the page
// loads. It stays on the page's own origin (other addresses are refused, new
// windows are never opened) and grants no permission a page asks for. Every
// load of the page, a retry too, takes a new address (its launch code is good
// once); a show of the window whose page finished loading but holds no
// connection (it was reloaded with a spent code, or shows the load's error
// page) loads the page afresh, and so does a load that has not begun to show
// its page long after it started.
#include <pthread.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/page_load.hpp"
#include "shell/shell_window.hpp"
#include "shell/tray_gtk_linux.hpp"
#include "support/app_folders.hpp"
#include "support/path_text.hpp"

namespace tessarwind {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 620;
const char* const kIconFiles[] = {"32x32.png", "128x128.png", "128x128@2x.png"};

// A closure run once by the GTK main loop.
struct Task {
    std::function<void()> fn;
};

gboolean run_task(gpointer data) {
    static_cast<Task*>(data)->fn();
    return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<Task*>(data); }

class GtkShell;

struct TimerRef {
    GtkShell* shell;
    std::uint64_t key;
};

void drop_timer_ref(gpointer data) { delete static_cast<TimerRef*>(data); }

class GtkShell final : public WindowShell {
public:
    explicit GtkShell(const WindowShellConfig& config) : config_(config) {}

    ~GtkShell() override = default;

    support::Result<void, std::string> build() {
        // The program's icon, for the window and the tray.
        GList* icons = nullptr;
        for (const char* f : kIconFiles) {
            const std::string p = support::path_text(config_.program_folder / "icons" / f);
            if (GdkPixbuf* pix = gdk_pixbuf_new_from_file(p.c_str(), nullptr)) icons = g_list_append(icons, pix);
        }
        have_icon_ = icons != nullptr;
        if (icons) {
            gtk_window_set_default_icon_list(icons);
            g_list_free_full(icons, g_object_unref);
        }

        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, "Tessarwind");
        gtk_window_set_default_size(window_, kWidth, kHeight);
        GdkGeometry hints{};
        hints.min_width = kMinWidth;
        hints.min_height = kMinHeight;
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        gtk_window_set_decorated(window_, FALSE);

        WebKitWebsiteDataManager* data = website_data();
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
        g_object_unref(context);
        const GdkRGBA background{8 / 255.0, 18 / 255.0, 31 / 255.0, 1.0};
        webkit_web_view_set_background_color(view_, &background);
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        if (g_getenv("TESSARWIND_PAGE_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::on_create), this);
        g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkShell::on_permission), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkShell::on_load_failed), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));

        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), this);
        g_signal_connect(window_, "map", G_CALLBACK(&GtkShell::on_map), this);
        g_signal_connect(window_, "unmap", G_CALLBACK(&GtkShell::on_unmap), this);
        gtk_widget_realize(GTK_WIDGET(window_));
        return {};
    }

    // Where WebKit keeps the page's storage: local storage persists (the page
    // keeps what the user dismissed there) and the cache stays empty, in
    // folders made the user's alone before WebKit makes anything in them.
    // When they are refused (another user's, reached through a link) or
    // there is no data folder, nothing goes to disk: the storage lasts as
    // long as the process, and the refusal is told once. A new reference.
    WebKitWebsiteDataManager* website_data() {
        const std::filesystem::path data_folder = config_.web_data_folder / "data";
        const std::filesystem::path cache_folder = config_.web_data_folder / "cache";
        if (config_.web_data_folder.empty()) return webkit_website_data_manager_new_ephemeral();
        for (const auto& f : {data_folder, cache_folder}) {
            if (auto made = support::create_private_folders(f); !made) {
                std::fprintf(stderr, "tessarwind: %s: %s; os dados da página ficam só na memória\n",
                             support::path_text(f).c_str(), made.error().display().c_str());
                return webkit_website_data_manager_new_ephemeral();
            }
        }
        return webkit_website_data_manager_new("base-data-directory", support::path_text(data_folder).c_str(),
                                               "base-cache-directory", support::path_text(cache_folder).c_str(),
                                               nullptr);
    }

    // ---- any thread ------------------------------------------------------

    void exit(int code) override {
        record_exit(code);
        run_on_ui([] { gtk_main_quit(); });
    }

    bool run_on_ui(std::function<void()> fn) override {
        if (ended_.load()) return false;
        // Always queued on the loop, also from the loop's own thread (as a
        // direct call would run it before the loop even runs).
        g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Task{std::move(fn)}, &drop_task);
        return true;
    }

    bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        std::lock_guard l(timers_mu_);
        if (ended_.load()) return false;
        const std::uint64_t key = ++timer_key_;
        timers_.emplace(key, std::move(fn));
        const auto ms = static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
        g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &GtkShell::on_timer, new TimerRef{this, key}, &drop_timer_ref);
        return true;
    }

    support::Result<void, std::string> set_tray_texts(std::string_view open_text, std::string_view quit_text) override {
        if (!tray_.ready()) return support::err(std::string("bandeja ainda não existe"));
        run_on_ui([this, o = std::string(open_text), q = std::string(quit_text)] { tray_.set_texts(o, q); });
        return {};
    }

    support::Result<void, std::string> set_tray_tooltip(std::string_view text) override {
        if (!tray_.ready()) return support::err(std::string("bandeja ainda não existe"));
        run_on_ui([this, t = std::string(text)] { tray_.set_tooltip(t); });
        return {};
    }

    MainWindowState main_window_state() override { return {true, visible_.load(), minimized_.load()}; }

    std::optional<unsigned long> main_window_process() override {
        return static_cast<unsigned long>(::getpid());
    }

    // ---- UI thread -------------------------------------------------------

    support::Result<void, std::string> create_tray(TraySpec tray) override {
        if (!have_icon_) return support::err(std::string("ícone padrão ausente no bundle"));
        return tray_.create(std::move(tray), config_.program_folder / "icons");
    }

    void show_main_window() override {
        if (page_finished_ && page_.connected && !page_.connected()) load_page();
        gtk_window_deiconify(window_);
        gtk_widget_show(GTK_WIDGET(window_));
        gtk_window_present(window_);
    }

    void hide_main_window() override { gtk_widget_hide(GTK_WIDGET(window_)); }

    void window_action(WindowAction action) override {
        switch (action) {
            case WindowAction::Minimize: gtk_window_iconify(window_); break;
            case WindowAction::ToggleMaximize:
                if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
                else gtk_window_maximize(window_);
                break;
            case WindowAction::Hide: hide_main_window(); break;
            case WindowAction::Drag: begin_drag(); break;
        }
    }

    void set_webview_suspended(bool suspend) override {
        // A hidden web view counts as a hidden page: it stops drawing and
        // animation frames, and its timers slow down to about once a second.
        if (suspend) gtk_widget_hide(GTK_WIDGET(view_));
        else gtk_widget_show(GTK_WIDGET(view_));
    }

    void open_page(PageSource page) override {
        page_ = std::move(page);
        origin_ = page_.origin;
        load_page();
    }

    int run() override {
        gtk_main();
        std::map<std::uint64_t, std::function<void()>> dropped;
        {
            std::lock_guard l(timers_mu_);
            ended_ = true;
            dropped = std::move(timers_);  // their sources never fire now
        }
        dropped.clear();
        stop_commit_watch();
        // The page ends before the page server, which stops once run()
        // returns: a web process left running would see its connection go,
        // fail the requests under way as a lost connection and try again
        // until the program is gone.
        webkit_web_view_terminate_web_process(view_);
        return exit_code();
    }

private:
    void begin_drag() {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
    }

    bool allowed(const char* uri) const {
        return uri && !origin_.empty() && std::string_view(uri).starts_with(origin_ + "/");
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     GtkShell* self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            if (!self->allowed(webkit_uri_request_get_uri(request))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;  // the default: go on
    }

    // A failed load of the page (the server cut or refused the connection)
    // is tried again after a pause, a few times; then a plain page says what
    // happened. Loads cancelled on purpose (a refused navigation) are left.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                   GtkShell* self) {
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
            !self->allowed(failing_uri))
            return FALSE;
        self->load_failed_ = true;
        self->stop_commit_watch();  // what follows is the retry's
        const auto step = self->load_retry_.failed(error && error->message ? error->message : "erro desconhecido");
        std::fprintf(stderr, "tessarwind: a página não carregou (%s)%s\n", error ? error->message : "?",
                     step.again ? "; tentando de novo" : "");
        if (step.again) {
            g_timeout_add(static_cast<guint>(step.pause.count()), &GtkShell::reload_page, self);
        } else {
            // Based on the origin alone: the failing address carries a launch code.
            const std::string base = self->origin_ + "/";
            webkit_web_view_load_alternate_html(self->view_, step.error_page.c_str(), base.c_str(), nullptr);
        }
        return TRUE;  // no built-in error page
    }

    void load_page() {
        page_finished_ = false;
        watch_commit();
        const std::string url = page_.address ? page_.address() : std::string();
        webkit_web_view_load_uri(view_, url.c_str());
    }

    void watch_commit() {
        stop_commit_watch();
        commit_watch_ = g_timeout_add_seconds(static_cast<guint>(commit_limit_.limit().count()), &GtkShell::on_commit_late,
                                              this);
    }

    void stop_commit_watch() {
        if (commit_watch_) g_source_remove(commit_watch_);
        commit_watch_ = 0;
    }

    static gboolean on_commit_late(gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        self->commit_watch_ = 0;
        const auto waited = self->commit_limit_.limit().count();
        self->commit_limit_.restarted();
        std::fprintf(stderr, "tessarwind: a página não começou a aparecer em %lld s; carregando de novo\n",
                     static_cast<long long>(waited));
        self->load_page();
        return G_SOURCE_REMOVE;
    }

    static gboolean reload_page(gpointer data) {
        static_cast<GtkShell*>(data)->load_page();
        return G_SOURCE_REMOVE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, GtkShell* self) {
        if (event == WEBKIT_LOAD_STARTED) {
            self->load_failed_ = false;
            self->page_finished_ = false;
        }
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->stop_commit_watch();
            self->commit_limit_.committed();
        }
        if (event == WEBKIT_LOAD_FINISHED) {
            self->page_finished_ = true;
            if (!self->load_failed_) self->load_retry_.loaded();
        }
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, GtkShell*) { return nullptr; }

    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, GtkShell*) {
        webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, GtkShell* self) {
        self->close_requested();
        return TRUE;  // never closed by the system
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, GtkShell* self) {
        self->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        return FALSE;
    }

    static gboolean on_timer(gpointer data) {
        const TimerRef* ref = static_cast<TimerRef*>(data);
        GtkShell* self = ref->shell;
        std::function<void()> fn;
        {
            std::lock_guard l(self->timers_mu_);
            const auto it = self->timers_.find(ref->key);
            if (it == self->timers_.end()) return G_SOURCE_REMOVE;
            fn = std::move(it->second);
            self->timers_.erase(it);
        }
        fn();
        return G_SOURCE_REMOVE;
    }

    static void on_map(GtkWidget*, GtkShell* self) { self->visible_ = true; }
    static void on_unmap(GtkWidget*, GtkShell* self) { self->visible_ = false; }

    WindowShellConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkTray tray_;
    PageSource page_;
    std::string origin_;
    bool page_finished_ = false;  // the last load of the page (or its error page) finished
    PageLoadRetry load_retry_;
    bool load_failed_ = false;  // the current load failed
    guint commit_watch_ = 0;    // the time limit of the current load's commit
    PageCommitWatch commit_limit_;
    bool have_icon_ = false;

    std::atomic<bool> ended_{false};
    // The closures of pending timers, by key; a source that fires takes its
    // own out (none once the loop has ended).
    std::mutex timers_mu_;
    std::map<std::uint64_t, std::function<void()>> timers_;
    std::uint64_t timer_key_ = 0;
    std::atomic<bool> visible_{false};
    std::atomic<bool> minimized_{false};
};

}  // namespace

support::Result<std::unique_ptr<WindowShell>, std::string> make_window_shell(const WindowShellConfig& config) {
    if (!gtk_init_check(nullptr, nullptr)) return support::err(std::string("não foi possível abrir a tela (DISPLAY)"));
    auto shell = std::make_unique<GtkShell>(config);
    if (auto r = shell->build(); !r) return support::err(std::move(r.error()));
    return std::unique_ptr<WindowShell>(std::move(shell));
}

bool run_on_big_stack(const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    struct Call {
        const std::function<void()>* fn;
    } call{&fn};
    pthread_t t;
    const int rc = pthread_create(
        &t, &attr,
        [](void* p) -> void* {
            (*static_cast<Call*>(p)->fn)();
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    pthread_join(t, nullptr);
    return true;
}

}  // namespace tessarwind
