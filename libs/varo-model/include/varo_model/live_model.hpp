// The models of the live game that a program keeps from the collector's
// events: the roster, the world, the combat meter and the pet progress store.
// Both the desktop application and the overlay hold one and feed it every
// event; what they show of it is their own.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "collector_messages/game_event.hpp"
#include "varo_model/clock.hpp"
#include "varo_model/meter.hpp"
#include "varo_model/pet_store.hpp"
#include "varo_model/roster.hpp"
#include "varo_model/world.hpp"

namespace model {

struct LiveModel {
    // The text of the error that kept the pet catalog from loading, or the
    // pet progress store.
    using Pets = std::variant<std::string, PetStore>;

    LiveModel() = default;
    explicit LiveModel(Pets p) : pets(std::move(p)) {}

    Meter meter;
    Roster roster;
    World world;
    Pets pets;

    PetStore* pet_store() { return std::get_if<PetStore>(&pets); }
    const PetStore* pet_store() const { return std::get_if<PetStore>(&pets); }

    // Applies one event (`t`: its capture time) to the roster, the world, the
    // meter and the pet store, in this order, with `now` as the monotonic
    // instant it arrived.
    void apply(double t, const messages::GameEvent& e, Instant now);

    // Whether the models keep the instant this event arrives: the own
    // position (self profile, position), the combat power change (self
    // profile, combat power), the zone's own position and the last pet gain.
    // The others need no clock.
    static bool dated(const messages::GameEvent& e);
};

// The pet store over the embedded pet catalog and the pets folder, saving
// through `writer` (null: each save written at once), or the catalog's error
// text.
LiveModel::Pets load_live_pets(std::shared_ptr<ProgressWriter> writer = nullptr);

}  // namespace model
