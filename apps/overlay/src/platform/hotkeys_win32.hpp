// The hotkey thread on Windows, for its tests: the thread id behind a waker.
#pragma once

#include <windows.h>

#include "core/hotkeys.hpp"

namespace overlay::win32 {

// The hotkey thread's id that `waker` posts to; 0 for another waker.
DWORD hotkey_thread_id(const HotkeyWaker& waker);

}  // namespace overlay::win32
