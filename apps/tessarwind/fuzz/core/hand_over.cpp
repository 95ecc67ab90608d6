// Fuzz target for the single-instance hand-over.
//   - Any bytes as a body: a hand-over or none, never a read past the end.
//   - A hand-over that decodes encodes again (within the size limit) and
//     decodes to the same arguments and folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/hand_over.hpp"

using namespace tessarwind;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto h = decode_hand_over({data, size});
    if (!h) return 0;
    check(size <= kMaxHandOver);
    auto again = encode_hand_over(*h);
    check(again.has_value());
    check(again->size() <= size + 4);
    auto back = decode_hand_over({again->data() + 4, again->size() - 4});
    check(back.has_value() && *back == *h);
    return 0;
}
