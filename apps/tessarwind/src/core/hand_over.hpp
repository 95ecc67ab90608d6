// What a second start of tessarwind hands over to the running one: its
// arguments and working folder (platform/single_instance.hpp carries it).
//
// The bytes: a little-endian u32 length, then that many bytes (at most
// 64 KiB): a varint count of arguments, each argument as a varint length and
// its bytes (the program path first), then the working folder the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "collector_messages/encoding.hpp"

namespace tessarwind {

inline constexpr std::size_t kMaxHandOver = 64 * 1024;

struct HandOver {
    std::vector<std::string> args;  // as bytes, the program path first
    std::string folder;             // the working folder, as bytes
    bool operator==(const HandOver&) const = default;
};

// The whole message: length and body. None when the body would exceed
// kMaxHandOver.
std::optional<messages::Bytes> encode_hand_over(const HandOver& h);
// The body (without its length): none unless it is exactly one hand-over.
std::optional<HandOver> decode_hand_over(std::span<const std::uint8_t> body);

}  // namespace tessarwind
