// Layouts move, buff, object, gather_end and zone. Positions count only when
// plausible; buff and object find their fields by anchors near the end.
#include "varo_protocol/decoders.hpp"

namespace protocol {

namespace {

constexpr std::uint64_t kEarliestMillis = 1'600'000'000'000;  // September 2020
constexpr std::uint64_t kLatestMillis = 2'200'000'000'000;    // September 2039
constexpr std::uint64_t kFarFutureMillis = 4'102'412'400'000; // 2099-12-31 23:00 UTC, a far-future stamp some buffs carry

bool plausible_millis(std::uint64_t v) { return v >= kEarliestMillis && v <= kLatestMillis; }

}  // namespace

DecodeResult<Decoded::Move> decode_move(Reader& r) {
    Decoded::Move m;
    KX_READ(m.entity, r.read_varint());
    const Bytes body = r.take_rest();
    if (body.empty()) return support::err(r.fail("movimento sem corpo", r.size()));
    const std::uint8_t c = body[0];
    const std::size_t s = (c & 1u) + (c == 0 ? 1u : ((c >> 3) & 1u));
    if (body.size() < s + 13 || !plausible_position_at(body.data() + 1 + s))
        return support::err(r.fail("posição implausível", r.size()));
    const std::uint8_t* p = body.data() + 1 + s;
    m.x = load_f32(p);
    m.y = load_f32(p + 4);
    m.z = load_f32(p + 8);
    return m;
}

DecodeResult<Decoded::Buff> decode_buff(Reader& r) {
    Decoded::Buff b;
    KX_READ(b.first_entity, r.read_varint());
    const Bytes block = r.take_rest();
    const std::size_t n = block.size();
    const std::uint8_t* B = block.data();
    if (n < 12 || !plausible_position_at(B + n - 12))
        return support::err(r.fail("posição implausível no fim do buff", r.size()));
    if (n - 12 < 8) return support::err(r.fail("buff sem timestamp", r.size()));

    // The millisecond timestamp closest before the position.
    std::size_t k = 0;
    for (;; ++k) {
        if (n < 20 + k) return support::err(r.fail("buff sem timestamp", r.size()));
        const std::uint64_t v = load_u64(B + n - 20 - k);
        if (plausible_millis(v) || v == kFarFutureMillis) break;
    }

    // Between the timestamp and the position: the caster, then 2 or 6 bytes.
    const std::uint8_t* between = B + n - 12 - k;
    std::size_t used = 0;
    switch (parse_varint(between, k, b.caster, used)) {
        case VarintStatus::Ok: break;
        case VarintStatus::Short: return support::err(r.fail(reason::payload_short, r.size()));
        case VarintStatus::TooLong: return support::err(r.fail(reason::varint_too_long, r.size()));
        case VarintStatus::TooBig: return support::err(r.fail(reason::varint_too_big, r.size()));
    }
    if (k - used != 2 && k - used != 6)
        return support::err(r.fail("bytes entre quem lançou e a posição fora do esperado", r.size()));
    b.x = load_f32(B + n - 12);
    b.y = load_f32(B + n - 8);
    b.z = load_f32(B + n - 4);
    return b;
}

DecodeResult<Decoded::Object> decode_object(Reader& r) {
    Decoded::Object o;
    KX_READ(o.entity, r.read_varint());
    KX_CHECK(r.skip(2));
    KX_READ(o.object_id, r.read_u32());
    if (o.object_id < 1'000'000 || o.object_id > 9'999'999)
        return support::err(r.fail_here("id de objeto fora de 1.000.000..=9.999.999"));
    const Bytes block = r.take_rest();
    const std::size_t n = block.size();
    const std::uint8_t* B = block.data();
    if (n < 12 || !plausible_position_at(B)) return support::err(r.fail("posição de objeto implausível", r.size()));
    if (n < 23) return support::err(r.fail("objeto curto demais", r.size()));
    if (B[20] < 1 || B[20] > 15 || B[21] != 1) return support::err(r.fail("marca 01 do objeto ausente", r.size()));
    if (n < 31) return support::err(r.fail("objeto sem timestamp", r.size()));
    if (!plausible_millis(load_u64(B + 23))) return support::err(r.fail("timestamp do objeto fora da faixa", r.size()));
    o.x = load_f32(B);
    o.y = load_f32(B + 4);
    o.z = load_f32(B + 8);
    return o;
}

DecodeResult<Decoded::GatherEnd> decode_gather_end(Reader& r) {
    Decoded::GatherEnd g;
    KX_READ(g.object, r.read_varint());
    KX_READ(g.gatherer, r.read_varint());
    if (g.object == 0 || g.gatherer == 0) return support::err(r.fail_here("entidade zero na coleta"));
    KX_CHECK(r.skip(1));
    KX_READ(const Bytes zeros, r.take(7));
    for (std::uint8_t z : zeros)
        if (z != 0) return support::err(r.fail_here("coleta sem os 7 zeros finais"));
    KX_CHECK(r.finish());
    return g;
}

DecodeResult<Decoded::Zone> decode_zone(Reader& r) {
    if (r.remaining() < 24) return support::err(r.fail(reason::payload_short, r.pos()));
    if (r.remaining() > 24) return support::err(r.fail(reason::trailing_bytes, r.pos() + 24));
    const Bytes b = r.take_rest();
    for (std::size_t i = 0; i < 6; ++i)
        if (b[i] != 0) return support::err(r.fail("entrada no mapa sem os 6 zeros iniciais", r.size()));
    if (!plausible_position_at(b.data() + 6)) return support::err(r.fail("posição de entrada implausível", r.size()));
    return Decoded::Zone{load_f32(b.data() + 6), load_f32(b.data() + 10), load_f32(b.data() + 14)};
}

}  // namespace protocol
