// Placeholder for builds without the live-capture loop.
#include "startup.hpp"

namespace collector {

RunResult run_live(RunState&) {
    return support::err(std::string("captura ao vivo indisponível nesta versão; use --replay <arquivo>"));
}

}  // namespace collector
