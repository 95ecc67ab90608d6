/*
 * Runs the loop that feeds a SharedLive state from the collector's pipe: it opens the pipe, reads
 * frames into one reused message and applies each under the state's lock, and when the link fails
 * or ends it records why, pauses and opens again until the stop flag is set. Opening and sleeping
 * come from the options, with defaults for the real pipe and the system clock, so they can be
 * replaced.
 */
#include "main/core/collector_link.hpp"

#include "collector_messages/pipe_client.hpp"
#include "collector_messages/reconnect_pacing.hpp"

namespace tessarwind {

namespace {

constexpr std::chrono::seconds kRetryPause{1};

// Without a stop flag the loop never ends on its own.
bool stopping(const CollectorLinkOptions& o) { return o.stop && o.stop->load(); }

}  // namespace

std::string lost_link_text(const messages::FrameReadError& e) {
    if (e.kind == messages::FrameReadError::Kind::Version) {
        return "o coletor aberto é de outra versão (protocolo " + std::to_string(e.version) + ", o app usa " +
               std::to_string(messages::kProtocolVersion) + "); feche-o e inicie a captura pelo app";
    }
    return "conexão com o coletor caiu: " + e.display();
}

std::string refused_link_text(const messages::PipeError& e) {
    return "coletor inacessível: ele roda como outro usuário e recusou o acesso (" + e.display() +
           "); a captura precisa de uma conta de administrador: numa conta padrão, a permissão de administrador "
           "pede a senha de outro usuário e o coletor roda como esse usuário";
}

void collector_reader_thread(std::shared_ptr<SharedLive> live, CollectorLinkOptions options) {
    if (!options.sleeper) options.sleeper = system_sleeper();
    if (!options.open) {
        options.open = [](std::string_view name)
            -> support::Result<std::unique_ptr<messages::ByteStream>, messages::PipeError> {
            auto c = messages::open_pipe(name, messages::PipeAccess::Read);
            if (!c) return support::err(std::move(c.error()));
            return std::unique_ptr<messages::ByteStream>(std::move(*c));
        };
    }
    Sleeper& sleeper = *options.sleeper;
    messages::ReconnectPacing pacing;
    messages::PipeMessage msg;
    // The stop flag is checked only between connections; an open connection is read until it fails
    // or ends.
    while (!stopping(options)) {
        auto conn = options.open(options.pipe);
        if (!conn) {
            {
                auto state = live->lock();
                state->connected = false;
                state->capture.reset();
                // No pipe is the normal state while no collector runs: the last error stays.
                if (messages::is_pipe_refused(conn.error())) {
                    state->last_error = refused_link_text(conn.error());
                } else if (!messages::is_pipe_absent(conn.error())) {
                    state->last_error = "coletor inacessível: " + conn.error().display();
                }
            }
            sleeper.sleep_for(kRetryPause);
            continue;
        }
        // The pacing is told when the pipe opened and each time a frame arrives, and from that
        // decides the wait after a clean end.
        pacing.opened(sleeper.now());
        messages::FrameReader reader(**conn);
        for (;;) {
            auto r = reader.next_into(msg);
            if (!r) {
                live->lock()->link_lost(lost_link_text(r.error()));
                sleeper.sleep_for(kRetryPause);
                break;  // the pipe closes as `conn` goes
            }
            // A clean end of the stream clears the shown error instead of setting one.
            if (!*r) {
                live->lock()->link_lost(std::nullopt);
                // The pipe is closed before the pacing wait, not held open during it.
                conn->reset();
                if (auto wait = pacing.wait_after_clean_end(sleeper.now()); wait > wait.zero()) sleeper.sleep_for(wait);
                break;
            }
            pacing.frame_received();
            live->lock()->apply_message(msg);
        }
    }
}

}  // namespace tessarwind
