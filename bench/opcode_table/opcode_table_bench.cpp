// Lookup cost per framed message (and proof that it allocates nothing), the
// cost of reading the shipped table, and of verifying and reading a signed one.
#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_count.hpp"
#include "support/atomic_file.hpp"
#include "table_signing.hpp"
#include "varo_protocol/table.hpp"
#include "varo_protocol/table_sources.hpp"

namespace {

std::string shipped_json() {
    // KX_SHIPPED_TABLE names the shipped table file. Every benchmark here needs it, so a failed
    // read aborts the program.
    auto r = support::read_file(KX_SHIPPED_TABLE);
    if (!r.ok()) std::abort();
    return *r;
}

void BM_Lookup(benchmark::State& state) {
    auto table = protocol::OpcodeTable::from_json(shipped_json());
    if (!table.ok()) std::abort();
    // Known opcodes, unmapped ones and opcodes of no entry, as a stream mixes them.
    std::vector<std::uint16_t> opcodes;
    // Collects every opcode of every event entry, then the unmapped ones, then sixteen consecutive
    // values.
    for (const auto& e : table->file().events) opcodes.insert(opcodes.end(), e.opcodes.begin(), e.opcodes.end());
    for (const auto& u : table->file().unmapped) opcodes.push_back(u.opcode);
    for (unsigned i = 0; i < 16; ++i) opcodes.push_back(static_cast<std::uint16_t>(0x3640 + i));
    std::size_t found = 0;
    // The counter difference covers the whole timed loop. It is 0 only if nothing allocated
    // between the two reads, lookups included.
    const std::size_t before = bench::allocation_count();
    for (auto _ : state) {
        // Each non-null lookup adds 1 to found. Found is then passed to DoNotOptimize so the
        // lookups are not removed.
        for (std::uint16_t op : opcodes) found += table->lookup(op) != nullptr;
    }
    const std::size_t allocations = bench::allocation_count() - before;
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * opcodes.size()));
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_Lookup);

void BM_FromJson(benchmark::State& state) {
    const std::string json = shipped_json();
    for (auto _ : state) {
        auto t = protocol::OpcodeTable::from_json(json);
        benchmark::DoNotOptimize(t);
    }
    // Reports the JSON bytes parsed per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_FromJson);

void BM_VerifyAndRead(benchmark::State& state) {
    const std::string json = shipped_json();
    protocol::testing::TestSigner signer;
    // Signs the JSON once, outside the loop, so each pass measures only checking the signature and
    // then parsing.
    const std::string sig = signer.sign_hex(json);
    for (auto _ : state) {
        auto t = protocol::parse_table(signer.public_key(), "global/24117.json", json, sig);
        // Aborting on failure stops a rejected signature from showing up as a fast result.
        if (!t.ok()) std::abort();
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_VerifyAndRead);

}  // namespace

BENCHMARK_MAIN();
