/*
 * Implements UpdateHost by forwarding each call to the shared application handle: its settings,
 * tray items, shell, collector, overlay and capture flag.
 */
#include "update/app_host.hpp"

#include <cstdio>

#include "core/overlay_child.hpp"

namespace update {

std::uint8_t AppUpdateHost::language() {
    auto s = app_->settings.lock();
    // With no language chosen, 255 is answered; update_tooltip treats it as the default language.
    return s->language ? *s->language : 255;
}

std::optional<std::string> AppUpdateHost::set_tray_tooltip(const std::string& text) {
    // With no tray items there is no tray, so the tooltip is skipped without an error.
    if (!app_->tray_items.lock()->has_value()) return std::nullopt;
    auto set = app_->shell().set_tray_tooltip(text);
    if (!set) return set.error();
    return std::nullopt;
}

void AppUpdateHost::stop_overlay() { tessarwind::stop_overlay(*app_); }

bool AppUpdateHost::collector_running() { return app_->collector().running(); }

std::optional<std::string> AppUpdateHost::request_collector_stop() {
    auto sent = app_->collector().request_stop();
    if (!sent) return sent.error();
    return std::nullopt;
}

void AppUpdateHost::clear_capture_requested() { app_->capture_requested.store(false); }

void AppUpdateHost::request_exit(int code) { app_->shell().exit(code); }

void AppUpdateHost::print_error(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace update
