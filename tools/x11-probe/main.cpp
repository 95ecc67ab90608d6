// x11-probe: acts on the X server as a window manager and a user would, and
// looks at it, for the screen tests of the desktop application and the
// overlay (Xvfb has no window manager).
//
//   x11-probe window TITLE    maps a window titled TITLE (with _NET_WM_PID),
//                             prints its id, and keeps it until its standard
//                             input ends
//   x11-probe activate ID     makes window ID the active one (_NET_ACTIVE_WINDOW
//                             on the root window, as a window manager sets it)
//   x11-probe close TITLE     sends WM_DELETE_WINDOW to every top-level window
//                             titled TITLE; exit 1 when there is none
//   x11-probe find TITLE      prints "ID X Y WIDTH HEIGHT viewable|hidden" for
//                             every top-level window titled TITLE
//   x11-probe shot FILE [X Y W H]  the screen (as the compositor shows it) as PNG
//   x11-probe target X Y W H  a plain white window below all others that prints
//                             "pronto ID", then "clique X Y" for every button
//                             press, until its standard input ends
//   x11-probe input-rects ID  the rectangles of a window's input region, one
//                             "X Y W H" line each (none: clicks pass through)
//   x11-probe compositor      exit 0 when a compositing manager runs
//   x11-probe grab COMBO      whether another client holds a key grab on COMBO
//                             (ctrl+shift+o, alt+f5): prints "livre" (exit 0)
//                             or "em uso" (exit 1)
// Titles are compared with _NET_WM_NAME, else WM_NAME. Window ids are hex,
// except for input-rects, which takes any C notation (0x… or decimal).
#include <poll.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

xcb_connection_t* conn = nullptr;
xcb_screen_t* screen = nullptr;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "x11-probe: %s\n", why.c_str());
    std::exit(2);
}

xcb_atom_t atom(const char* name) {
    auto r = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr);
    if (!r) fail(std::string("atom ") + name);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

std::string text_property(xcb_window_t w, xcb_atom_t prop) {
    auto r = xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, prop, XCB_ATOM_ANY, 0, 1024), nullptr);
    std::string s;
    if (r && r->format == 8) s.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return s;
}

std::string title_of(xcb_window_t w) {
    std::string t = text_property(w, atom("_NET_WM_NAME"));
    return t.empty() ? text_property(w, XCB_ATOM_WM_NAME) : t;
}

std::vector<xcb_window_t> top_level_titled(const std::string& title) {
    std::vector<xcb_window_t> out;
    auto tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr);
    if (!tree) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        if (title_of(kids[i]) == title) out.push_back(kids[i]);
    std::free(tree);
    return out;
}

int make_window(const std::string& title) {
    const xcb_window_t w = xcb_generate_id(conn);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, 40, 40, 320, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.size(),
                        title.data());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(), title.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(conn, w);
    // The window and its properties exist before anyone learns its id.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    std::printf("%x\n", w);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int activate(const std::string& id) {
    const xcb_window_t w = static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 16));
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
    xcb_flush(conn);
    return 0;
}

int close_titled(const std::string& title) {
    const auto windows = top_level_titled(title);
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t del = atom("WM_DELETE_WINDOW");
    for (xcb_window_t w : windows) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = protocols;
        ev.data.data32[0] = del;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(conn);
    return windows.empty() ? 1 : 0;
}

int find_titled(const std::string& title) {
    for (xcb_window_t w : top_level_titled(title)) {
        auto g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        auto a = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        if (g && a)
            std::printf("%x %d %d %u %u %s\n", w, g->x, g->y, g->width, g->height,
                        a->map_state == XCB_MAP_STATE_VIEWABLE ? "viewable" : "hidden");
        std::free(g);
        std::free(a);
    }
    return 0;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// RGB rows to a PNG file (filter 0 on every row).
bool write_png(const char* path, int w, int h, const std::vector<unsigned char>& rgb) {
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<std::size_t>(h) * (w * 3 + 1));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y) * w * 3,
                   rgb.begin() + static_cast<std::ptrdiff_t>(y + 1) * w * 3);
    }
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
    z.resize(zlen);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(w));
    put32(ihdr, static_cast<std::uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

int shot(const char* path, int x, int y, int w, int h) {
    xcb_connection_t* c = conn;
    xcb_screen_t* s = screen;
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                         ~0u),
        nullptr);
    if (!img) {
        std::fprintf(stderr, "x11-probe: GetImage failed\n");
        return 1;
    }
    const unsigned char* d = xcb_get_image_data(img);
    const int len = xcb_get_image_data_length(img);
    if (len < w * h * 4) {
        std::fprintf(stderr, "x11-probe: unexpected image format (%d bytes for %dx%d)\n", len, w, h);
        std::free(img);
        return 1;
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int i = 0; i < w * h; ++i) {  // 32 bits per pixel, B G R X in memory
        rgb[i * 3 + 0] = d[i * 4 + 2];
        rgb[i * 3 + 1] = d[i * 4 + 1];
        rgb[i * 3 + 2] = d[i * 4 + 0];
    }
    std::free(img);
    if (!write_png(path, w, h, rgb)) {
        std::fprintf(stderr, "x11-probe: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int target(int x, int y, int w, int h) {
    xcb_connection_t* c = conn;
    xcb_screen_t* s = screen;
    const xcb_window_t win = xcb_generate_id(c);
    const std::uint32_t values[] = {s->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const char title[] = "jogo";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_map_window(c, win);
    // Below everything else: the overlay's windows stay above it.
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, win, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // mapped before "pronto"
    std::printf("pronto %u\n", win);
    std::fflush(stdout);
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                const auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
                std::printf("clique %d %d\n", b->event_x, b->event_y);
                std::fflush(stdout);
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c)) return 1;
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            if (read(0, buf, sizeof buf) <= 0) return 0;
        }
    }
}

int input_rects(const char* window) {
    xcb_connection_t* c = conn;
    char* end = nullptr;
    const unsigned long w = std::strtoul(window, &end, 0);
    if (!end || *end) fail(std::string("bad window id ") + window);
    xcb_shape_get_rectangles_reply_t* r = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(w), XCB_SHAPE_SK_INPUT), nullptr);
    if (!r) {
        std::fprintf(stderr, "x11-probe: no window %s\n", window);
        return 1;
    }
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r); ++i) {
        std::printf("%d %d %u %u\n", rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    std::free(r);
    return 0;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen>.
int compositor(int screen_no) {
    xcb_connection_t* c = conn;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen_no);
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!a) return 1;
    xcb_get_selection_owner_reply_t* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr);
    const bool owned = o && o->owner != XCB_NONE;
    std::free(o);
    std::free(a);
    return owned ? 0 : 1;
}

// Tries the grab a shortcut needs (exactly these modifiers) on the root window.
int grab(const std::string& combo) {
    xcb_connection_t* c = conn;
    xcb_screen_t* s = screen;
    std::uint16_t mods = 0;
    std::string key;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = combo.find('+', start);
        std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        for (char& ch : part) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (part == "ctrl") mods |= XCB_MOD_MASK_CONTROL;
        else if (part == "shift") mods |= XCB_MOD_MASK_SHIFT;
        else if (part == "alt") mods |= XCB_MOD_MASK_1;
        else if (part == "super") mods |= XCB_MOD_MASK_4;
        else key = part;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    xcb_keysym_t sym = 0;
    if (key.size() == 1) sym = static_cast<unsigned char>(key[0]);
    else if (key.size() >= 2 && key[0] == 'f') sym = 0xffbe + static_cast<xcb_keysym_t>(std::atoi(key.c_str() + 1)) - 1;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = sym ? xcb_key_symbols_get_keycode(syms, sym) : nullptr;
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(syms);
    if (code == 0) {
        std::fprintf(stderr, "x11-probe: no key for %s\n", combo.c_str());
        return 2;
    }
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, s->root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (e) {
        std::free(e);
        std::printf("em uso\n");
        return 1;
    }
    xcb_ungrab_key(c, code, s->root, mods);
    xcb_flush(c);
    std::printf("livre\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("uso: x11-probe window|activate|close|find|input-rects|grab ARG | shot FILE [X Y W H] | target X Y W H | compositor");
    int screen_no = 0;
    conn = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(conn)) fail("no X server");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    screen = it.data;
    const std::string cmd = argv[1], arg = argc > 2 ? argv[2] : "";
    int rc = 2;
    if (cmd == "shot" && (argc == 3 || argc == 7)) {
        const bool part = argc == 7;
        rc = shot(argv[2], part ? std::atoi(argv[3]) : 0, part ? std::atoi(argv[4]) : 0,
                  part ? std::atoi(argv[5]) : screen->width_in_pixels, part ? std::atoi(argv[6]) : screen->height_in_pixels);
    } else if (cmd == "target" && argc == 6) {
        rc = target(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    } else if (cmd == "compositor" && argc == 2) {
        rc = compositor(screen_no);
    } else if (argc != 3) {
        fail("wrong arguments for " + cmd);
    } else if (cmd == "input-rects") rc = input_rects(argv[2]);
    else if (cmd == "grab") rc = grab(arg);
    else if (cmd == "window") rc = make_window(arg);
    else if (cmd == "activate") rc = activate(arg);
    else if (cmd == "close") rc = close_titled(arg);
    else if (cmd == "find") rc = find_titled(arg);
    else fail("unknown command " + cmd);
    // A round trip before hanging up, so that the server has carried out every
    // request: Xvfb drops a client as soon as it sees the hang-up, with the
    // requests it has not read yet (an "activate" right before the exit was
    // lost about one time in five).
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    xcb_disconnect(conn);
    return rc;
}
