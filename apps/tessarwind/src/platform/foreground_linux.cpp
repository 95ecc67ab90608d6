// The window in front on X11, through an XCB connection of the watcher's
// own: the root window's _NET_ACTIVE_WINDOW, that window's _NET_WM_PID and
// its _NET_WM_NAME (else WM_NAME). Without an X server (or a window manager
// that names the active window) there is no window in front.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/foreground.hpp"
#include "platform/system_services.hpp"
#include "support/atomic_file.hpp"
#include "support/game_process.hpp"
#include "support/utf8.hpp"

namespace tessarwind {

namespace {

// Titles are read up to this many bytes (the Windows side reads 127 UTF-16 units).
constexpr std::uint32_t kTitleBytes = 512;

// Keeps one lazily opened XCB connection and the atoms interned on it, all guarded by mu_ so
// concurrent foreground() calls share them. After an error the connection is dropped and reopened
// on the next call.
class XcbForeground final : public ForegroundQuery {
public:
    ~XcbForeground() override {
        if (conn_) xcb_disconnect(conn_);
    }

    std::optional<ForegroundWindow> foreground() override {
        std::lock_guard l(mu_);
        if (!connect()) return std::nullopt;
        const xcb_window_t active = window_property(root_, net_active_window_);
        // The connection is checked after the first request. A broken one is closed so that the
        // next call reconnects instead of reusing it.
        if (xcb_connection_has_error(conn_)) {
            drop();
            return std::nullopt;
        }
        if (active == XCB_WINDOW_NONE) return std::nullopt;
        ForegroundWindow w;
        // A missing or malformed _NET_WM_PID gives 0, which skips the process-name lookup below.
        w.pid = cardinal_property(active, net_wm_pid_);
        auto title = text_property(active, net_wm_name_, utf8_string_);
        // Falls back to WM_NAME of any type when _NET_WM_NAME is absent or not 8-bit.
        if (!title) title = text_property(active, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        w.title = title ? support::utf8_repair(*title) : std::string();
        if (w.pid != 0) w.game_process = support::is_game_exe_name(process_name(w.pid));
        return w;
    }

private:
    bool connect() {
        if (conn_) return true;
        // Without DISPLAY no connection is attempted.
        if (!std::getenv("DISPLAY")) return false;
        int screen_no = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Advances to the screen number xcb_connect reported; for example, screen 1 skips one
        // entry. If the setup lists fewer screens, it.rem reaches 0 and connect fails.
        for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return false;
        }
        conn_ = c;
        root_ = it.data->root;
        // Atoms are interned once per connection. A failed intern leaves XCB_ATOM_NONE, which
        // property() turns into no reply.
        net_active_window_ = atom("_NET_ACTIVE_WINDOW");
        net_wm_pid_ = atom("_NET_WM_PID");
        net_wm_name_ = atom("_NET_WM_NAME");
        utf8_string_ = atom("UTF8_STRING");
        return true;
    }

    void drop() {
        xcb_disconnect(conn_);
        conn_ = nullptr;
    }

    // Blocks for the reply. XCB allocates the reply and it is released with free, which also
    // accepts null.
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::string_view(name).size()), name);
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookie, nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // longs counts 32-bit units. The caller frees the reply, which is null when the atom is
    // unknown or the request fails.
    xcb_get_property_reply_t* property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, std::uint32_t longs) {
        if (prop == XCB_ATOM_NONE) return nullptr;
        auto cookie = xcb_get_property(conn_, 0, w, prop, type, 0, longs);
        return xcb_get_property_reply(conn_, cookie, nullptr);
    }

    std::uint32_t window_property(xcb_window_t w, xcb_atom_t prop) {
        xcb_get_property_reply_t* r = property(w, prop, XCB_ATOM_WINDOW, 1);
        std::uint32_t v = XCB_WINDOW_NONE;
        // Only a 32-bit value with at least 4 bytes is read; anything else leaves XCB_WINDOW_NONE.
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            v = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return v;
    }

    unsigned long cardinal_property(xcb_window_t w, xcb_atom_t prop) {
        xcb_get_property_reply_t* r = property(w, prop, XCB_ATOM_CARDINAL, 1);
        unsigned long v = 0;
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            v = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return v;
    }

    std::optional<std::string> text_property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        // kTitleBytes / 4 = 128 units, so at most 512 bytes of a title are fetched and longer
        // titles are cut.
        xcb_get_property_reply_t* r = property(w, prop, type, kTitleBytes / 4);
        std::optional<std::string> out;
        // Only 8-bit data is accepted; a type of NONE means the window lacks the property.
        if (r && r->format == 8 && r->type != XCB_ATOM_NONE) {
            const int n = xcb_get_property_value_length(r);
            const char* p = static_cast<const char*>(xcb_get_property_value(r));
            if (r->type == XCB_ATOM_STRING) {
                // Latin-1, as WM_NAME is written.
                std::string s;
                // Each Latin-1 byte is the code point of the same value, re-encoded as UTF-8.
                for (int i = 0; i < n; ++i) support::utf8_append(s, static_cast<unsigned char>(p[i]));
                out = std::move(s);
            } else {
                // Other types, such as UTF8_STRING, are copied as they are; foreground() repairs
                // invalid UTF-8 afterwards.
                out = std::string(p, static_cast<std::size_t>(n));
            }
        }
        std::free(r);
        return out;
    }

    static std::string process_name(unsigned long pid) {
        // comm holds the name followed by a newline, read up to 4096 bytes. An unreadable file,
        // such as for a process that has ended, gives an empty name.
        auto text = support::read_file("/proc/" + std::to_string(pid) + "/comm", 4096);
        if (!text) return {};
        std::string name = std::move(*text);
        // min turns npos into size() when there is no newline, so nothing is erased.
        name.erase(std::min(name.find('\n'), name.size()));
        return name;
    }

    std::mutex mu_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t net_active_window_ = XCB_ATOM_NONE;
    xcb_atom_t net_wm_pid_ = XCB_ATOM_NONE;
    xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_string_ = XCB_ATOM_NONE;
};

}  // namespace

std::shared_ptr<ForegroundQuery> system_foreground_query() { return std::make_shared<XcbForeground>(); }

}  // namespace tessarwind
