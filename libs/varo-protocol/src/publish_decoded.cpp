#include "varo_protocol/decode_payload.hpp"

namespace protocol {

void publish_decoded(std::string_view entry_id, Decoded&& decoded, double t, std::vector<TimedEvent>& out) {
    std::visit(EventPublisher{entry_id, t, out}, decoded.value);
}

}  // namespace protocol
