/*
 * Connects the collector's event pipe to the shared live state by plugging two adapters into the
 * generic link loop `messages::run_link`. OptionsEndpoint supplies the way to open the pipe, the
 * clock and the pauses, all taken from CollectorLinkOptions. LiveListener turns each link event
 * into one change of LiveState, made under that state's mutex. Every listener callback shown
 * returns true, and only `running()` consults the stop flag.
 */
#include "core/collector_link.hpp"

#include "collector_messages/link.hpp"
#include "collector_pipe/pipe_client.hpp"

namespace tessarwind {

namespace {

// The options' pipe and opener (none: the real pipe), with the options'
// sleeper as clock and pauses.
class OptionsEndpoint final : public messages::LinkEndpoint {
public:
    // `pipe_` is built only when the options carry no opener; with an opener, `pipe_` stays null
    // and `open()` uses the opener instead.
    explicit OptionsEndpoint(CollectorLinkOptions& o)
        : o_(o), pipe_(o.open ? nullptr : messages::pipe_link_endpoint(o.pipe)) {}
    support::Result<std::unique_ptr<collector_pipe::ByteStream>, collector_pipe::PipeError> open() override {
        // Only one source of streams is used: the real pipe endpoint when it was built, otherwise
        // the options' opener called with the configured pipe name.
        return pipe_ ? pipe_->open() : o_.open(o_.pipe);
    }
    // Pauses and `now()` come from the same sleeper, so a test sleeper controls the loop's waits
    // and the times it compares against.
    void sleep_for(Clock::duration d) override { o_.sleeper->sleep_for(d); }
    Clock::time_point now() override { return o_.sleeper->now(); }

private:
    // Refers to the options owned by `collector_reader_thread`, whose frame outlives this
    // endpoint.
    CollectorLinkOptions& o_;
    std::unique_ptr<messages::LinkEndpoint> pipe_;
};

// Applies the link to the live state.
class LiveListener final : public messages::LinkListener {
public:
    LiveListener(SharedLive& live, const std::shared_ptr<std::atomic<bool>>& stop) : live_(live), stop_(stop) {}

    // Without a stop flag this is always true, so the loop runs for the life of the process.
    bool running() override { return !(stop_ && stop_->load()); }
    bool open_failed(const collector_pipe::PipeError& e) override {
        // One hold of the lock covers all three fields, so a reader never sees the link as down
        // while a capture state is still set.
        auto state = live_.lock();
        state->connected = false;
        state->capture.reset();
        // No pipe is the normal state while no collector runs: the last error stays.
        if (collector_pipe::is_pipe_refused(e)) {
            // A refused open gets its own longer text, which explains the account mismatch to the
            // user.
            state->last_error = refused_link_text(e);
        } else if (!collector_pipe::is_pipe_absent(e)) {
            state->last_error = "coletor inacessível: " + e.display();
        }
        return true;
    }
    bool message(messages::PipeMessage& m) override {
        // Each message is applied under its own short hold of the lock, so the commands and the
        // snapshot can interleave between frames.
        live_.lock()->apply_message(m);
        return true;
    }
    bool frame_failed(const messages::FrameReadError& e) override {
        // `link_lost` lets a failed capture's text override this frame error.
        live_.lock()->link_lost(lost_link_text(e));
        return true;
    }
    bool closed() override {
        // A clean close passes no error, so `last_error` is cleared unless the capture had failed.
        live_.lock()->link_lost(std::nullopt);
        return true;
    }

private:
    SharedLive& live_;
    // A reference to `options.stop` in `collector_reader_thread`, which lives as long as this
    // listener.
    const std::shared_ptr<std::atomic<bool>>& stop_;
};

}  // namespace

std::string lost_link_text(const messages::FrameReadError& e) {
    // For a frame from another protocol version, with `e.version` 5, the text names protocol 5
    // next to `kProtocolVersion` and tells the user to close the collector.
    if (e.kind == messages::FrameReadError::Kind::Version) {
        return "o coletor aberto é de outra versão (protocolo " + std::to_string(e.version) + ", o app usa " +
               std::to_string(messages::kProtocolVersion) + "); feche-o e inicie a captura pelo app";
    }
    return "conexão com o coletor caiu: " + e.display();
}

std::string refused_link_text(const collector_pipe::PipeError& e) {
    return "coletor inacessível: ele roda como outro usuário e recusou o acesso (" + e.display() +
           "); a captura precisa de uma conta de administrador: numa conta padrão, a permissão de administrador "
           "pede a senha de outro usuário e o coletor roda como esse usuário";
}

void collector_reader_thread(std::shared_ptr<SharedLive> live, CollectorLinkOptions options) {
    // Filled in before the endpoint is built, because the endpoint's `sleep_for` and `now`
    // dereference the sleeper without checking it.
    if (!options.sleeper) options.sleeper = system_sleeper();
    OptionsEndpoint endpoint(options);
    LiveListener listener(*live, options.stop);
    // Blocks on this thread for as long as `listener.running()` is true.
    messages::run_link(endpoint, listener);
}

}  // namespace tessarwind
