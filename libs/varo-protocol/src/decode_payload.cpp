#include "varo_protocol/decode_payload.hpp"

namespace protocol {

support::Result<Decoded, DecodeError> decode_payload(Layout layout, std::uint16_t opcode, Bytes payload) {
    if (static_cast<std::size_t>(layout) >= kLayoutCount) return support::err(DecodeError{DecodeError::NoDecoder{}});
    if (layout == Layout::hit) {
        // The most frequent layout is decoded straight into the returned value.
        support::Result<Decoded, DecodeError> out{Decoded{Decoded::Hit{}}};
        Reader r(payload, opcode);
        if (auto status = decode_hit(r, *out.value().get_if<Decoded::Hit>()); !status) [[unlikely]]
            out = support::err(DecodeError{status.error()});
        return out;
    }
    // The part goes into the returned value where it is built.
    return decode_layout(layout, opcode, payload, [](auto&& result) -> support::Result<Decoded, DecodeError> {
        if (!result) [[unlikely]] return support::err(DecodeError{result.error()});
        return std::move(result).value();
    });
}

support::Result<Decoded, DecodeError> decode_payload(std::string_view layout, std::uint16_t opcode, Bytes payload) {
    const auto l = layout_from_name(layout);
    if (!l) return support::err(DecodeError{DecodeError::NoDecoder{std::string(layout)}});
    return decode_payload(*l, opcode, payload);
}

}  // namespace protocol
