/*
 * Lists catalog pets the player can still level, filtered by an optional type and a text query.
 * Each match carries the souls held and the souls needed for the next level, and the list is
 * ordered so pets closest to their next level come first. Without loaded progress in the store it
 * returns an empty list.
 */
#include "varo_model/catalog_search.hpp"

#include <algorithm>

#include "support/unicode.hpp"
#include "varo_model/pet_store.hpp"

namespace model {

namespace {

// Souls still missing, never below zero: with need 10, holding 4 souls gives 6 and holding 12
// gives 0.
std::uint32_t missing(const CatalogMatch& m) { return m.souls >= m.need ? 0 : m.need - m.souls; }

}  // namespace

std::vector<CatalogMatch> search_catalog(const PetStore& store, std::optional<std::string_view> type,
                                         std::string_view text) {
    std::vector<CatalogMatch> out;
    const auto& progress = store.progress();
    if (!progress) return out;
    // Trimmed and lower-cased once. An empty query matches every pet; otherwise the query must be
    // a substring of the pet name or of any drop's monster name.
    const std::string query = support::unicode_lower(support::trim_unicode_white_space(text));
    const auto& collection = progress->collection;

    for (const auto& pet : store.catalog().mascotes) {
        if (type && pet.tipo != *type) continue;
        if (!query.empty()) {
            bool found = support::unicode_lower(pet.nome).find(query) != std::string::npos;
            for (std::size_t i = 0; !found && i < pet.drops.size(); ++i) {
                found = support::unicode_lower(pet.drops[i].monstro).find(query) != std::string::npos;
            }
            if (!found) continue;
        }
        std::uint8_t level = 0;
        std::uint32_t souls = 0;
        // Assumes collection is sorted by ascending id; a pet not found there counts as level 0
        // with no souls.
        auto it = std::lower_bound(collection.begin(), collection.end(), pet.id,
                                   [](const PetProgress& p, std::uint32_t id) { return p.id < id; });
        if (it != collection.end() && it->id == pet.id) {
            level = it->level;
            souls = it->souls;
        }
        // Pets at level 3 or above are left out.
        if (level >= 3) continue;
        out.push_back(CatalogMatch{&pet, souls, souls_needed(level), level, pet_type_status(store.catalog(), pet)});
    }
    // Fewest missing souls first, then higher level, then lower pet id.
    std::stable_sort(out.begin(), out.end(), [](const CatalogMatch& a, const CatalogMatch& b) {
        if (missing(a) != missing(b)) return missing(a) < missing(b);
        if (a.level != b.level) return a.level > b.level;
        return a.pet->id < b.pet->id;
    });
    return out;
}

}  // namespace model
