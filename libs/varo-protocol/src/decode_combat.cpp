// Layouts hit, dot, gauges, cast and death. The flag words select optional
// parts; only the flag values and markers known here are accepted.
#include "varo_protocol/decoders.hpp"

namespace protocol {

ReadResult<void> decode_hit(Reader& r, Decoded::Hit& h) {
    KX_READ(h.target, r.read_varint());
    KX_READ(h.flags, r.read_varint());
    KX_READ(h.flags2, r.read_varint());
    KX_READ(h.actor, r.read_varint());
    KX_READ(h.skill, r.read_u32());
    KX_CHECK(r.skip(1));
    KX_READ(h.small_value, r.read_small());

    const std::uint32_t form = h.flags & 0xF;
    if (form != 0 && form != 4 && form != 6) return support::err(r.fail_here("flags & 0xF desconhecido"));
    if (form == 6) {
        KX_READ(h.b1, r.read_u8());
        KX_CHECK(r.skip(1));
        KX_READ(h.b2, r.read_u8());
    }
    KX_CHECK(r.skip(4));
    KX_READ(h.sequence, r.read_u32());
    KX_READ(h.value5, r.read_varint());
    if (form != 0) {
        KX_READ(h.damage, r.read_varint());
    }
    if ((h.flags & 0x1F) == 0x14) {
        KX_CHECK(r.skip(1));
    }
    if (h.flags & 0x20) {
        KX_READ(const std::uint32_t n, r.read_varint());
        // Every extra takes at least one byte: a larger count cannot fit.
        if (n > r.remaining()) return support::err(r.fail_here("contagem de extras maior que o restante"));
        h.extras.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            KX_READ(const std::uint32_t v, r.read_varint());
            h.extras.push_back(v);
        }
    }
    if ((h.flags2 & 1) || (h.flags & 0x40)) {
        KX_CHECK(r.expect_byte(1, "marcador 01 do bloco"));
        KX_READ(h.block, r.read_u32());
    }
    if (h.sequence > 255) return support::err(r.fail_here("sequência acima de 255"));
    KX_CHECK(r.expect_byte(static_cast<std::uint8_t>(h.sequence), "trailer com a sequência"));
    KX_CHECK(r.expect_byte(0, "trailer 00"));
    if ((h.flags2 & 4) || ((h.flags & h.flags2) & 0x10)) {
        KX_READ(h.tail, r.read_varint());
    }
    KX_CHECK(r.finish());
    return {};
}

DecodeResult<Decoded::Dot> decode_dot(Reader& r) {
    KX_READ(const std::uint32_t target, r.read_varint());
    KX_READ(const std::uint32_t flags, r.read_varint());
    KX_READ(const std::uint32_t actor, r.read_varint());
    Decoded::Dot d;
    if (flags != 10 && flags != 11) {
        switch (flags) {
            case 0: case 1: case 2: case 8: case 9: case 12: case 48: case 56:
                return d;  // a valid form without a tick; the rest is not read
            default:
                return support::err(r.fail_here("flags do DoT desconhecidas"));
        }
    }
    KX_CHECK(r.read_varint());
    KX_CHECK(r.read_u32());
    KX_READ(const std::uint32_t amount, r.read_varint());
    std::uint32_t damage = amount;
    if (flags == 11) {
        KX_READ(damage, r.read_varint());
    }
    KX_READ(const std::uint32_t skill, r.read_u32());
    KX_CHECK(r.finish());
    d.tick = Decoded::Dot::Tick{target, actor, skill, damage};
    return d;
}

DecodeResult<Decoded::Gauges> decode_gauges(Reader& r) {
    Decoded::Gauges g;
    KX_CHECK(decode_gauges(r, g));
    return g;
}

ReadResult<void> decode_gauges(Reader& r, Decoded::Gauges& g) {
    KX_READ(g.entity, r.read_varint());
    KX_READ(g.width_code, r.read_u8());
    KX_READ(const std::uint8_t count, r.read_u8());
    if (count < 1 || count > 8) return support::err(r.fail_here("quantidade de medidores fora de 1..=8"));
    for (std::uint8_t i = 0; i < count; ++i) {
        auto& item = g.items[i];
        KX_READ(item.kind, r.read_u8());
        if (g.width_code == 1 || g.width_code == 3) {
            KX_READ(item.value, r.read_u32());
        } else if (g.width_code == 2) {
            KX_READ(item.value, r.read_u64());
        } else {
            return support::err(r.fail_here("largura de medidor desconhecida"));
        }
    }
    g.count = count;
    if (g.width_code == 3) {
        KX_CHECK(r.skip(10));
    }
    KX_CHECK(r.finish());
    return {};
}

DecodeResult<Decoded::Cast> decode_cast(Reader& r) {
    Decoded::Cast c;
    KX_READ(c.caster, r.read_varint());
    KX_READ(const std::uint8_t option, r.read_u8());
    if (option & 0xF3) return support::err(r.fail_here("opção de conjuração desconhecida"));
    KX_READ(c.skill, r.read_u32());
    KX_CHECK(r.skip(1));
    KX_READ(const std::uint8_t mode, r.read_u8());
    if (mode & 0xFD) return support::err(r.fail_here("modo de conjuração desconhecido"));
    KX_CHECK(r.read_varint());
    if (mode == 2) {
        KX_CHECK(r.skip(12));
    }
    KX_CHECK(r.skip(7));
    KX_READ(const std::uint32_t count, r.read_varint());
    if (count == 1) {
        KX_CHECK(r.read_varint());
    }
    if (option & 4) {
        KX_CHECK(r.read_varint());
    }
    if (option & 8) {
        KX_CHECK(r.read_varint());
    }
    KX_CHECK(r.finish());
    return c;
}

DecodeResult<Decoded::Death> decode_death(Reader& r) {
    Decoded::Death d;
    KX_READ(d.entity, r.read_varint());
    KX_READ(const std::uint32_t zero, r.read_varint());
    if (zero != 0) return support::err(r.fail_here("campo zero"));
    KX_READ(d.small_value, r.read_small());
    KX_CHECK(r.finish());
    return d;
}

}  // namespace protocol
