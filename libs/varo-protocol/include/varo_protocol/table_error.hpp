// Why an opcode table could not be read or validated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "support/io_error.hpp"

namespace protocol {

struct TableError {
    struct Parse {
        std::string location;  // ".", or a path such as events[3].opcodes[1]
        std::string reason;
    };
    struct Read {
        std::string path;
        support::IoError error;
    };
    struct Format {
        std::uint32_t found = 0;
    };
    struct Game {
        std::string game;
    };
    struct NoOpcodes {
        std::size_t position = 0;
        std::string id;
    };
    struct DuplicateEvent {
        std::string id;
    };
    struct DuplicateOpcode {
        std::uint16_t opcode = 0;
        std::string first;
        std::string second;
    };
    struct OpcodeInUnmapped {
        std::uint16_t opcode = 0;
    };
    struct DuplicateUnmapped {
        std::uint16_t opcode = 0;
    };
    struct UnknownLayout {
        std::string id;
        std::string layout;
    };
    struct Fingerprint {
        std::string fingerprint;
    };

    using Variant = std::variant<Parse, Read, Format, Game, NoOpcodes, DuplicateEvent, DuplicateOpcode,
                                 OpcodeInUnmapped, DuplicateUnmapped, UnknownLayout, Fingerprint>;
    Variant v;

    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    TableError(V&& variant) : v(std::forward<V>(variant)) {}

    template <class V>
    const V* as() const { return std::get_if<V>(&v); }

    std::string display() const;
};

}  // namespace protocol
