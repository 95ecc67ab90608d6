// What the frame loop and the hotkey thread share. The hotkey thread belongs
// to the platform layer (it registers the shortcuts with the system and turns
// each press into a HotkeyMsg); the frame loop starts it through a
// HotkeyStarter and asks it to register a new list through a HotkeyWaker.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/evento.hpp"
#include "core/repaint.hpp"
#include "support/channel.hpp"

namespace overlay {

// The seven shortcut actions; the system hotkey id of an action is its number + 1.
enum class HotkeyAction : std::uint8_t {
    Travar = 0,
    Marcador = 1,
    Zerar = 2,
    Personagens = 3,
    Filtro = 4,
    Mascotes = 5,
    Dps = 6,
};

inline constexpr std::size_t kHotkeyActions = 7;

// The text each action has until the desktop application sends others.
std::string_view default_hotkey_text(HotkeyAction a);

// One shortcut to register.
struct HotkeyEntry {
    HotkeyAction action = HotkeyAction::Travar;
    std::string text;
    bool operator==(const HotkeyEntry&) const = default;
};

// The seven entries with their default texts, in action order.
std::vector<HotkeyEntry> default_hotkey_entries();

// The hotkey channel's message: a fired shortcut, or an event to pass on
// (only Evento::AtalhoIndisponivel).
struct HotkeyMsg {
    std::variant<HotkeyAction, Evento> value;
};

// Where the frame loop leaves a new list for the hotkey thread; a list put
// there before the previous one was taken replaces it.
struct PendingHotkeys {
    std::mutex mu;
    std::optional<std::vector<HotkeyEntry>> list;

    void put(std::vector<HotkeyEntry> l) {
        std::lock_guard lock(mu);
        list = std::move(l);
    }
    std::optional<std::vector<HotkeyEntry>> take() {
        std::lock_guard lock(mu);
        auto l = std::move(list);
        list.reset();
        return l;
    }
};

// The frame loop's handle on the running hotkey thread: after storing a list
// in PendingHotkeys it calls post_reregister() (on Windows PostThreadMessageW
// with the thread's id and 0x8001; on Linux a wake of the thread's poll).
// Without a hotkey thread the app holds no waker (the thread id 0): the call
// is then skipped and the old shortcuts stay.
class HotkeyWaker {
public:
    virtual ~HotkeyWaker() = default;
    virtual void post_reregister() = 0;
};

// What the hotkey thread receives when it is started.
struct HotkeyThreadArgs {
    support::Sender<HotkeyMsg> sender;            // the hotkey channel (unbounded)
    std::shared_ptr<PendingHotkeys> pending;
    std::shared_ptr<RepaintScheduler> repaint;    // request_now() after each send
};

// Starts the hotkey thread and blocks until the thread hands back its waker
// (its message queue exists by then); nullptr when the thread ended before
// that (no X display, for instance). The thread registers the defaults itself.
using HotkeyStarter = std::function<std::unique_ptr<HotkeyWaker>(HotkeyThreadArgs args)>;

}  // namespace overlay
