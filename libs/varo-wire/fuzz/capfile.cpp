// Reads a capture file from the fuzzer's bytes until its end or an error.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "varo_wire/capfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto f = wire::CapFile::from_source(std::make_unique<support::MemorySource>(data, size));
    if (!f.ok()) {
        (void)f.error().display();
        return 0;
    }
    wire::CapturedPacket p;
    for (;;) {
        auto r = f->next_packet_into(p);
        if (!r.ok()) {
            (void)r.error().display();
            return 0;
        }
        if (!r.value()) return 0;
        if (p.data.size() > wire::kMaxPcapngPacketBlock) __builtin_trap();
    }
}
