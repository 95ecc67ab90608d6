/*
 * Keeps a picture of the surrounding world built from game events: the known entities with their
 * template and position, the templates seen since the last zone change, and the own entity id with
 * its dated position. Each event changes only its own part of that state.
 */
#include "varo_model/world.hpp"

namespace model {

void World::apply(const messages::GameEvent& event, Instant now) {
    using E = messages::GameEvent;
    if (const auto* d = event.get_if<E::Death>()) {
        entities.erase(d->entity);
    } else if (const auto* d = event.get_if<E::Despawn>()) {
        entities.erase(d->entity);
    } else if (const auto* s = event.get_if<E::Spawn>()) {
        entities[s->entity] = WorldEntity{s->template_id, s->x, s->y, s->z};
        templates_seen.insert(s->template_id);
    } else if (const auto* c = event.get_if<E::Character>()) {
        if (c->is_self) own_id = c->entity;
    } else if (const auto* p = event.get_if<E::SelfProfile>()) {
        own_id = p->entity;
    } else if (const auto* p = event.get_if<E::Position>()) {
        // The own entity is tracked apart from entities, so its position goes to own_position; a
        // position for an entity that is not known is dropped.
        if (own_id && *own_id == p->entity) {
            own_position = DatedPosition{p->x, p->y, p->z, now};
        } else if (auto it = entities.find(p->entity); it != entities.end()) {
            it->second.x = p->x;
            it->second.y = p->y;
            it->second.z = p->z;
        }
    } else if (const auto* z = event.get_if<E::Zone>()) {
        // A zone change forgets every entity and template and takes the zone's coordinates as the
        // own position.
        entities.clear();
        templates_seen.clear();
        own_position = DatedPosition{z->x, z->y, z->z, now};
    }
}

}  // namespace model
