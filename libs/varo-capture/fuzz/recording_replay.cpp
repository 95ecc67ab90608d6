// Replays a recording built from the fuzzer's bytes. A first byte of 0 takes
// the rest as the whole file; any other first byte wraps the rest in the
// signature and one zstd frame, so that the entry stream itself is explored.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recording_builder.hpp"
#include "varo_capture/recording.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    capture::testing::Bytes file;
    if (data[0] == 0) {
        file.assign(data + 1, data + size);
    } else {
        file.assign(capture::kRecordingSignature.begin(), capture::kRecordingSignature.end());
        const auto frame = capture::testing::zstd_frame(data + 1, size - 1);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    auto replay = capture::Replay::from_source(std::make_unique<support::MemorySource>(file.data(), file.size()),
                                               "fuzz.v2rec");
    if (!replay.ok()) {
        (void)replay.error().display();
        return 0;
    }
    // Alternate the two ways of reading.
    capture::CapturedPacket p;
    for (int i = 0;; ++i) {
        if (i % 2) {
            auto r = replay->next_entry();
            if (!r.ok() || !r.value()) return 0;
        } else {
            auto r = replay->next_packet_into(p);
            if (!r.ok() || !r.value()) return 0;
            if (p.data.size() > capture::kMaxEntryBody) __builtin_trap();
        }
    }
}
