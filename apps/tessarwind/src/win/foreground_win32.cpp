// The window in front on Windows. (Filled in with the Windows shell.)
#include "win/foreground.hpp"

namespace tessarwind {

namespace {

class NoForeground final : public ForegroundQuery {
public:
    std::optional<ForegroundWindow> foreground() override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<ForegroundQuery> system_foreground_query() { return std::make_shared<NoForeground>(); }

}  // namespace tessarwind
