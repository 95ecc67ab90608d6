// The failure of decoding one game message payload. Decoders return it as a
// value; nothing in the collector displays it (failures are counted), so the
// offset, size and opcode exist for diagnosis and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace protocol {

// Reasons shared by every reader of a payload.
namespace reason {
inline constexpr std::string_view payload_short = "payload acabou antes do campo";
inline constexpr std::string_view trailing_bytes = "sobram bytes no payload";
inline constexpr std::string_view small_too_big = "valor pequeno acima de 255";
inline constexpr std::string_view varint_too_long = "varint com mais de 5 bytes";
inline constexpr std::string_view varint_too_big = "varint acima de u32";
inline constexpr std::string_view name_not_utf8 = "nome não é UTF-8";
inline constexpr std::string_view no_layout = "layout fora da enumeração";
}  // namespace reason

struct DecodeError {
    // A reader operation or a decoder check failed.
    struct Field {
        std::string_view reason;   // a fixed text with static storage
        std::size_t offset = 0;    // byte offset into the payload (opcode not counted)
        std::size_t size = 0;      // payload size
        std::uint16_t opcode = 0;
        bool operator==(const Field&) const = default;
    };
    // The layout name selects no decoder.
    struct NoDecoder {
        std::string layout;
        bool operator==(const NoDecoder&) const = default;
    };

    std::variant<Field, NoDecoder> value;

    DecodeError(Field f) : value(f) {}
    DecodeError(NoDecoder n) : value(std::move(n)) {}

    const Field* field() const { return std::get_if<Field>(&value); }
    const NoDecoder* no_decoder() const { return std::get_if<NoDecoder>(&value); }

    bool operator==(const DecodeError&) const = default;
};

// A one-line description for logs and test output, e.g.
// "opcode 1A 2B: sobram bytes no payload (byte 7 de 9)".
std::string describe(const DecodeError& e);

}  // namespace protocol
