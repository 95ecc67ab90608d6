#include "collector/pipeline.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "varo_wire/framer_cut.hpp"

namespace collector {

using messages::GameEvent;
using protocol::Decoded;
using protocol::Layout;
using protocol::TimedEvent;

Pipeline::Pipeline(protocol::OpcodeTable table, std::uint16_t initial_port)
    : table_(std::move(table)), ports_{initial_port} {
    // A packet's stream bytes are read before the next packet: they need not
    // be copied out of the packet.
    chunks_.borrow_input(true);
    // Resolve every opcode's entry and layout once. A validated table lists
    // every opcode once, so the slots answer exactly as the table's lookup.
    const auto& events = table_.file().events;
    std::vector<Slot> resolved;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const protocol::EventEntry& e = events[i];
        Slot slot;
        slot.entry = static_cast<std::uint16_t>(i);
        slot.self = e.id == "Self";
        if (!e.layout) {
            slot.state = Slot::Known;
        } else if (const auto layout = protocol::layout_from_name(*e.layout)) {
            slot.state = Slot::Decode;
            slot.layout = *layout;
        } else {
            slot.state = Slot::NoDecoder;
        }
        for (const std::uint16_t op : e.opcodes) {
            slot.opcode = op;
            resolved.push_back(slot);
        }
    }
    place_slots(resolved);
}

void Pipeline::place_slots(const std::vector<Slot>& resolved) {
    // Multiplicative hashing (opcode * m, top bits) into 2^bits slots, trying
    // a few hundred odd multipliers per size; tables list a few dozen opcodes.
    if (resolved.size() <= 1024) {
        std::vector<Slot> slots;
        for (unsigned bits = 1; bits <= 12; ++bits) {
            if ((std::size_t{1} << bits) < 2 * resolved.size()) continue;
            std::uint32_t m = 0x9E3779B1u;
            for (int attempt = 0; attempt < 400; ++attempt, m = m * 1664525u + 1013904223u) {
                const std::uint32_t mult = m | 1u;
                slots.assign(std::size_t{1} << bits, Slot{});
                bool collision = false;
                for (const Slot& r : resolved) {
                    Slot& s = slots[static_cast<std::uint32_t>(r.opcode * mult) >> (32 - bits)];
                    if (s.state != Slot::Free && s.opcode != r.opcode) {
                        collision = true;
                        break;
                    }
                    if (s.state == Slot::Free) s = r;  // the first entry that lists an opcode wins
                }
                if (!collision) {
                    slots_ = std::move(slots);
                    slot_multiplier_ = mult;
                    slot_shift_ = 32 - bits;
                    return;
                }
            }
        }
    }
    // Opcode * 2^16, top 16 bits: the opcode itself.
    slots_.assign(65536, Slot{});
    slot_multiplier_ = 65536;
    slot_shift_ = 16;
    for (const Slot& r : resolved) {
        if (slots_[r.opcode].state == Slot::Free) slots_[r.opcode] = r;
    }
}

void Pipeline::set_servers(EndpointSet servers) { server_endpoints_ = std::move(servers); }

void Pipeline::set_ports(std::vector<std::uint16_t> ports) { ports_ = std::move(ports); }

namespace {

// The position of T among the alternatives of a variant.
template <class T, class V>
struct AlternativeIndex;
template <class T, class... Ts>
struct AlternativeIndex<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        std::size_t i = 0;
        const bool found = ((std::is_same_v<T, Ts> || (++i, false)) || ...);
        return found ? i : sizeof...(Ts);
    }();
};

// Counts each event by its kind: a decoded part's events are counted
// without being made (count), the pipeline's own are dropped once made.
struct CountEvents {
    EventCounts& counts;
    template <class T>
    void count() {
        constexpr std::size_t kind = AlternativeIndex<T, GameEvent::Variant>::value;
        static_assert(kind < messages::kEventKindCount);
        ++counts[kind];
    }
    template <class T>
    void operator()(double, T&&) {
        count<std::decay_t<T>>();
    }
};

}  // namespace

bool Pipeline::process_packet(const capture::PacketView& packet, std::vector<protocol::TimedEvent>& out) {
    protocol::AppendEvents append{out};
    return process(packet, append);
}

bool Pipeline::process_packet(const capture::PacketView& packet, EventCounts& counts) {
    CountEvents count{counts};
    return process(packet, count);
}

template <class Emit>
bool Pipeline::process(const capture::PacketView& packet, Emit& emit) {
    const wire::LinkFrame link = wire::parse_link_frame(packet.link, packet.data);
    if (link.kind == wire::LinkFrame::OtherProtocol) return false;
    if (link.kind == wire::LinkFrame::Unknown) {
        ++counters_.unknown_link;
        return true;
    }
    wire::TcpSegment segment;
    if (!wire::parse_ip_tcp(link.ip, segment)) return false;
    const wire::TcpSegment* seg = &segment;

    bool server_to_client;
    auto has_port = [this](std::uint16_t port) {
        return std::find(ports_.begin(), ports_.end(), port) != ports_.end();
    };
    if (!server_endpoints_.empty() && server_endpoints_.contains(seg->source)) {
        server_to_client = true;
    } else if (!server_endpoints_.empty() && server_endpoints_.contains(seg->destination)) {
        server_to_client = false;
    } else if (has_port(seg->source.port)) {
        server_to_client = true;
    } else if (has_port(seg->destination.port)) {
        server_to_client = false;
    } else {
        return false;  // not the game's traffic
    }
    ++counters_.packets;
    if (!server_to_client) return true;

    Flow& flow = flow_for(seg->source, seg->destination, packet.t);
    flow.last_used = ++tick_;
    flow.last_time = packet.t;
    if (seg->flags & wire::kTcpSyn) flow.closed = false;
    if (seg->flags & (wire::kTcpFin | wire::kTcpRst)) flow.closed = true;

    // Each message is handled as the framer cuts it.
    auto on_message = [this, t = packet.t, &emit](const wire::FramedMessage& message) { handle_message(message, t, emit); };
    if (flow.reassembly.take_in_order(seg->seq, seg->flags, seg->payload.size())) {
        // The usual segment: the stream goes on with its whole payload.
        counters_.s2c_bytes += seg->payload.size();
        flow.framer.push_each(seg->payload, content_room_, on_message);
    } else {
        chunks_.clear();
        flow.reassembly.push_segment(seg->seq, seg->flags, seg->payload, chunks_);
        for (const wire::StreamChunk& chunk : chunks_) {
            if (chunk.kind == wire::StreamChunk::Gap) {
                ++counters_.tcp_gaps;
                flow.framer.gap();
            } else {
                counters_.s2c_bytes += chunk.size;
                flow.framer.push_each(chunks_.data(chunk), content_room_, on_message);
            }
        }
    }
    return true;
}

template <class Emit>
void Pipeline::handle_message(const wire::FramedMessage& message, double t, Emit& emit) {
    ++counters_.frames;
    const Slot* slot = slot_for(message.opcode);
    if (!slot) {
        ++counters_.unknown_opcodes;
        return;
    }
    if (slot->state == Slot::Known) return;  // known, not decoded
    if (slot->state == Slot::NoDecoder) {
        // A layout name that selects no decoder: a layout error, like any
        // payload that does not decode.
        ++counters_.layout_errors;
        return;
    }
    // Each decoded part goes straight to its events: no Decoded is built.
    auto publish = [&](auto& part) {
        using Part = std::decay_t<decltype(part)>;
        if constexpr (std::is_same_v<Part, Decoded::Gauges>) {
            // Gauges with width code 1 or 3 only come for the user's own character.
            if ((part.width_code == 1 || part.width_code == 3) && own_entity_ != part.entity) {
                own_entity_ = part.entity;
                emit(t, GameEvent::Character{part.entity, std::nullopt, true});
            }
        }
        // Only these parts yield the user's own character (a `character`
        // with is_self, a `self_profile`); a player's is never the user's.
        if constexpr (std::is_same_v<Part, Decoded::Character>) {
            if (slot->self) own_entity_ = part.entity;
        } else if constexpr (std::is_same_v<Part, Decoded::SelfCharacter>) {
            own_entity_ = part.entity;
        }
        // Only a `character` reads the entry's id.
        std::string_view entry_id;
        if constexpr (std::is_same_v<Part, Decoded::Character>) entry_id = table_.file().events[slot->entry].id;
        protocol::EventEmitter<Emit>{entry_id, t, emit}(part);
    };
    if (protocol::decode_with(slot->layout, message.opcode, message.payload, [&](auto& part) {
            ++counters_.decoded;
            publish(part);
        })) {
        return;
    }
    ++counters_.layout_errors;
    // Player records that do not decode often still carry a readable
    // character (entity and name).
    if (slot->layout == Layout::player || slot->layout == Layout::self_character) {
        (void)protocol::decode_with(Layout::character, message.opcode, message.payload, publish);
    }
}

Pipeline::Flow& Pipeline::find_flow(const wire::Endpoint& source, const wire::Endpoint& destination, double t) {
    const wire::FlowKey key{source, destination};
    auto it = flows_.find(key);
    if (it == flows_.end()) {
        evict_for_new_flow(t);
        it = flows_.emplace(key, Flow{}).first;
    }
    cached_key_ = key;
    cached_flow_ = &it->second;
    return it->second;
}

void Pipeline::drop_flow(std::unordered_map<wire::FlowKey, Flow, wire::FlowKeyHash>::iterator it) {
    retired_stream_bytes_ += it->second.framer.stream_bytes();
    retired_framed_bytes_ += it->second.framer.framed_bytes();
    if (cached_flow_ == &it->second) cached_flow_ = nullptr;
    flows_.erase(it);
}

void Pipeline::evict_for_new_flow(double t) {
    // Closed connections that stayed quiet are done with.
    for (auto it = flows_.begin(); it != flows_.end();) {
        auto next = std::next(it);
        if (it->second.closed && t - it->second.last_time >= kClosedFlowIdleSeconds) drop_flow(it);
        it = next;
    }
    if (flows_.size() < kMaxFlows) return;
    // Then the least recently used flow that is not from a known server,
    // or, when every flow is, the least recently used of all.
    auto victim = flows_.end();
    bool victim_is_server = true;
    for (auto it = flows_.begin(); it != flows_.end(); ++it) {
        const bool is_server = server_endpoints_.contains(it->first.source);
        if (victim == flows_.end() || (victim_is_server && !is_server) ||
            (victim_is_server == is_server && it->second.last_used < victim->second.last_used)) {
            victim = it;
            victim_is_server = is_server;
        }
    }
    if (victim != flows_.end()) drop_flow(victim);
}

Stats Pipeline::stats() const {
    Stats s = counters_;
    s.trace_errors = 0;
    std::uint64_t stream = retired_stream_bytes_;
    std::uint64_t framed = retired_framed_bytes_;
    for (const auto& [key, flow] : flows_) {
        stream += flow.framer.stream_bytes();
        framed += flow.framer.framed_bytes();
    }
    s.coverage = stream == 0 ? 0 : static_cast<std::uint16_t>(std::min<std::uint64_t>(framed * 1000 / stream, 1000));
    return s;
}

}  // namespace collector
