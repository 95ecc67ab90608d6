/*
 * Keeps the live view of the collector link. Each pipe message updates the connection, capture,
 * stats or the per-event models, and a lost link clears connection and capture while choosing
 * which error to show. make_live_state builds the shared state with a pet store when the pet
 * catalog loads, or with the catalog's error text when it does not, and sets the language.
 */
#include "main/core/live_state.hpp"

#include "varo_model/catalog_pets.hpp"
#include "varo_model/meter_classes.hpp"

namespace tessarwind {

namespace {

// Whether roster, world or pet store keep the instant this message arrives:
// the own position (self profile, position), the combat power change (self
// profile, combat power), the zone's own position and the last pet gain.
bool dated(const messages::PipeMessage& msg) {
    const auto* ev = msg.get_if<messages::PipeMessage::Event>();
    if (!ev) return false;
    using E = messages::GameEvent;
    const messages::GameEvent& e = ev->event;
    return e.is<E::Position>() || e.is<E::SelfProfile>() || e.is<E::CombatPower>() || e.is<E::Zone>() ||
           e.is<E::PetSouls>();
}

}  // namespace

void LiveState::apply_message(const messages::PipeMessage& msg) {
    // Only dated messages read the clock; every other message is applied with a
    // default-constructed Instant.
    apply_message(msg, dated(msg) ? model::Clock::now() : model::Instant{});
}

void LiveState::apply_message(const messages::PipeMessage& msg, model::Instant now) {
    using M = messages::PipeMessage;
    if (const auto* hello = msg.get_if<M::Hello>()) {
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
        // The self profile sets server and faction here and is still passed to every model below;
        // a pc_id with no known faction clears the faction.
        if (const auto* p = e.get_if<messages::GameEvent::SelfProfile>()) {
            server = p->server;
            if (auto f = model::faction_by_code(p->pc_id)) faction = std::string(*f);
            else faction.reset();
        }
        roster.apply(e, now);
        world.apply(e, now);
        meter.apply(ev->t, e);
        // Pet events reach a store only when pet_store() returns one.
        if (auto* store = pet_store()) store->apply(ev->t, e, now);
    }
    // Markers and stop requests on the event pipe change nothing.
}

void LiveState::link_lost(std::optional<std::string> error) {
    connected = false;
    // Capture is moved out before it is cleared so that a Failed capture status takes precedence:
    // its failure text becomes the error and the caller's error is ignored.
    std::optional<messages::CaptureStatus> was = std::move(capture);
    capture.reset();
    if (was) {
        if (const auto* failed = std::get_if<messages::CaptureStatus::Failed>(&was->value)) {
            last_error = "a captura falhou: " + failed->text;
            return;
        }
    }
    last_error = std::move(error);
}

std::shared_ptr<SharedLive> make_live_state(model::Language language) {
    auto catalog = model::load_pet_catalog();
    LiveState::Pets pets = catalog ? LiveState::Pets(std::in_place_type<model::PetStore>, std::move(*catalog),
                                                     model::pets_folder())
                                   : LiveState::Pets(std::in_place_type<std::string>, std::move(catalog.error()));
    auto live = std::make_shared<SharedLive>(std::move(pets));
    live->lock()->set_language(language);
    return live;
}

}  // namespace tessarwind
