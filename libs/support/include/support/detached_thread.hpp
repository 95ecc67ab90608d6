// A thread of its own for work that is never joined, and no exception when
// the system cannot give one (out of threads or memory): the caller says
// what goes without it.
//
//   if (!support::start_detached(reader, link)) report("leitor: sem recursos para uma thread");
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace support {

// False when no thread could be had; `f` and `args` are dropped then.
template <class F, class... Args>
bool start_detached(F&& f, Args&&... args) {
    try {
        std::thread(std::forward<F>(f), std::forward<Args>(args)...).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace support
