/*
 * Converts display views to the requested language by passing each name, together with the id it
 * belongs to, to the names lookup. The radar and minimap views come back unchanged for pt-BR. The
 * target view always goes through its lookups. Each function takes its view by value and returns
 * the changed copy.
 */
#include "varo_model/view_translation.hpp"

#include "varo_model/names_lookup.hpp"

namespace model {
namespace {

void translate_pets(std::vector<PetRef>& pets, Language lang) {
    // Each pet in the list is renamed in place by its id.
    for (PetRef& pet : pets) pet.name = pet_name(lang, pet.id, pet.name);
}

}  // namespace

RadarView translate_radar(RadarView view, Language lang) {
    if (lang == lang_pt_br) return view;
    if (view.map) view.map = map_name(lang, *view.map);
    if (view.region) view.region = region_name(lang, *view.region);
    for (NearEntry& e : view.near) {
        e.monster = npc_name(lang, e.npc, e.monster);
        e.pet = pet_name(lang, e.pet_id, e.pet);
    }
    for (HereEntry& e : view.here) {
        e.monster = npc_name(lang, e.npc, e.monster);
        e.pet = pet_name(lang, e.pet_id, e.pet);
        e.region = region_name(lang, e.region);
    }
    if (view.best) {
        // best is optional; only its pet and monster are renamed, not a region.
        view.best->pet = pet_name(lang, view.best->pet_id, view.best->pet);
        view.best->monster = npc_name(lang, view.best->npc, view.best->monster);
    }
    return view;
}

MinimapView translate_minimap(MinimapView view, Language lang) {
    if (lang == lang_pt_br) return view;
    view.map = map_name(lang, view.map);
    for (SpawnMark& mark : view.points) {
        mark.monster = npc_name(lang, mark.npc, mark.monster);
        translate_pets(mark.pets, lang);
    }
    for (MobMark& mob : view.mobs) {
        mob.monster = npc_name(lang, mob.npc, mob.monster);
        translate_pets(mob.pets, lang);
    }
    return view;
}

TargetView translate_target(TargetView view, Language lang) {
    // Only a catalog monster's name is looked up; a player's or a summon's
    // name is its own.
    if (view.role && view.template_id && view.name) view.name = npc_name(lang, *view.template_id, *view.name);
    if (view.rank) view.rank = term_name(lang, *view.rank);
    if (view.dungeon) view.dungeon = dungeon_name(lang, *view.dungeon);
    return view;
}

}  // namespace model
