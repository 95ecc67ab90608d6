// Fuzz target for the catalog readers: the first byte picks the reader, the
// rest is the document text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varo_model/catalog_npcs.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_model/catalog_skills.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_model/names_catalog.hpp"

// Runs one catalog reader on arbitrary bytes: the first byte, modulo 5, picks the reader and the
// remaining bytes become the document text. When a load succeeds, its lookups are also run over
// the parsed result. The last branch gives the names reader a fixed one-monster catalog, so names
// input is tested without also needing a valid monster document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte; returning here keeps data[0] and size - 1 from reading
    // past it.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // For example, a first byte of 7 gives 7 % 5 = 2, the spawn reader.
    switch (data[0] % 5) {
        case 0: {
            auto npcs = model::load_npc_catalog(text);
            if (npcs.ok()) {
                // Pair the same text's monsters with a names document of it.
                (void)model::load_names(text, *npcs);
            }
            break;
        }
        case 1: (void)model::load_skill_catalog(text); break;
        case 2: {
            auto spawns = model::load_spawn_catalog(text);
            if (spawns.ok()) {
                // Each template id is paired with every world key, so worlds where the template
                // has no points are looked up as well.
                for (const auto& [id, by_world] : spawns->points) {
                    for (const auto& world : spawns->worlds) (void)model::spawn_points(*spawns, id, world.key);
                }
            }
            break;
        }
        case 3: {
            auto pets = model::load_pet_catalog_text(text);
            if (pets.ok()) {
                for (const auto& pet : pets->mascotes) {
                    (void)model::pet_type_status(*pets, pet);
                    (void)model::pet_by_id(*pets, pet.id);
                }
            }
            break;
        }
        default: {
            // Built once per process; both regions name map "M", giving the names reader a monster
            // with two regions on one map.
            static const model::NpcCatalog monsters = [] {
                model::NpcCatalog c;
                model::Npc npc;
                npc.id = 1;
                npc.regioes = {{"A", "M", 1}, {"B", "M", 2}};
                c.emplace(1, npc);
                return c;
            }();
            (void)model::load_names(text, monsters);
            break;
        }
    }
    return 0;
}
