// Layouts pet_collection, pet_obtained, pet_level and pet_souls. Pet ids lie
// in 1001..=1999, levels in 1..=3, and every list is bounded before it grows.
#include <algorithm>

#include "varo_protocol/decoders.hpp"

namespace protocol {

namespace {

constexpr std::string_view kPetIdOutOfRange = "id de mascote fora da faixa";
constexpr std::string_view kPetLevelOutOfRange = "nível de mascote fora de 1..=3";
constexpr std::uint32_t kMaxListedPets = 300;

bool pet_id_in_range(std::uint32_t id) { return id >= 1001 && id <= 1999; }

// The body shared by pet_level and pet_obtained, up to the end of the payload.
DecodeResult<Decoded::PetLevel> read_pet_body(Reader& r) {
    KX_READ(const std::uint32_t id, r.read_u32());
    if (!pet_id_in_range(id)) return support::err(r.fail_here(kPetIdOutOfRange));
    KX_READ(const std::uint32_t level, r.read_u32());
    if (level < 1 || level > 3) return support::err(r.fail_here(kPetLevelOutOfRange));
    KX_READ(const std::uint8_t type_level, r.read_u8());
    if (type_level > 10) return support::err(r.fail_here("nível do tipo fora de 0..=10"));
    KX_READ(const std::uint32_t kind, r.read_u32());
    if (kind < 1 || kind > 8) return support::err(r.fail_here("gênero fora de 1..=8"));
    KX_CHECK(r.skip(4));
    KX_READ(const std::uint32_t zeros, r.read_u32());
    if (zeros != 0) return support::err(r.fail_here("subida de nível sem os 4 zeros finais"));
    KX_CHECK(r.finish());
    return Decoded::PetLevel{id, static_cast<std::uint8_t>(level)};
}

}  // namespace

DecodeResult<Decoded::PetLevel> decode_pet_level(Reader& r) {
    KX_CHECK(r.expect_byte(0, "subida de nível sem o 1º zero"));
    KX_CHECK(r.expect_byte(0, "subida de nível sem o 2º zero"));
    return read_pet_body(r);
}

DecodeResult<Decoded::PetLevel> decode_pet_obtained(Reader& r) {
    KX_READ(const Decoded::PetLevel p, read_pet_body(r));
    if (p.level != 1) return support::err(r.fail("mascote obtido fora do nível 1", r.size()));
    return p;
}

DecodeResult<Decoded::PetSouls> decode_pet_souls(Reader& r) {
    KX_READ(const std::uint8_t count, r.read_u8());
    if (count < 1 || count > 8) return support::err(r.fail_here("quantidade de ganhos fora de 1..=8"));
    Decoded::PetSouls s;
    s.gains.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        KX_READ(const std::uint32_t id, r.read_u32());
        if (!pet_id_in_range(id)) return support::err(r.fail_here(kPetIdOutOfRange));
        KX_READ(const std::uint32_t souls, r.read_u32());
        if (souls < 1 || souls > 75) return support::err(r.fail_here("almas ganhas fora de 1..=75"));
        s.gains.push_back({id, souls});
    }
    KX_CHECK(r.finish());
    return s;
}

DecodeResult<Decoded::PetCollection> decode_pet_collection(Reader& r) {
    Decoded::PetCollection c;
    KX_READ(const std::uint32_t equipped, r.read_u32());
    if (equipped != 0) {
        if (!pet_id_in_range(equipped)) return support::err(r.fail_here("mascote equipado fora da faixa"));
        c.equipped = equipped;
    }

    KX_READ(const std::uint32_t obtained, r.read_varint());
    if (obtained > kMaxListedPets) return support::err(r.fail_here("lista de mascotes grande demais"));
    // Each obtained entry takes 12 bytes: reserve no more than the payload can hold.
    c.pets.reserve(std::min<std::size_t>(obtained, r.remaining() / 12));
    for (std::uint32_t i = 0; i < obtained; ++i) {
        KX_READ(const std::uint32_t id, r.read_u32());
        if (!pet_id_in_range(id)) return support::err(r.fail_here(kPetIdOutOfRange));
        KX_READ(const std::uint32_t again, r.read_u32());
        if (again != id) return support::err(r.fail_here("id de mascote obtido não se repete"));
        KX_READ(const std::uint32_t level, r.read_u32());
        if (level < 1 || level > 3) return support::err(r.fail_here(kPetLevelOutOfRange));
        for (const auto& p : c.pets)
            if (p.id == id) return support::err(r.fail_here("mascote obtido repetido"));
        c.pets.push_back({id, static_cast<std::uint8_t>(level), 0});
    }

    KX_READ(const std::uint32_t with_souls, r.read_varint());
    if (with_souls > kMaxListedPets) return support::err(r.fail_here("lista de mascotes grande demais"));
    for (std::uint32_t i = 0; i < with_souls; ++i) {
        KX_READ(const std::uint32_t id, r.read_u32());
        if (!pet_id_in_range(id)) return support::err(r.fail_here(kPetIdOutOfRange));
        KX_READ(const std::uint32_t souls, r.read_u32());
        if (souls > 75) return support::err(r.fail_here("almas acima do limite de um nível"));
        // Obtained entries have a level of 1 to 3; entries added here have 0.
        auto it = std::find_if(c.pets.begin(), c.pets.end(), [id](const auto& p) { return p.id == id; });
        if (it == c.pets.end()) {
            c.pets.push_back({id, 0, souls});
        } else if (it->level != 0 && it->souls == 0) {
            it->souls = souls;
        } else {
            return support::err(r.fail_here("mascote repetido na lista de almas"));
        }
    }

    KX_READ(const std::uint8_t kinds, r.read_u8());
    if (kinds < 1 || kinds > 8) return support::err(r.fail_here("quantidade de gêneros fora de 1..=8"));
    for (std::uint8_t k = 1; k <= kinds; ++k) {
        KX_CHECK(r.expect_byte(k, "gêneros fora de sequência"));
        KX_CHECK(r.skip(4));
    }
    // Bytes after the kinds are not part of the collection.
    std::stable_sort(c.pets.begin(), c.pets.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return c;
}

}  // namespace protocol
