// The collector's decoding state: takes captured frames one at a time, keeps
// the game's TCP traffic, reassembles each server-to-client stream, cuts it
// into messages, decodes them with the opcode table's layouts and turns them
// into timed game events. It also learns the user's own character and keeps
// the statistics. Used from one thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collector_messages/pipe_message.hpp"
#include "varo_capture/captured_packet.hpp"
#include "varo_protocol/decode_payload.hpp"
#include "varo_protocol/layout.hpp"
#include "varo_protocol/table.hpp"
#include "varo_wire/framer.hpp"
#include "varo_wire/link.hpp"
#include "varo_wire/reassembly.hpp"

namespace collector {

using Stats = messages::Stats;
// How many events of each kind (indexed by messages::EventKind).
using EventCounts = std::array<std::uint64_t, messages::kEventKindCount>;
using EndpointSet = std::unordered_set<wire::Endpoint, wire::EndpointHash>;

// Flows kept at most. Real sessions use a handful; the cap only matters for
// stray or spoofed segments on a game port and for many reconnects.
inline constexpr std::size_t kMaxFlows = 64;
// A flow that saw FIN or RST and then nothing for this long (capture time) is dropped.
inline constexpr double kClosedFlowIdleSeconds = 60.0;

class Pipeline {
public:
    Pipeline(protocol::OpcodeTable table, std::uint16_t initial_port);

    // Remote ends of the game's connections; replaces the previous set.
    void set_servers(EndpointSet servers);
    // Game TCP ports, used when no server endpoint matches; replaces the list.
    void set_ports(std::vector<std::uint16_t> ports);

    // Processes one captured frame and appends its events. True when the
    // frame belongs in a session recording (game traffic either way, or a
    // frame of unknown link type).
    bool process_packet(const capture::PacketView& packet, std::vector<protocol::TimedEvent>& out);
    // The same where the events are only counted by kind (a run whose
    // events go nowhere else): no event is built or kept.
    bool process_packet(const capture::PacketView& packet, EventCounts& counts);

    Stats stats() const;

    const protocol::OpcodeTable& table() const { return table_; }
    std::optional<std::uint32_t> own_entity() const { return own_entity_; }
    std::size_t flow_count() const { return flows_.size(); }

private:
    struct Flow {
        wire::Reassembly reassembly;
        wire::Framer framer;
        std::uint64_t last_used = 0;  // packet tick of the last segment
        double last_time = 0;         // capture time of the last segment
        bool closed = false;          // FIN or RST seen since the last SYN
    };
    // What a message's opcode asks of the pipeline, resolved once per opcode
    // of the table.
    struct Slot {
        enum State : std::uint8_t {
            Free,       // no opcode of the table here
            Known,      // an entry without a layout: not decoded
            NoDecoder,  // a layout name that selects no decoder
            Decode,     // decoded with `layout`
        };
        std::uint16_t opcode = 0;
        State state = Free;
        protocol::Layout layout{};
        std::uint16_t entry = 0;  // position in the table's events (a validated table has at most 65536)
        bool self = false;        // the entry's id is exactly "Self": its characters are the user's own
    };
    const Slot* slot_for(std::uint16_t opcode) const {
        const Slot& s = slots_[static_cast<std::uint32_t>(opcode * slot_multiplier_) >> slot_shift_];
        return s.state != Slot::Free && s.opcode == opcode ? &s : nullptr;
    }

    void place_slots(const std::vector<Slot>& resolved);
    template <class Emit>
    bool process(const capture::PacketView& packet, Emit& emit);
    template <class Emit>
    void handle_message(const wire::FramedMessage& message, double t, Emit& emit);
    // The flow of a segment; the last flow again (the usual case) inline,
    // compared member by member where the segment's parse left them, no key
    // copied (a copy of the freshly written endpoints would wait for their
    // stores).
    Flow& flow_for(const wire::Endpoint& source, const wire::Endpoint& destination, double t) {
        if (cached_flow_ && cached_key_.source == source && cached_key_.destination == destination) return *cached_flow_;
        return find_flow(source, destination, t);
    }
    Flow& find_flow(const wire::Endpoint& source, const wire::Endpoint& destination, double t);
    void drop_flow(std::unordered_map<wire::FlowKey, Flow, wire::FlowKeyHash>::iterator it);
    void evict_for_new_flow(double t);

    protocol::OpcodeTable table_;
    // The table's opcodes hashed without collisions into a table small
    // enough to stay in the first-level cache (a direct index by opcode when
    // no such hash is found): one load per message.
    std::vector<Slot> slots_;
    std::uint32_t slot_multiplier_ = 0;
    unsigned slot_shift_ = 0;
    std::vector<std::uint16_t> ports_;
    EndpointSet server_endpoints_;
    std::optional<std::uint32_t> own_entity_;

    std::unordered_map<wire::FlowKey, Flow, wire::FlowKeyHash> flows_;
    wire::FlowKey cached_key_{};
    Flow* cached_flow_ = nullptr;
    std::uint64_t tick_ = 0;
    // Byte counts of dropped flows, so that coverage still covers every flow seen.
    std::uint64_t retired_stream_bytes_ = 0;
    std::uint64_t retired_framed_bytes_ = 0;

    wire::ChunkList chunks_;
    wire::ContentRoom content_room_;
    Stats counters_;
};

}  // namespace collector
