/*
 * Applies collector messages and link losses to LiveState, and builds the live state used at
 * start-up. The one-argument `apply_message` reads the clock only for dated events, then calls the
 * two-argument form. That form dispatches on the message kind and sends events on to the live
 * models.
 */
#include "core/live_state.hpp"

#include "varo_model/meter_classes.hpp"

namespace tessarwind {

void LiveState::apply_message(const messages::PipeMessage& msg) {
    const auto* ev = msg.get_if<messages::PipeMessage::Event>();
    // Undated messages get a default Instant, which the models do not read.
    apply_message(msg, ev && dated(ev->event) ? model::Clock::now() : model::Instant{});
}

void LiveState::apply_message(const messages::PipeMessage& msg, model::Instant now) {
    using M = messages::PipeMessage;
    if (const auto* hello = msg.get_if<M::Hello>()) {
        // A Hello marks the link as connected and clears any earlier error.
        connected = true;
        last_error.reset();
        game_build = hello->game_build;
        table_build = hello->table_build;
    } else if (const auto* state = msg.get_if<M::CaptureState>()) {
        capture = state->status;
    } else if (const auto* stats_msg = msg.get_if<M::Stats>()) {
        stats = *stats_msg;
    } else if (const auto* ev = msg.get_if<M::Event>()) {
        const messages::GameEvent& e = ev->event;
        if (const auto* p = e.get_if<messages::GameEvent::SelfProfile>()) {
            server = p->server;
            // An unknown `pc_id` clears the faction rather than keeping the previous one.
            if (auto f = model::faction_by_code(p->pc_id)) faction = std::string(*f);
            else faction.reset();
        }
        apply(ev->t, e, now);
    }
    // Markers and stop requests on the event pipe change nothing.
}

void LiveState::link_lost(std::optional<std::string> error) {
    connected = false;
    // The capture is moved out first, because it is cleared either way; only a Failed status
    // overrides the given error.
    std::optional<messages::CaptureStatus> was = std::move(capture);
    capture.reset();
    if (was) {
        if (const auto* failed = std::get_if<messages::CaptureStatus::Failed>(&was->value)) {
            last_error = "a captura falhou: " + failed->text;
            return;
        }
    }
    // An empty `error` clears `last_error`.
    last_error = std::move(error);
}

std::shared_ptr<SharedLive> make_live_state(model::Language language) {
    auto live = std::make_shared<SharedLive>(model::load_live_pets());
    // The language is set after construction, through `set_language`, so the meter gets it too.
    live->lock()->set_language(language);
    return live;
}

}  // namespace tessarwind
