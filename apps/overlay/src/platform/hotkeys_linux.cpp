// The hotkey thread on Linux: key grabs on the root window through an X
// connection of the thread's own. Each shortcut is grabbed with every
// combination of CapsLock and NumLock (a grab matches the modifier state
// exactly, so without them NumLock on would silence every shortcut). The
// thread sleeps in poll() on the X connection and on an eventfd, its waker:
// the frame loop writes to it after leaving a new shortcut list.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a struct member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "core/console_io.hpp"
#include "platform/gui_runner.hpp"
#include "platform/hotkey_rules.hpp"
#include "platform/x11_keys.hpp"

namespace overlay {

namespace {

class EventfdWaker final : public HotkeyWaker {
public:
    explicit EventfdWaker(int fd) : fd_(fd) {}
    void post_reregister() override {
        const std::uint64_t one = 1;
        (void)!::write(fd_, &one, sizeof one);
    }

private:
    int fd_;  // the thread's; lives as long as the process
};

struct Grab {
    HotkeyAction action;
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t mask;  // without CapsLock and NumLock
};

class X11Registrar final : public HotkeyRegistrar {
public:
    X11Registrar(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root), syms_(xcb_key_symbols_alloc(c)) {
        read_modifiers();
    }
    ~X11Registrar() override { xcb_key_symbols_free(syms_); }

    void unregister_all() override {
        for (const Grab& g : grabs_) ungrab(g.keycodes, g.mask);
        grabs_.clear();
        xcb_flush(c_);
    }

    bool register_hotkey(HotkeyAction action, HotkeyChord chord) override {
        const xcb_keysym_t sym = keysym_of_virtual_key(chord.vk);
        std::vector<xcb_keycode_t> codes;
        if (sym != 0) {
            if (xcb_keycode_t* list = xcb_key_symbols_get_keycode(syms_, sym)) {
                for (xcb_keycode_t* k = list; *k != XCB_NO_SYMBOL; ++k) codes.push_back(*k);
                std::free(list);
            }
        }
        // A key this keyboard map lacks cannot be pressed: taken as in use.
        if (codes.empty()) return false;
        const std::uint16_t mask = x11_mask(chord.mods, mods_);
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t k : codes) {
            for (std::uint16_t m : grab_masks(mask, mods_)) {
                cookies.push_back(xcb_grab_key_checked(c_, 1, root_, m, k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        bool ok = true;
        for (xcb_void_cookie_t ck : cookies) {
            if (xcb_generic_error_t* e = xcb_request_check(c_, ck)) {
                ok = false;  // BadAccess: another client holds the combination
                std::free(e);
            }
        }
        if (!ok) {
            ungrab(codes, mask);  // the combinations that did succeed
            xcb_flush(c_);
            return false;
        }
        grabs_.push_back({action, std::move(codes), mask});
        return true;
    }

    // The action of a key press, if it is one of ours.
    std::optional<HotkeyAction> match(xcb_keycode_t code, std::uint16_t state) const {
        const std::uint16_t s = shortcut_state(state, mods_);
        for (const Grab& g : grabs_) {
            if (g.mask != s) continue;
            for (xcb_keycode_t k : g.keycodes) {
                if (k == code) return g.action;
            }
        }
        return std::nullopt;
    }

    void mapping_changed(xcb_mapping_notify_event_t* e) {
        xcb_refresh_keyboard_mapping(syms_, e);
        read_modifiers();
    }

private:
    void ungrab(const std::vector<xcb_keycode_t>& codes, std::uint16_t mask) {
        for (xcb_keycode_t k : codes) {
            for (std::uint16_t m : grab_masks(mask, mods_)) xcb_ungrab_key(c_, k, root_, m);
        }
    }

    void read_modifiers() {
        std::array<std::vector<std::uint32_t>, 8> rows;
        xcb_get_modifier_mapping_reply_t* r = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
        if (r) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
            const int per = r->keycodes_per_modifier;
            for (int row = 0; row < 8; ++row) {
                for (int i = 0; i < per; ++i) {
                    const xcb_keycode_t k = codes[row * per + i];
                    if (k == 0) continue;
                    for (int col = 0; col < 4; ++col) {
                        if (const xcb_keysym_t s = xcb_key_symbols_get_keysym(syms_, k, col)) rows[row].push_back(s);
                    }
                }
            }
            std::free(r);
        }
        mods_ = read_modifier_map(rows);
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_key_symbols_t* syms_;
    X11Modifiers mods_;
    std::vector<Grab> grabs_;
};

// Holding a shortcut down fires it once: the server is asked to send no
// release between repeated presses, and a press of a key still held is a
// repeat.
void ask_detectable_auto_repeat(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!ext || !ext->present) return;
    std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                          nullptr));
    std::free(xcb_xkb_per_client_flags_reply(
        c,
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
}

void hotkey_thread(support::Sender<int> waker_tx, HotkeyThreadArgs args) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        write_error_line("overlay: atalhos globais indisponíveis: sem conexão com o servidor X");
        xcb_disconnect(c);
        return;  // no waker: the frame loop goes on without shortcuts
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        write_error_line("overlay: atalhos globais indisponíveis: eventfd falhou");
        xcb_disconnect(c);
        return;
    }
    ask_detectable_auto_repeat(c);
    (void)waker_tx.try_send(wake_fd);
    waker_tx.reset();

    X11Registrar registrar(c, root);
    register_and_report(default_hotkey_entries(), registrar, args.sender);
    xcb_flush(c);

    std::set<xcb_keycode_t> held;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const std::uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) {
                const auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
                const bool repeat = held.count(k->detail) != 0;
                const auto action = repeat ? std::nullopt : registrar.match(k->detail, k->state);
                if (action) {
                    held.insert(k->detail);
                    if (args.sender.try_send(HotkeyMsg{*action}) != support::SendResult::Sent) {
                        std::free(ev);
                        return;  // the frame loop is gone
                    }
                    args.repaint->request_now();
                }
            } else if (type == XCB_KEY_RELEASE) {
                held.erase(reinterpret_cast<xcb_key_release_event_t*>(ev)->detail);
            } else if (type == XCB_MAPPING_NOTIFY) {
                registrar.mapping_changed(reinterpret_cast<xcb_mapping_notify_event_t*>(ev));
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c)) return;  // the X server went away

        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) continue;  // EINTR
        if (fds[1].revents & POLLIN) {
            std::uint64_t n = 0;
            while (::read(wake_fd, &n, sizeof n) > 0) {
            }
            if (auto list = args.pending->take()) {
                register_and_report(*list, registrar, args.sender);
                xcb_flush(c);
                held.clear();
                args.repaint->request_now();
            }
        }
    }
}

}  // namespace

HotkeyStarter platform_hotkey_starter() {
    return [](HotkeyThreadArgs args) -> std::unique_ptr<HotkeyWaker> {
        auto [tx, rx] = support::bounded_channel<int>(1);
        std::thread(hotkey_thread, std::move(tx), std::move(args)).detach();
        const auto fd = rx.recv();  // nothing when the thread ended first
        if (!fd) return nullptr;
        return std::make_unique<EventfdWaker>(*fd);
    };
}

}  // namespace overlay
