// Encode and decode speed of the collector messages. items_per_second is the
// number of messages per second on one core.
#include <benchmark/benchmark.h>

#include "collector_messages/frame.hpp"
#include "collector_messages/pipe_message.hpp"
#include "event_mix.hpp"

namespace {

constexpr std::size_t kCount = 8192;

// Encodes each message once, before timing starts, so the decode benchmarks measure decoding only.
// The payloads keep the order of the input messages.
std::vector<messages::Bytes> encode_all(const std::vector<messages::PipeMessage>& msgs) {
    std::vector<messages::Bytes> out;
    out.reserve(msgs.size());
    for (const auto& m : msgs) out.push_back(messages::encode_message(m));
    return out;
}

// Reserves a 256-entry buffer once and clears it before each message, so every encode in the loop
// writes into the same buffer.
void BM_EncodeMix(benchmark::State& state) {
    const auto msgs = messages::testing::event_mix(kCount);
    messages::Bytes buf;
    buf.reserve(256);
    for (auto _ : state) {
        for (const auto& m : msgs) {
            buf.clear();
            messages::encode_message(m, buf);
            // Passing the buffer's data to DoNotOptimize keeps the compiler from dropping an
            // encode whose result is never read.
            benchmark::DoNotOptimize(buf.data());
        }
    }
    // Counts messages, not loop passes: for example, 10 iterations × 8192 messages report 81920
    // items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
}
BENCHMARK(BM_EncodeMix);

void BM_EncodeFrameMix(benchmark::State& state) {
    const auto msgs = messages::testing::event_mix(kCount);
    for (auto _ : state) {
        for (const auto& m : msgs) {
            // Each message gets a fresh frame value from encode_frame, so this run includes
            // whatever encode_frame builds per call, unlike the reused buffer above.
            auto f = messages::encode_frame(m);
            benchmark::DoNotOptimize(f);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * msgs.size()));
}
BENCHMARK(BM_EncodeFrameMix);

void decode_loop(benchmark::State& state, const std::vector<messages::Bytes>& payloads) {
    std::size_t bytes = 0;
    // Adds up the payload sizes once, outside the timed loop, so SetBytesProcessed can report
    // bytes per second alongside messages per second.
    for (const auto& p : payloads) bytes += p.size();
    for (auto _ : state) {
        for (const auto& p : payloads) {
            auto r = messages::decode_message(p);
            // A failed decode marks the whole run as an error instead of reporting a speed.
            if (!r.ok()) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * payloads.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The reader loop of a client: one message object reused for every payload.
void decode_reuse_loop(benchmark::State& state, const std::vector<messages::Bytes>& payloads) {
    messages::PipeMessage msg;
    for (auto _ : state) {
        for (const auto& p : payloads) {
            // A new Reader is made over each payload, while msg is shared by all of them.
            messages::Reader r(p);
            if (!messages::read_message_into(r, msg)) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(msg);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * payloads.size()));
}

void BM_DecodeMixReuse(benchmark::State& state) { decode_reuse_loop(state, encode_all(messages::testing::event_mix(kCount))); }
BENCHMARK(BM_DecodeMixReuse);

// Messages from hits_only, compared with the event_mix runs above.
void BM_DecodeHitsReuse(benchmark::State& state) { decode_reuse_loop(state, encode_all(messages::testing::hits_only(kCount))); }
BENCHMARK(BM_DecodeHitsReuse);

void BM_DecodeMix(benchmark::State& state) { decode_loop(state, encode_all(messages::testing::event_mix(kCount))); }
BENCHMARK(BM_DecodeMix);

void BM_DecodeHits(benchmark::State& state) { decode_loop(state, encode_all(messages::testing::hits_only(kCount))); }
BENCHMARK(BM_DecodeHits);

}  // namespace

BENCHMARK_MAIN();
