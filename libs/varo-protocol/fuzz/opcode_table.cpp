// Fuzz target: the opcode table reader and validation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varo_protocol/table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto table = protocol::OpcodeTable::from_json(bytes);
    if (table.ok()) {
        // Every listed opcode must be found, and by the entry that lists it.
        for (const auto& e : table->file().events) {
            for (std::uint16_t op : e.opcodes) {
                if (table->lookup(op) != &e) __builtin_trap();
            }
        }
        for (const auto& u : table->file().unmapped) {
            if (table->lookup(u.opcode) != nullptr) __builtin_trap();
        }
    } else {
        (void)table.error().display();
    }
    return 0;
}
