#include "ipc_accept.hpp"

#include <string>
#include <thread>

#include "console_lines.hpp"

namespace collector {

void serve_clients(PipeEndpoint& endpoint, std::string_view failure_prefix,
                   const std::function<void(std::unique_ptr<messages::ByteStream>)>& on_client,
                   const AcceptPacing& pacing) {
    auto sleep = [&](std::chrono::milliseconds d) {
        if (pacing.sleep) pacing.sleep(d);
        else std::this_thread::sleep_for(d);
    };
    int persistent = 0;
    for (;;) {
        auto conn = endpoint.accept_client();
        if (conn) {
            persistent = 0;
            on_client(std::move(*conn));
            continue;
        }
        switch (endpoint.classify(conn.error())) {
            case AcceptFailure::Transient: continue;
            case AcceptFailure::Exhausted: sleep(pacing.exhausted_wait); continue;
            case AcceptFailure::Persistent:
                if (++persistent >= pacing.max_persistent_failures) {
                    print_err_line(std::string(failure_prefix) + conn.error().display());
                    return;
                }
                sleep(pacing.persistent_first_wait * (1 << (persistent - 1)));
                continue;
        }
    }
}

}  // namespace collector
