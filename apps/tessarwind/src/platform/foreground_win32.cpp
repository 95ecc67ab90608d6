// The window in front on Windows: the foreground window, its process, its
// title (at most 127 UTF-16 units) and its class name (at most 63).
#include <windows.h>

#include "core/foreground.hpp"
#include "platform/system_services.hpp"
#include "support/utf8.hpp"

namespace tessarwind {

namespace {

std::string text_of(const wchar_t* buf, int n) {
    if (n <= 0) return {};
    return support::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n)));
}

class ForegroundWindowQuery final : public ForegroundQuery {
public:
    std::optional<ForegroundWindow> foreground() override {
        HWND w = GetForegroundWindow();
        if (!w) return std::nullopt;
        ForegroundWindow f;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        f.pid = pid;
        wchar_t title[128];
        f.title = text_of(title, GetWindowTextW(w, title, 128));
        wchar_t cls[64];
        f.class_name = text_of(cls, GetClassNameW(w, cls, 64));
        return f;
    }
};

}  // namespace

std::shared_ptr<ForegroundQuery> system_foreground_query() { return std::make_shared<ForegroundWindowQuery>(); }

}  // namespace tessarwind
