#include "shell/tray_win32.hpp"

#include <windowsx.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "support/wide_text.hpp"
#include "support_os/system_library_win32.hpp"

namespace tessarwind {

HICON load_small_icon(HWND window) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    using LoadIconMetricFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, HICON*);
    LoadIconMetricFn load_metric = nullptr;
    std::uint32_t error = 0;
    HICON icon = nullptr;
    if (support::load_system_function(L"comctl32.dll", "LoadIconMetric", load_metric, error) &&
        load_metric(inst, MAKEINTRESOURCEW(1), 0 /* LIM_SMALL */, &icon) == S_OK && icon)
        return icon;
    int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    if (window) {
        if (const UINT dpi = GetDpiForWindow(window)) {
            cx = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
            cy = GetSystemMetricsForDpi(SM_CYSMICON, dpi);
        }
    }
    return static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
}

Win32Tray::~Win32Tray() {
    if (icon_ && icon_ != shared_icon_) DestroyIcon(icon_);
}

void Win32Tray::attach(HWND window, UINT message, HICON icon, Post post) {
    window_ = window;
    message_ = message;
    icon_ = shared_icon_ = icon;
    post_ = std::move(post);
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
}

bool Win32Tray::ready() const {
    std::lock_guard l(mu_);
    return ready_;
}

support::Result<void, std::string> Win32Tray::set_texts(std::string_view open_text, std::string_view quit_text) {
    std::lock_guard l(mu_);
    if (!ready_) return support::err(std::string("bandeja ainda não existe"));
    if (tray_.items.size() >= 2) {
        tray_.items[0].text = std::string(open_text);
        tray_.items[1].text = std::string(quit_text);
    }
    return {};
}

support::Result<void, std::string> Win32Tray::set_tooltip(std::string_view text) {
    std::wstring tip = support::widen(text);
    {
        std::lock_guard l(mu_);
        if (!ready_) return support::err(std::string("bandeja ainda não existe"));
        tray_.tooltip = std::string(text);  // an icon added again (Explorer restarted) keeps it
    }
    post_([this, tip] {
        NOTIFYICONDATAW nid = icon_data();
        // With version 4 the standard tooltip shows only when asked for.
        nid.uFlags = NIF_TIP | NIF_SHOWTIP;
        wcsncpy_s(nid.szTip, tip.c_str(), _TRUNCATE);
        Shell_NotifyIconW(NIM_MODIFY, &nid);
    });
    return {};
}

support::Result<void, std::string> Win32Tray::create(TraySpec tray) {
    if (!icon_) return support::err(std::string("ícone padrão ausente no bundle"));
    {
        std::lock_guard l(mu_);
        tray_ = std::move(tray);
    }
    // A notification area that is not there yet (a start with Windows
    // before Explorer's taskbar) gets the icon when it announces itself
    // ("TaskbarCreated").
    if (!add_icon())
        std::fprintf(stderr, "tessarwind: bandeja: a área de notificação não está disponível; o ícone virá com ela\n");
    std::lock_guard l(mu_);
    ready_ = true;
    return {};
}

void Win32Tray::remove() {
    if (!ready()) return;
    NOTIFYICONDATAW nid = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &nid);
}

NOTIFYICONDATAW Win32Tray::icon_data() const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window_;
    nid.uID = 1;
    return nid;
}

bool Win32Tray::add_icon() {
    NOTIFYICONDATAW nid = icon_data();
    nid.uFlags = NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_MESSAGE;
    nid.uCallbackMessage = message_;
    nid.hIcon = icon_;
    std::wstring tip;
    {
        std::lock_guard l(mu_);
        tip = support::widen(tray_.tooltip);
    }
    wcsncpy_s(nid.szTip, tip.c_str(), _TRUNCATE);
    // After a change of scale Explorer announces itself again while our
    // icon is still there: the add fails, and the icon is changed instead.
    if (!Shell_NotifyIconW(NIM_ADD, &nid) && !Shell_NotifyIconW(NIM_MODIFY, &nid)) return false;
    nid.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &nid);
    return true;
}

bool Win32Tray::on_taskbar_message(UINT msg) {
    if (msg != taskbar_created_ || taskbar_created_ == 0) return false;
    if (ready()) icon_again();  // Explorer restarted, or a new scale
    return true;
}

// The icon at the size of the scale now, added again or changed.
void Win32Tray::icon_again() {
    if (HICON fresh = load_small_icon(window_)) {
        if (icon_ && icon_ != shared_icon_) DestroyIcon(icon_);
        icon_ = fresh;
    }
    add_icon();
}

// Version 4 reports a click as the mouse messages and then NIN_SELECT
// (NIN_KEYSELECT from the keyboard), and the menu request as WM_CONTEXTMENU
// after the right button's messages: one action each.
void Win32Tray::on_message(WPARAM anchor, LPARAM lp) {
    switch (LOWORD(lp)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
            if (tray_.on_left_click) tray_.on_left_click();
            break;
        case WM_CONTEXTMENU: show_menu(GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)); break;
        default: break;
    }
}

void Win32Tray::show_menu(int x, int y) {
    std::vector<TraySpec::Item> items;
    {
        std::lock_guard l(mu_);
        items = tray_.items;
    }
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < items.size(); ++i)
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), support::widen(items[i].text).c_str());
    SetForegroundWindow(window_);  // so that the menu closes when the user clicks elsewhere
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, window_, nullptr));
    // Switches to our window's task, so that the next menu opens and closes as it should.
    PostMessageW(window_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen >= 1 && chosen <= items.size() && tray_.on_menu) tray_.on_menu(items[chosen - 1].id);
}

}  // namespace tessarwind
