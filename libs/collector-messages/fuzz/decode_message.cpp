// Decodes arbitrary bytes as a collector message; a message that decodes must
// encode to bytes that decode to the same encoding again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "collector_messages/pipe_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto r = messages::decode_message(std::span(data, size));
    if (!r.ok()) return 0;
    const messages::Bytes once = messages::encode_message(*r);
    if (once.size() > size) std::abort();  // the writer's form is never longer than what was read
    auto again = messages::decode_message(once);
    if (!again.ok()) std::abort();
    if (messages::encode_message(*again) != once) std::abort();
    return 0;
}
