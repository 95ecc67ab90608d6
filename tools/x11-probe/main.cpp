// x11-probe: acts on the X server as a window manager and a user would, for
// the desktop application's screen tests (Xvfb has no window manager).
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
// Titles are compared with _NET_WM_NAME, else WM_NAME. Window ids are hex.
#include <unistd.h>
#include <xcb/xcb.h>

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
    xcb_flush(conn);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("uso: x11-probe window|activate|close|find ARG");
    int screen_no = 0;
    conn = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(conn)) fail("no X server");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    screen = it.data;
    const std::string cmd = argv[1], arg = argv[2];
    int rc = 2;
    if (cmd == "window") rc = make_window(arg);
    else if (cmd == "activate") rc = activate(arg);
    else if (cmd == "close") rc = close_titled(arg);
    else if (cmd == "find") rc = find_titled(arg);
    else fail("unknown command " + cmd);
    xcb_disconnect(conn);
    return rc;
}
