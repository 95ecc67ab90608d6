#include "varo_protocol/decode_error.hpp"

#include <cstdio>

namespace protocol {

std::string describe(const DecodeError& e) {
    if (const auto* f = e.field()) {
        char head[64];
        std::snprintf(head, sizeof head, "opcode %02X %02X: ", f->opcode & 0xFF, f->opcode >> 8);
        std::string out = head;
        out.append(f->reason);
        char tail[64];
        std::snprintf(tail, sizeof tail, " (byte %zu de %zu)", f->offset, f->size);
        out += tail;
        return out;
    }
    return "sem decodificador para o layout '" + e.no_decoder()->layout + "'";
}

}  // namespace protocol
