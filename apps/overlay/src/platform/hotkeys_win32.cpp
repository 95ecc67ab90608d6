// The hotkey thread on Windows: shortcuts registered without a window
// belong to the registering thread's message queue; WM_HOTKEY reports a
// press, the thread message 0x8001 asks for a new registration round.
#include "platform/hotkeys_win32.hpp"

#include <thread>

#include "platform/gui_runner.hpp"
#include "platform/hotkey_rules.hpp"

namespace overlay {

namespace {

class ThreadMessageWaker final : public HotkeyWaker {
public:
    explicit ThreadMessageWaker(DWORD id) : id_(id) {}
    void post_reregister() override { PostThreadMessageW(id_, kReregisterMessage, 0, 0); }
    DWORD id() const { return id_; }

private:
    DWORD id_;
};

class Win32Registrar final : public HotkeyRegistrar {
public:
    void unregister_all() override {
        for (int id = 1; id <= 7; ++id) UnregisterHotKey(nullptr, id);
    }
    bool register_hotkey(HotkeyAction action, HotkeyChord chord) override {
        return RegisterHotKey(nullptr, hotkey_id(action), chord.mods | kModNoRepeat, chord.vk) != 0;
    }
};

void hotkey_thread(support::Sender<DWORD> id_tx, HotkeyThreadArgs args) {
    MSG msg;
    // The queue exists before anyone can post to the thread.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    (void)id_tx.try_send(GetCurrentThreadId());
    id_tx.reset();

    Win32Registrar registrar;
    register_and_report(default_hotkey_entries(), registrar, args.sender);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_HOTKEY) {
            const WPARAM id = msg.wParam;
            if (id < 1 || id > 7) continue;
            if (args.sender.try_send(HotkeyMsg{static_cast<HotkeyAction>(id - 1)}) != support::SendResult::Sent) return;
            args.repaint->request_now();
        } else if (msg.message == kReregisterMessage) {
            if (auto list = args.pending->take()) {
                register_and_report(*list, registrar, args.sender);
                args.repaint->request_now();
            }
        }
    }
}

}  // namespace

namespace win32 {

DWORD hotkey_thread_id(const HotkeyWaker& waker) {
    const auto* w = dynamic_cast<const ThreadMessageWaker*>(&waker);
    return w ? w->id() : 0;
}

}  // namespace win32

HotkeyStarter platform_hotkey_starter() {
    return [](HotkeyThreadArgs args) -> std::unique_ptr<HotkeyWaker> {
        auto [tx, rx] = support::bounded_channel<DWORD>(1);
        std::thread(hotkey_thread, std::move(tx), std::move(args)).detach();
        const auto id = rx.recv();
        if (!id) return nullptr;
        return std::make_unique<ThreadMessageWaker>(*id);
    };
}

}  // namespace overlay
