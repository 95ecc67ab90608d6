/*
 * Supplies the real steady clock and thread sleep behind Sleeper. system_sleeper returns one
 * shared instance, made on its first call.
 */
#include "core/sleeper.hpp"

#include <thread>

namespace tessarwind {

namespace {

class SystemSleeper final : public Sleeper {
public:
    Clock::time_point now() override { return Clock::now(); }
    void sleep_for(Clock::duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

std::shared_ptr<Sleeper> system_sleeper() {
    static const auto s = std::make_shared<SystemSleeper>();
    return s;
}

}  // namespace tessarwind
