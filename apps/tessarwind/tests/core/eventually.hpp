// Waiting for something that another process or thread does, with a
// generous deadline, instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <thread>

namespace tessarwind::testing {

template <class F>
bool eventually(F&& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace tessarwind::testing
