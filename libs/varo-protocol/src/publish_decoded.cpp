#include "varo_protocol/decode_payload.hpp"

namespace protocol {

void publish_decoded(std::string_view entry_id, Decoded&& decoded, double t, std::vector<TimedEvent>& out) {
    AppendEvents append{out};
    std::visit(EventEmitter<AppendEvents>{entry_id, t, append}, decoded.value);
}

}  // namespace protocol
