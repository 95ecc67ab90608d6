// How long the first use of a catalog takes (parsing a document the size of
// the shipped one) and what a display-name lookup costs.
#include <benchmark/benchmark.h>

#include <string>

#include "varo_model/catalog_npcs.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_model/names_catalog.hpp"
#include "varo_model/names_lookup.hpp"

namespace {

// These counts set the size of each generated document.
constexpr int kNpcs = 1514;       // monsters in the shipped documents
constexpr int kSpawnNpcs = 418;   // monsters with spawn points
constexpr int kPets = 207;

// Ids start at 2000925 and step by 97, so i = 2 gives 2001119. The same mapping ties the NPC,
// names, spawn and pet documents to the same monsters.
std::uint32_t npc_id(int i) { return 2000925 + static_cast<std::uint32_t>(i) * 97; }

// Pretty-printed with CR LF like the shipped documents.
std::string npc_document() {
    std::string s = "{\r\n  \"fonte\": \"bench\",\r\n  \"npcs\": [\r\n";
    for (int i = 0; i < kNpcs; ++i) {
        const std::string id = std::to_string(npc_id(i));
        s += "    {\r\n      \"id\": " + id + ",\r\n      \"nome\": \"Monstro número " + id +
             "\",\r\n      \"papel\": \"monstro\",\r\n      \"nivel\": [\r\n        40,\r\n        42\r\n      ],\r\n"
             "      \"classe\": \"Normal\",\r\n      \"tipo\": \"Feral\",\r\n      \"furia_s\": 300,\r\n"
             "      \"fonte\": \"https://korvanix.invalid/dados-de-exemplo/npc/" + id + "\",\r\n"
             "      \"regioes\": [\r\n        {\r\n          \"regiao\": \"Região " + std::to_string(i % 145) +
             "\",\r\n          \"mapa\": \"Valdoria\",\r\n          \"spawns\": 12\r\n        }\r\n      ]\r\n    }";
        // Commas go between elements only, so the last entry ends without one and the document
        // stays valid JSON.
        s += i + 1 < kNpcs ? ",\r\n" : "\r\n";
    }
    return s + "  ]\r\n}\r\n";
}

std::string names_document() {
    std::string s = "{\r\n  \"lingua\": \"en\",\r\n  \"npcs\": {\r\n";
    for (int i = 0; i < kNpcs; ++i) {
        const std::string id = std::to_string(npc_id(i));
        // Keyed by the same NPC ids as npc_document, so every name entry refers to a monster in
        // the catalog that load_names receives.
        s += "    \"" + id + "\": {\r\n      \"nome\": \"Monster number " + id +
             "\",\r\n      \"regioes\": [\r\n        \"Region " + std::to_string(i % 145) + "\"\r\n      ]\r\n    }";
        s += i + 1 < kNpcs ? ",\r\n" : "\r\n";
    }
    s += "  },\r\n  \"mapas\": {\r\n    \"Valdoria\": \"Valdoria\"\r\n  },\r\n  \"skills\": {\r\n";
    // 279 skill entries with ids 11010000, 11020000 and so on, stepping by 10000.
    for (int i = 0; i < 279; ++i) {
        s += "    \"" + std::to_string(11010000 + i * 10000) + "\": \"Skill " + std::to_string(i) + "\"";
        s += i + 1 < 279 ? ",\r\n" : "\r\n";
    }
    return s + "  }\r\n}\r\n";
}

std::string spawn_document() {
    std::string s = "{\r\n  \"mundos\": {\r\n    \"world_l_a\": {\r\n      \"mapa\": \"Valdoria\",\r\n"
                    "      \"tamanho_cm\": 816000,\r\n      \"conferido\": true,\r\n      \"ladrilhos\": {\r\n"
                    "        \"3\": [0, 0, 6, 7],\r\n        \"4\": [2, 2, 12, 14]\r\n      }\r\n    }\r\n  },\r\n"
                    "  \"pontos\": {\r\n";
    for (int i = 0; i < kSpawnNpcs; ++i) {
        // Only the first kSpawnNpcs monsters get spawn points, with 12 coordinate pairs each.
        s += "    \"" + std::to_string(npc_id(i)) + "\": {\r\n      \"world_l_a\": [\r\n";
        for (int k = 0; k < 12; ++k) {
            // Coordinates are written as "0." followed by a six-digit number. For i = 0 and k = 0
            // the pair is 0.190000 and 0.160000.
            s += "        [\r\n          0." + std::to_string(190000 + (i * 37 + k * 101) % 640000) +
                 ",\r\n          0." + std::to_string(160000 + (i * 53 + k * 89) % 680000) + "\r\n        ]";
            s += k + 1 < 12 ? ",\r\n" : "\r\n";
        }
        s += "      ]\r\n    }";
        s += i + 1 < kSpawnNpcs ? ",\r\n" : "\r\n";
    }
    return s + "  }\r\n}\r\n";
}

std::string pet_document() {
    std::string s = "{\r\n  \"tipos\": {\r\n    \"Feral\": {\r\n      \"bonus_inicial\": null,\r\n"
                    "      \"bonus_maximo\": null,\r\n      \"espacos_opcao\": \"2\",\r\n      \"custo_rolagem\": \"10\"\r\n"
                    "    }\r\n  },\r\n  \"mascotes\": [\r\n";
    for (int i = 0; i < kPets; ++i) {
        const std::string id = std::to_string(1001 + i);
        // Unlike the other documents, each pet is written on a single line, with only CR LF
        // between pets.
        s += "    {\"id\": " + id + ", \"nome\": \"Mascote " + id + "\", \"tipo\": \"Feral\", \"drops\": [";
        for (int d = 0; d < 3; ++d) {
            // Pet i drops from NPCs 3i, 3i+1 and 3i+2. With 207 pets the highest index is 620,
            // which stays within the kNpcs monsters.
            s += "{\"npc\": " + std::to_string(npc_id(i * 3 + d)) +
                 ", \"monstro\": \"Monstro\", \"nivel\": 40, \"chance\": 1.0, \"subzona\": \"Região\","
                 " \"mapa\": \"Valdoria\", \"spawns\": 12}";
            s += d < 2 ? ", " : "";
        }
        s += "], \"missoes\": [], \"baus\": [{\"item\": 7001001, \"nome\": \"Baú\", \"chance\": 0.05, \"origem\": \"Loja\"},"
             " {\"item\": 7001002, \"nome\": \"Baú 2\", \"chance\": 0.25}], \"outras_fontes\": [\"Loja aleatória\"],"
             " \"fonte\": \"https://korvanix.invalid/" + id +
             "\", \"velocidades\": {\"andar\": 900, \"correr\": 1200, \"planar\": 800}}";
        s += i + 1 < kPets ? ",\r\n" : "\r\n";
    }
    return s + "  ]\r\n}\r\n";
}

// Parses `doc` with `load` once per iteration.
template <class Load>
void run_load(benchmark::State& state, const std::string& doc, Load load) {
    for (auto _ : state) {
        auto loaded = load(doc);
        // A failed parse marks the benchmark as skipped with the loader's message, and timing
        // continues for the current iteration.
        if (!loaded.ok()) state.SkipWithError(loaded.error().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    // Total bytes over all iterations let the framework report parsing throughput. doc_KiB records
    // the input size next to it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
    state.counters["doc_KiB"] = static_cast<double>(doc.size()) / 1024;
}

void BM_LoadNpcCatalog(benchmark::State& state) {
    run_load(state, npc_document(), [](const std::string& d) { return model::load_npc_catalog(d); });
}
// These loaders run for milliseconds, so the results are reported in that unit.
BENCHMARK(BM_LoadNpcCatalog)->Unit(benchmark::kMillisecond);

void BM_LoadNames(benchmark::State& state) {
    // The NPC catalog is parsed once, outside the timed loop, because load_names takes it as
    // input.
    const std::string npcs_doc = npc_document();
    const auto npcs = model::load_npc_catalog(npcs_doc);
    if (!npcs.ok()) {
        state.SkipWithError(npcs.error().c_str());
        return;
    }
    run_load(state, names_document(), [&](const std::string& d) { return model::load_names(d, npcs.value()); });
}
BENCHMARK(BM_LoadNames)->Unit(benchmark::kMillisecond);

void BM_LoadSpawnCatalog(benchmark::State& state) {
    run_load(state, spawn_document(), [](const std::string& d) { return model::load_spawn_catalog(d); });
}
BENCHMARK(BM_LoadSpawnCatalog)->Unit(benchmark::kMillisecond);

void BM_LoadPetCatalog(benchmark::State& state) {
    run_load(state, pet_document(), [](const std::string& d) { return model::load_pet_catalog_text(d); });
}
BENCHMARK(BM_LoadPetCatalog)->Unit(benchmark::kMillisecond);

// Lookups on the embedded sample names (loaded before timing).
void BM_NpcNameLookup(benchmark::State& state) {
    (void)model::npc_name(model::lang_en, 2000925, "Raflésia");
    // The call before the loop makes the first lookup happen outside timing, so the loop times
    // repeated lookups of the same id.
    for (auto _ : state) benchmark::DoNotOptimize(model::npc_name(model::lang_en, 2000925, "Raflésia"));
}
BENCHMARK(BM_NpcNameLookup);

void BM_MapNameLookup(benchmark::State& state) {
    (void)model::map_name(model::lang_en, "Pelora");
    for (auto _ : state) benchmark::DoNotOptimize(model::map_name(model::lang_en, "Piso Inferior de Orvenna do Caos"));
}
BENCHMARK(BM_MapNameLookup);

void BM_PortugueseLookup(benchmark::State& state) {
    // There is no untimed call before this loop, unlike the two lookup benchmarks above.
    for (auto _ : state) benchmark::DoNotOptimize(model::map_name(model::lang_pt_br, "Piso Inferior de Orvenna do Caos"));
}
BENCHMARK(BM_PortugueseLookup);

}  // namespace

// Defines main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
