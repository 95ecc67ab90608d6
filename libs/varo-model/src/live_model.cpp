/*
 * Passes each game event in turn to the roster, the world, the meter and, when loaded, the pet
 * store, and builds that pet store, or the text of its load error, when the model starts.
 */
#include "varo_model/live_model.hpp"

#include "varo_model/catalog_pets.hpp"

namespace model {

void LiveModel::apply(double t, const messages::GameEvent& e, Instant now) {
    roster.apply(e, now);
    world.apply(e, now);
    meter.apply(t, e);
    if (auto* store = pet_store()) store->apply(t, e, now);
}

// True only for position, own-profile, combat-power, zone and pet-soul events; every other kind
// gives false.
bool LiveModel::dated(const messages::GameEvent& e) {
    using E = messages::GameEvent;
    return e.is<E::Position>() || e.is<E::SelfProfile>() || e.is<E::CombatPower>() || e.is<E::Zone>() ||
           e.is<E::PetSouls>();
}

LiveModel::Pets load_live_pets(std::shared_ptr<ProgressWriter> writer) {
    auto catalog = load_pet_catalog();
    if (!catalog) return LiveModel::Pets(std::in_place_type<std::string>, std::move(catalog.error()));
    return LiveModel::Pets(std::in_place_type<PetStore>, std::move(*catalog), pets_folder(), std::move(writer));
}

}  // namespace model
