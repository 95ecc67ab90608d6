#include "varo_protocol/decode_payload.hpp"

namespace protocol {

support::Result<Decoded, DecodeError> decode_payload(Layout layout, std::uint16_t opcode, Bytes payload) {
    if (static_cast<std::size_t>(layout) >= kLayoutCount) return support::err(DecodeError{DecodeError::NoDecoder{}});
    support::Result<Decoded, DecodeError> out{Decoded{Decoded::Hit{}}};
    if (layout == Layout::hit) {
        // The most frequent layout is decoded straight into the returned value.
        Reader r(payload, opcode);
        if (auto status = decode_hit(r, *out.value().get_if<Decoded::Hit>()); !status) [[unlikely]]
            out = support::err(DecodeError{status.error()});
        return out;
    }
    auto status = decode_with(layout, opcode, payload, [&out](auto& part) {
        out.value().value.template emplace<std::decay_t<decltype(part)>>(std::move(part));
    });
    if (!status) [[unlikely]] out = support::err(DecodeError{status.error()});
    return out;
}

support::Result<Decoded, DecodeError> decode_payload(std::string_view layout, std::uint16_t opcode, Bytes payload) {
    const auto l = layout_from_name(layout);
    if (!l) return support::err(DecodeError{DecodeError::NoDecoder{std::string(layout)}});
    return decode_payload(*l, opcode, payload);
}

}  // namespace protocol
