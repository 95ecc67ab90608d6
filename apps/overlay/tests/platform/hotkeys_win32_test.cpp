// The Windows hotkey thread for real: RegisterHotKey refusing a shortcut
// that this process already holds on another thread, WM_HOTKEY and the
// re-registration message posted to the thread.
#include <gtest/gtest.h>

#include <chrono>

#include "captured_stderr.hpp"
#include "platform/gui_runner.hpp"
#include "platform/hotkey_rules.hpp"
#include "platform/hotkeys_win32.hpp"

namespace overlay {
namespace {

std::optional<HotkeyMsg> next(support::Receiver<HotkeyMsg>& rx) { return rx.recv_for(std::chrono::seconds(30)); }

// Tells the test when the hotkey thread has asked for a frame: the thread
// sends its message first and asks for the frame after, so a test that has
// just received the message waits for the request instead of racing it.
class SignallingWaker final : public Waker {
public:
    explicit SignallingWaker(support::Sender<int> tx) : tx_(std::move(tx)) {}
    void wake() override { (void)tx_.try_send(1); }

private:
    support::Sender<int> tx_;
};

// The shortcuts this thread registers for the test, given back however the test ends.
struct HeldHotkeys {
    ~HeldHotkeys() {
        UnregisterHotKey(nullptr, 50);
        UnregisterHotKey(nullptr, 51);
    }
};

TEST(HotkeyThreadWin32, RegistersReportsAndForwardsPresses) {
    // This thread holds Ctrl+Alt+F9 (the way another program would).
    HeldHotkeys held;
    ASSERT_TRUE(RegisterHotKey(nullptr, 50, kModControl | kModAlt, 0x78));

    auto [tx, rx] = support::bounded_channel<HotkeyMsg>(64);
    auto pending = std::make_shared<PendingHotkeys>();
    auto [wake_tx, wake_rx] = support::bounded_channel<int>(64);
    auto repaint = std::make_shared<RepaintScheduler>(std::make_shared<SignallingWaker>(std::move(wake_tx)));
    kx_testing::CapturedStderr err;
    auto waker = platform_hotkey_starter()(HotkeyThreadArgs{std::move(tx), pending, repaint});
    ASSERT_TRUE(waker);
    const DWORD id = win32::hotkey_thread_id(*waker);
    ASSERT_NE(id, 0u);

    // A press of the reset shortcut (id 3) and ids the thread ignores.
    ASSERT_TRUE(PostThreadMessageW(id, WM_HOTKEY, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(id, WM_HOTKEY, 8, 0));
    ASSERT_TRUE(PostThreadMessageW(id, WM_HOTKEY, 3, 0));
    auto m = next(rx);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->value, HotkeyMsg{HotkeyAction::Zerar}.value);
    // ... and a frame is asked for.
    ASSERT_TRUE(wake_rx.recv_for(std::chrono::seconds(30)));
    EXPECT_TRUE(repaint->deadline().has_value());

    // A new list with the held shortcut: refused as in use, the others registered.
    pending->put({{HotkeyAction::Travar, "Ctrl+Alt+F9"}, {HotkeyAction::Dps, "Ctrl+Alt+F10"}});
    waker->post_reregister();
    m = next(rx);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->value, (HotkeyMsg{Evento{Evento::AtalhoIndisponivel{"Ctrl+Alt+F9", "em_uso"}}}.value));
    // The defaults were dropped: this thread can now take one of them.
    ASSERT_TRUE(RegisterHotKey(nullptr, 51, kModControl | kModShift, 'O'));
    // ... and the thread holds its new shortcut.
    EXPECT_FALSE(RegisterHotKey(nullptr, 52, kModControl | kModAlt, 0x79));

    ASSERT_TRUE(PostThreadMessageW(id, WM_HOTKEY, 7, 0));
    m = next(rx);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->value, HotkeyMsg{HotkeyAction::Dps}.value);
    EXPECT_NE(err.take().find("overlay: atalho Ctrl+Alt+F9 indisponível (em_uso)\n"),
              std::string::npos);
    // The thread ends rather than outlive the test.
    PostThreadMessageW(id, WM_QUIT, 0, 0);
}

}  // namespace
}  // namespace overlay
