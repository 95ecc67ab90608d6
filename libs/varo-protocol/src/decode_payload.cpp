#include "varo_protocol/decode_payload.hpp"

#include "varo_protocol/decoders.hpp"

namespace protocol {

namespace {

template <class T>
support::Result<Decoded, DecodeError> wrap(DecodeResult<T>&& r) {
    if (!r) [[unlikely]] return support::err(DecodeError{r.error()});
    return support::Result<Decoded, DecodeError>(std::move(r).value());
}

// Decodes straight into the returned value: no copy of the decoded fields.
template <class T>
support::Result<Decoded, DecodeError> fill(ReadResult<void> (*decoder)(Reader&, T&), Reader& r) {
    support::Result<Decoded, DecodeError> out{Decoded{T{}}};
    if (auto status = decoder(r, *std::get_if<T>(&out.value().value)); !status) [[unlikely]]
        out = support::err(DecodeError{status.error()});
    return out;
}

}  // namespace

support::Result<Decoded, DecodeError> decode_payload(Layout layout, std::uint16_t opcode, Bytes payload) {
    Reader r(payload, opcode);
    switch (layout) {
        case Layout::hit: return fill(decode_hit, r);
        case Layout::dot: return wrap(decode_dot(r));
        case Layout::gauges: return wrap(decode_gauges(r));
        case Layout::cast: return wrap(decode_cast(r));
        case Layout::death: return wrap(decode_death(r));
        case Layout::spawn: return wrap(decode_spawn(r));
        case Layout::character: return wrap(decode_character(r));
        case Layout::combat_power: return wrap(decode_combat_power(r));
        case Layout::player: return wrap(decode_player(r));
        case Layout::move: return wrap(decode_move(r));
        case Layout::buff: return wrap(decode_buff(r));
        case Layout::object: return wrap(decode_object(r));
        case Layout::gather_end: return wrap(decode_gather_end(r));
        case Layout::pet_collection: return wrap(decode_pet_collection(r));
        case Layout::pet_obtained: {
            // The first two bytes are not part of the pet.
            if (payload.size() < 2) return support::err(DecodeError{r.fail(reason::payload_short, 0)});
            Reader body(payload, opcode, 2);
            return wrap(decode_pet_obtained(body));
        }
        case Layout::self_character: return wrap(decode_self_character(r));
        case Layout::pet_souls: return wrap(decode_pet_souls(r));
        case Layout::pet_level: return wrap(decode_pet_level(r));
        case Layout::zone: return wrap(decode_zone(r));
        case Layout::despawn: return wrap(decode_despawn(r));
    }
    // Only a value outside the enumeration gets here.
    return support::err(DecodeError{DecodeError::NoDecoder{}});
}

support::Result<Decoded, DecodeError> decode_payload(std::string_view layout, std::uint16_t opcode, Bytes payload) {
    const auto l = layout_from_name(layout);
    if (!l) return support::err(DecodeError{DecodeError::NoDecoder{std::string(layout)}});
    return decode_payload(*l, opcode, payload);
}

}  // namespace protocol
