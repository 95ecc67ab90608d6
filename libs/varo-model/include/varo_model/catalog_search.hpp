// The catalog search: the pets the current character can still level up,
// optionally narrowed by pet type and a typed text, fewest missing souls first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "varo_model/catalog_pets.hpp"

namespace model {

class PetStore;

// One pending pet.
struct CatalogMatch {
    const CatalogPet* pet = nullptr;  // borrowed from the store's catalog
    std::uint32_t souls = 0;          // 0 when the collection does not hold the pet
    std::uint32_t need = 0;           // 5, 25 or 75 by level
    std::uint8_t level = 0;           // 0, 1 or 2
    bool strong = false;              // the pet's type gives an offensive bonus
};

// Souls a pet of the level needs for its next level (levels 0 to 2).
constexpr std::uint32_t souls_needed(std::uint8_t level) {
    return level == 0 ? 5 : level == 1 ? 25 : 75;
}

// Empty while the store has no progress for the current character.
std::vector<CatalogMatch> search_catalog(const PetStore& store, std::optional<std::string_view> type,
                                         std::string_view text);

}  // namespace model
