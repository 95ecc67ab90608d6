// Payloads decoded per second for each layout (items_per_second), on the
// payload builders' realistic samples, and heap allocations per payload.
// decode/<label> runs decode_payload with the layout name (the collector's
// pipeline decodes with decode_with, without a Decoded around the part);
// decode+publish/<label> also converts the value into its events.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "payload_builders.hpp"
#include "varo_protocol/decode_payload.hpp"

namespace {

using namespace protocol;
using namespace protocol::testsupport;

void decode_only(benchmark::State& state, Layout layout, std::vector<std::uint8_t> payload) {
    const std::string name(layout_name(layout));
    const std::uint64_t before = bench::allocation_count();
    for (auto _ : state) {
        auto r = decode_payload(name, 0x0B21, payload);
        benchmark::DoNotOptimize(r);
        if (!r.ok()) {
            state.SkipWithError("sample did not decode");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
    state.counters["allocs_per_payload"] =
        benchmark::Counter(static_cast<double>(bench::allocation_count() - before) / static_cast<double>(state.iterations()));
}

void decode_and_publish(benchmark::State& state, Layout layout, std::vector<std::uint8_t> payload) {
    const std::string name(layout_name(layout));
    std::vector<TimedEvent> out;
    out.reserve(4);
    const std::uint64_t before = bench::allocation_count();
    for (auto _ : state) {
        auto r = decode_payload(name, 0x0B21, payload);
        if (!r.ok()) {
            state.SkipWithError("sample did not decode");
            break;
        }
        publish_decoded("Evento", std::move(r).value(), 1.0, out);
        benchmark::DoNotOptimize(out.data());
        out.clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_payload"] =
        benchmark::Counter(static_cast<double>(bench::allocation_count() - before) / static_cast<double>(state.iterations()));
}

// A mix of hits as a fight produces them: mostly plain hits, some without
// damage, some with the form-6 bytes, a few with the optional list and block.
void hit_mix(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> mix;
    for (std::uint32_t i = 0; i < 64; ++i) {
        HitPayload p{.target = 0x2A31 + i, .actor = 0x1C07 + (i % 5), .skill = 11020001 + 10000 * (i % 7),
                     .sequence = i % 256, .damage = 800 + 37 * i};
        if (i % 8 == 1) p.flags = 0;
        if (i % 8 == 2) p.flags = 6;
        if (i % 16 == 3) p.flags2 = 1;
        mix.push_back(p.build());
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto r = decode_payload("hit", 0x0B21, mix[i++ & 63]);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void register_all() {
    for (auto& s : sample_payloads()) {
        benchmark::RegisterBenchmark(("decode/" + s.label).c_str(), decode_only, s.layout, s.bytes);
    }
    for (auto& s : sample_payloads()) {
        benchmark::RegisterBenchmark(("decode+publish/" + s.label).c_str(), decode_and_publish, s.layout, s.bytes);
    }
    benchmark::RegisterBenchmark("decode/hit-mix", hit_mix);
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
