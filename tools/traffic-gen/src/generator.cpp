/*
 * Simulates a captured game session frame by frame and, at the same time, predicts what the
 * collector will report. Generator::next takes frames from Impl's ready queue and calls step until
 * one is there. Each step advances play by one tick, asks the scenario for game messages and
 * encodes them into one server write with padding and containers. It cuts the write into TCP
 * segments with rare swaps, retransmissions and a planned loss, then adds client and unrelated
 * traffic. Each server segment also goes through a model of the reassembler (on_server_segment,
 * deliver_to), which passes fully delivered messages to evaluate to fill Expected. While a loss is
 * open, the loss window holds back reordering, retransmissions, new losses and reconnection.
 */
#include "trafficgen/generator.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <string>

#include "raid_scene.hpp"
#include "wire_builders.hpp"
#include "world.hpp"

namespace trafficgen {

using messages::GameEvent;
using wire::Endpoint;
using wiretest::Bytes;

namespace {

// Server segments are drawn between 536 bytes and this size.
constexpr std::size_t kMss = 1460;
constexpr std::size_t kMaxPendingSegments = 256;  // the reassembler's limit: one more declares a hole
// Each step is 0.1 s of play; elapsed counts these ticks, separately from the packet clock now_us.
constexpr double kTick = 0.1;

// One top-level message of the server's stream, with the game messages it
// carries (one, or the content of a container).
struct TopMsg {
    std::uint64_t start = 0;  // stream offset of its first byte (after padding)
    std::uint64_t end = 0;    // one past its last byte
    std::vector<GameMsg> inner;
};

// Replaced wholesale by connect, which drops any queued or pending state. Offsets count stream
// bytes from 0, and the sequence number is isn + 1 + offset, wrapping in 32 bits.
struct Connection {
    Endpoint server;
    Endpoint client;
    std::uint32_t server_isn = 0;
    std::uint32_t client_isn = 0;
    std::uint64_t sent = 0;         // server stream bytes cut into segments so far
    std::uint64_t client_sent = 0;  // client stream bytes
    // What the collector's reassembler and framer will have done:
    std::uint64_t delivered_to = 0;            // contiguous stream offset delivered
    // Keyed by segment start, so a second segment with the same start is ignored by emplace.
    std::map<std::uint64_t, std::uint64_t> pending;  // segments ahead of a hole: start -> end
    std::uint64_t resume_at = 0;               // messages starting before this are lost
    std::deque<TopMsg> queued;                 // messages not yet delivered, stream order
};

}  // namespace

struct Generator::Impl {
    // The scenario draws from the same rng as the transport, so the whole capture depends on the
    // seed and on the order of the draws.
    Impl(const Options& o, const protocol::OpcodeTable& t) : opt(o), table(t), rng(o.seed), opcodes(t) {
        if (o.scene == Scene::raid) {
            auto scene = std::make_unique<RaidScene>(rng, opcodes, RaidSettings{o.duration_seconds, o.raid_players,
                                                                                o.messages_per_second});
            // A borrowed pointer to the scene that world owns, kept so that finish can ask for its
            // facts.
            raid = scene.get();
            world = std::move(scene);
            // The scene is meant to arrive whole: no losses, no reconnection.
            next_loss = std::numeric_limits<double>::infinity();
            next_reconnect = std::numeric_limits<double>::infinity();
        } else {
            world = std::make_unique<World>(rng, opcodes);
        }
    }

    Options opt;
    const protocol::OpcodeTable& table;
    Rng rng;
    OpcodeMap opcodes;
    std::unique_ptr<Scenario> world;
    RaidScene* raid = nullptr;
    Expected expected;
    std::vector<protocol::TimedEvent> scratch;
    // Remembered so that the synthetic self Character event is only added when the entity changes.
    std::optional<std::uint32_t> own;  // the pipeline's own entity, as it will learn it
    std::uint64_t framed_bytes = 0;

    std::deque<capture::CapturedPacket> ready;
    std::int64_t now_us = 0;
    double elapsed = 0;
    bool started = false;
    bool finished = false;
    Connection conn;
    std::uint16_t next_client_port = 0;
    double next_loss = 45;
    double next_reconnect = 90;
    bool loss_window = false;

    // ---- packets ----

    double packet_time() const {
        // Whole seconds plus the microsecond remainder. Example: now_us = 1765000000123456 gives
        // 1765000000.123456.
        const std::int64_t sec = now_us / 1'000'000;
        return static_cast<double>(sec) + static_cast<double>(now_us - sec * 1'000'000) / 1e6;
    }
    // Moves the clock forward a uniform number of microseconds in [lo, hi].
    void advance(std::int64_t lo, std::int64_t hi) { now_us += static_cast<std::int64_t>(rng.range(static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(hi))); }

    // Every frame passes through here, game or not, so capture_packets and capture_bytes count
    // them all. Link 1 is Ethernet.
    void push_frame(Bytes frame) {
        capture::CapturedPacket p;
        p.data = std::move(frame);
        p.t = packet_time();
        p.link = 1;
        expected.capture_packets += 1;
        expected.capture_bytes += p.data.size();
        ready.push_back(std::move(p));
    }

    void push_ip(const Bytes& ip, bool ipv6 = false) {
        std::vector<wiretest::VlanTag> tags;
        // About 2% of IP packets get one 802.1Q tag with a VLAN id from 1 to 4094.
        if (rng.chance(0.02)) tags.push_back({0x8100, static_cast<std::uint16_t>(rng.range(1, 4094))});
        push_frame(wiretest::ethernet_frame(ipv6 ? 0x86DD : 0x0800, ip, tags));
    }

    // Each side's ack is the other side's isn + 1 plus its stream bytes so far. Only
    // game-connection segments are counted in stats.packets.
    void game_segment(bool from_server, std::uint8_t flags, std::uint32_t seq, wire::ByteView payload) {
        wiretest::TcpSpec segment;
        segment.source = from_server ? conn.server : conn.client;
        segment.destination = from_server ? conn.client : conn.server;
        segment.seq = seq;
        segment.ack = from_server ? conn.client_isn + 1 + static_cast<std::uint32_t>(conn.client_sent)
                               : conn.server_isn + 1 + static_cast<std::uint32_t>(conn.sent);
        segment.flags = flags;
        segment.payload = payload;
        push_ip(wiretest::ip_tcp_packet(segment, static_cast<std::uint16_t>(rng.next())));
        expected.stats.packets += 1;
    }

    // ---- what the pipeline will make of the server's stream ----

    void on_server_segment(std::uint64_t a, std::uint64_t b) {
        Connection& c = conn;
        // Covers only bytes that are already delivered, for example a retransmission.
        if (b <= c.delivered_to) return;  // a retransmission of delivered bytes
        // A segment that starts at or before the delivered edge extends it.
        if (a <= c.delivered_to) {
            deliver_to(b);
            return;
        }
        // Otherwise the segment lies ahead of a hole, and only a new start counts. The 257th
        // pending segment makes the model count a gap.
        if (c.pending.emplace(a, b).second && c.pending.size() > kMaxPendingSegments) {
            // The reassembler gives up on the hole before the nearest segment.
            expected.stats.tcp_gaps += 1;
            // Delivery jumps to the first pending start. resume_at marks every queued message that
            // began before it as lost, and deliver_to then takes in the pending chain.
            const std::uint64_t next = c.pending.begin()->first;
            c.delivered_to = next;
            c.resume_at = next;
            deliver_to(next);
            // Re-enabled here so that reordering, retransmissions and later losses can happen
            // again.
            loss_window = false;
        }
    }

    // Merges pending segments that start at or before the new edge. Example: delivered 1000, b =
    // 2000 and pending {2000→3000, 3500→4000} give 3000, and 3500 stays pending.
    void deliver_to(std::uint64_t b) {
        Connection& c = conn;
        std::uint64_t to = std::max(c.delivered_to, b);
        while (!c.pending.empty() && c.pending.begin()->first <= to) {
            to = std::max(to, c.pending.begin()->second);
            c.pending.erase(c.pending.begin());
        }
        // Each stream byte adds to s2c_bytes only once, when it becomes contiguous.
        expected.stats.s2c_bytes += to - c.delivered_to;
        c.delivered_to = to;
        const double t = packet_time();
        // Queued messages are in stream order, so the front is the only one that can complete
        // next; a message only partly delivered waits.
        while (!c.queued.empty() && c.queued.front().end <= to) {
            TopMsg m = std::move(c.queued.front());
            c.queued.pop_front();
            // The planned loss ends exactly at a message start, which becomes resume_at, so that
            // message survives and earlier messages touching the lost bytes are dropped.
            if (m.start < c.resume_at) continue;  // lost with the hole
            // framed_bytes becomes the numerator of the coverage ratio in finish.
            framed_bytes += m.end - m.start;
            for (GameMsg& g : m.inner) evaluate(g, t);
        }
    }

    // frames counts every game message, even unknown ones and ones without a layout. Unknown
    // opcodes are only counted, and entries without a layout publish nothing.
    void evaluate(GameMsg& g, double t) {
        expected.stats.frames += 1;
        const protocol::EventEntry* entry = table.lookup(g.opcode);
        if (!entry) {
            expected.stats.unknown_opcodes += 1;
            return;
        }
        if (!entry->layout) return;
        // Without keep_events, events go to scratch so event_count still sees them; scratch is
        // cleared after each message.
        std::vector<protocol::TimedEvent>& out = opt.keep_events ? expected.events : scratch;
        const std::size_t before = out.size();
        if (g.outcome == GameMsg::Outcome::Decodes) {
            expected.stats.decoded += 1;
            // Gauges of width code 1 or 3 for an entity other than the known own one add a self
            // Character event ahead of the published ones.
            if (const auto* gauges = g.decoded->get_if<protocol::Decoded::Gauges>();
                gauges && (gauges->width_code == 1 || gauges->width_code == 3) && own != gauges->entity) {
                own = gauges->entity;
                GameEvent ev;
                ev.value = GameEvent::Character{gauges->entity, std::nullopt, true};
                out.push_back({t, std::move(ev)});
            }
        } else {
            // Fallback messages count as layout errors, yet their decoded value is still published
            // below.
            expected.stats.layout_errors += 1;
        }
        const std::size_t from = out.size();
        // Events added from here on are scanned, and a self Character or a SelfProfile updates own
        // for the next messages.
        protocol::publish_decoded(entry->id, protocol::Decoded{*g.decoded}, t, out);
        for (std::size_t i = from; i < out.size(); ++i) {
            if (const auto* ch = std::get_if<GameEvent::Character>(&out[i].event.value); ch && ch->is_self) own = ch->entity;
            if (const auto* sp = std::get_if<GameEvent::SelfProfile>(&out[i].event.value)) own = sp->entity;
        }
        expected.event_count += out.size() - before;
        if (!opt.keep_events) scratch.clear();
    }

    // ---- the server's stream ----

    Bytes encode(std::vector<GameMsg>& msgs, std::vector<TopMsg>& tops) {
        Bytes w;
        std::size_t i = 0;
        while (i < msgs.size()) {
            if (rng.chance(0.04)) w.insert(w.end(), rng.range(1, 64), 0);
            TopMsg top;
            // Recorded after the padding, as an absolute stream offset, so padding is never part
            // of a message.
            top.start = conn.sent + w.size();
            const std::size_t left = msgs.size() - i;
            if (left >= 3 && rng.chance(0.1)) {
                const std::size_t k = std::min<std::size_t>(left, rng.range(2, 8));
                Bytes content;
                for (std::size_t j = 0; j < k; ++j) {
                    if (rng.chance(0.1)) content.insert(content.end(), rng.range(1, 8), 0);
                    wiretest::append(content, wiretest::frame_message(msgs[i + j].opcode, msgs[i + j].payload));
                    top.inner.push_back(std::move(msgs[i + j]));
                }
                if (rng.chance(0.15)) content = wiretest::frame_body(wiretest::container_body(content));  // nested
                const Bytes body = rng.chance(0.5)
                                       ? wiretest::container_body(content)
                                       : wiretest::prefixed_container_body(static_cast<std::uint8_t>(rng.range(0xF0, 0xFE)), content);
                wiretest::append(w, wiretest::frame_body(body));
                i += k;
            } else {
                wiretest::append(w, wiretest::frame_message(msgs[i].opcode, msgs[i].payload));
                top.inner.push_back(std::move(msgs[i]));
                ++i;
            }
            top.end = conn.sent + w.size();
            tops.push_back(std::move(top));
        }
        return w;
    }

    // Cuts one write of the server into segments and sends them.
    void send_write(const Bytes& w, const std::vector<TopMsg>& tops) {
        if (opt.on_server_write) {
            std::size_t messages = 0;
            for (const TopMsg& t : tops) messages += t.inner.size();
            opt.on_server_write(packet_time(), w, messages);
        }
        const std::uint64_t base = conn.sent;
        // A loss: the segment that ends where a message starts whose follower
        // comes in the same next segment, so the framer finds its way back.
        std::optional<std::uint64_t> lost_end;
        // A loss needs at least four messages. It picks the first message j from 2 whose follower
        // ends within one MSS of j's start and which starts after the write's first byte, so the
        // lost segment has bytes.
        if (!loss_window && elapsed >= next_loss && tops.size() >= 4) {
            for (std::size_t j = 2; j + 1 < tops.size(); ++j) {
                if (tops[j + 1].end - tops[j].start <= kMss && tops[j].start > base) {
                    lost_end = tops[j].start;
                    break;
                }
            }
            if (lost_end) {
                // The next loss can come no earlier than 300 s of play later.
                next_loss = elapsed + 300;
                loss_window = true;
            }
        }
        struct Seg {
            std::uint64_t a, b;
            bool lost;
        };
        std::vector<Seg> segs;
        std::uint64_t pos = base;
        const std::uint64_t end = base + w.size();
        while (pos < end) {
            std::uint64_t size = rng.range(536, kMss);
            // Segments before the loss point are cut so that one ends exactly at it.
            if (lost_end && pos < *lost_end) size = std::min<std::uint64_t>(size, *lost_end - pos);
            // The segment starting at the loss point grows to cover the follower's end, so
            // messages j and j + 1 arrive whole in one segment.
            if (lost_end && pos == *lost_end) {
                for (const TopMsg& t : tops)
                    if (t.start == *lost_end) {
                        const auto* next = &t + 1;
                        size = std::max<std::uint64_t>(size, next->end - pos);
                    }
            }
            size = std::min<std::uint64_t>(size, end - pos);
            // Only the segment ending at lost_end is marked lost; earlier segments of the write
            // are still sent.
            segs.push_back({pos, pos + size, lost_end && pos + size == *lost_end});
            pos += size;
        }
        // Queued before any segment is sent, so deliver_to finds these messages as soon as their
        // bytes arrive.
        for (const TopMsg& t : tops) conn.queued.push_back(t);
        conn.sent = end;

        std::size_t since_ack = 0;
        for (std::size_t k = 0; k < segs.size(); ++k) {
            // With 2% chance, and only when no loss is open or planned, segment k + 1 is sent
            // before k. Sending k then fills the gap and deliver_to merges both.
            const bool swap = !loss_window && !lost_end && k + 1 < segs.size() && rng.chance(0.02);
            const std::size_t order[2] = {swap ? k + 1 : k, k};
            for (std::size_t n = 0; n < (swap ? 2u : 1u); ++n) {
                const Seg& s = segs[order[n]];
                advance(15, 120);
                // A lost segment still moves the clock but produces no frame.
                if (s.lost) continue;
                const std::uint32_t seq = conn.server_isn + 1 + static_cast<std::uint32_t>(s.a);
                game_segment(true, wire::kTcpAck | wire::kTcpPsh, seq,
                             wire::ByteView(w).subspan(static_cast<std::size_t>(s.a - base), static_cast<std::size_t>(s.b - s.a)));
                on_server_segment(s.a, s.b);
            }
            if (swap) ++k;
            // With 1% chance segment k is sent again; the model sees it as already delivered and
            // ignores it.
            if (!loss_window && !lost_end && rng.chance(0.01)) {
                // A retransmission of something already delivered.
                const Seg& s = segs[k];
                advance(200, 2000);
                game_segment(true, wire::kTcpAck, conn.server_isn + 1 + static_cast<std::uint32_t>(s.a),
                             wire::ByteView(w).subspan(static_cast<std::size_t>(s.a - base), static_cast<std::size_t>(s.b - s.a)));
                on_server_segment(s.a, s.b);
            }
            // The client acknowledges every second segment.
            if (++since_ack == 2) {
                since_ack = 0;
                advance(20, 200);
                game_segment(false, wire::kTcpAck, conn.client_isn + 1 + static_cast<std::uint32_t>(conn.client_sent), {});
            }
        }
    }

    // 12 to 180 random bytes from the client. client_sent grows so later acks and sequence numbers
    // stay consistent.
    void client_message() {
        Bytes payload(rng.range(12, 180));
        for (auto& b : payload) b = static_cast<std::uint8_t>(rng.below(256));
        advance(100, 3000);
        game_segment(false, wire::kTcpAck | wire::kTcpPsh, conn.client_isn + 1 + static_cast<std::uint32_t>(conn.client_sent), payload);
        conn.client_sent += payload.size();
    }

    // Each connection gets a new server address ending in random bytes, and the client port rises
    // by one on each reconnection after a random first port.
    void connect() {
        conn = Connection{};
        conn.server = Endpoint::v4(52, 78, static_cast<std::uint8_t>(rng.range(1, 254)), static_cast<std::uint8_t>(rng.range(1, 254)), kGamePort);
        next_client_port = next_client_port ? next_client_port + 1 : static_cast<std::uint16_t>(rng.range(49152, 60000));
        conn.client = Endpoint::v4(192, 168, 1, 20, next_client_port);
        conn.server_isn = static_cast<std::uint32_t>(rng.next());
        conn.client_isn = static_cast<std::uint32_t>(rng.next());
        // The first server isn is set 100000 to 400000 below the wrap, so sequence numbers wrap
        // within that many stream bytes.
        if (!started) conn.server_isn = 0xFFFFFFFFu - static_cast<std::uint32_t>(rng.range(100000, 400000));  // wraps early
        advance(100, 1000);
        // The three-way handshake, with the SYN/ACK 20 to 40 ms after the SYN.
        game_segment(false, wire::kTcpSyn, conn.client_isn, {});
        advance(20000, 40000);
        game_segment(true, wire::kTcpSyn | wire::kTcpAck, conn.server_isn, {});
        advance(100, 500);
        game_segment(false, wire::kTcpAck, conn.client_isn + 1, {});
    }

    void disconnect() {
        advance(100, 1000);
        // The server's FIN, then the client's FIN. The server's last ACK uses isn + 2 + sent
        // because its own FIN took one sequence number.
        game_segment(true, wire::kTcpFin | wire::kTcpAck, conn.server_isn + 1 + static_cast<std::uint32_t>(conn.sent), {});
        advance(100, 1000);
        game_segment(false, wire::kTcpFin | wire::kTcpAck, conn.client_isn + 1 + static_cast<std::uint32_t>(conn.client_sent), {});
        advance(100, 1000);
        game_segment(true, wire::kTcpAck, conn.server_isn + 2 + static_cast<std::uint32_t>(conn.sent), {});
    }

    // ---- traffic that is not the game's ----

    void unrelated() {
        const Endpoint me = Endpoint::v4(192, 168, 1, 20, static_cast<std::uint16_t>(rng.range(40000, 48000)));
        if (rng.chance(0.05)) {
            const Endpoint dns = Endpoint::v4(192, 168, 1, 1, 53);
            // A query for an A record and its answer.
            const auto id = static_cast<std::uint16_t>(rng.next());
            Bytes q{static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
            static const char* const kHosts[] = {"\x05" "cdn01" "\x07" "example" "\x03" "net", "\x03" "api" "\x07" "example" "\x03" "com",
                                                 "\x04" "time" "\x07" "example" "\x03" "org"};
            const std::string host = kHosts[rng.below(std::size(kHosts))];
            q.insert(q.end(), host.begin(), host.end());
            q.insert(q.end(), {0, 0, 1, 0, 1});
            advance(10, 500);
            push_ip(wiretest::ipv4_udp_packet(me, dns, q));
            // The answer reuses the query: bytes 2 and 3 become response flags, the answer count
            // becomes 1 and one address record is appended.
            Bytes a = q;
            a[2] = 0x81;
            a[3] = 0x80;
            a[7] = 1;  // one answer
            a.insert(a.end(), {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4, 93, 184, 216,
                               static_cast<std::uint8_t>(rng.range(1, 254))});
            advance(5000, 30000);
            push_ip(wiretest::ipv4_udp_packet(dns, me, a));
        }
        if (rng.chance(0.1)) {
            const Endpoint web = Endpoint::v4(151, 101, 1, static_cast<std::uint8_t>(rng.range(1, 200)), 443);
            Bytes p(rng.range(100, 1400));
            for (auto& b : p) b = static_cast<std::uint8_t>(rng.below(256));
            advance(10, 500);
            push_ip(wiretest::ip_tcp_packet({web, me, static_cast<std::uint32_t>(rng.next()), 1, wire::kTcpAck | wire::kTcpPsh, 501, p}));
            advance(10, 500);
            push_ip(wiretest::ip_tcp_packet({me, web, 1, static_cast<std::uint32_t>(rng.next()), wire::kTcpAck, 501, {}}));
        }
        if (rng.chance(0.02)) {
            std::array<std::uint8_t, 16> a{0x20, 0x01, 0x0d, 0xb8}, b{0x26, 0x06, 0x47, 0x00};
            a[15] = 0x20;
            b[15] = static_cast<std::uint8_t>(rng.range(1, 200));
            Bytes p(rng.range(50, 900), 0x33);
            advance(10, 500);
            push_ip(wiretest::ip_tcp_packet({Endpoint::v6(b, 443), Endpoint::v6(a, 50100), 77, 1, wire::kTcpAck, 300, p}), true);
        }
        if (rng.chance(0.01)) {
            Bytes arp{0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01};
            arp.resize(28, 0x11);
            advance(10, 500);
            push_frame(wiretest::ethernet_frame(0x0806, arp));
        }
        if (rng.chance(0.002)) {
            // An IPX frame: a link layer the collector does not read.
            advance(10, 500);
            push_frame(wiretest::ethernet_frame(0x8137, Bytes(40, 0xFF)));
            // The only unrelated frame the expected stats count.
            expected.stats.unknown_link += 1;
        }
    }

    // ---- the session ----

    void step() {
        // The first call sets the clock from start_time, connects and sends the scenario's
        // opening, without a tick, so elapsed stays 0.
        if (!started) {
            now_us = static_cast<std::int64_t>(opt.start_time * 1e6);
            connect();
            started = true;
            std::vector<GameMsg> opening;
            world->opening(opening);
            std::vector<TopMsg> tops;
            const Bytes w = encode(opening, tops);
            send_write(w, tops);
            return;
        }
        // The session ends only when both the play time and the byte minimum are reached;
        // capture_bytes includes every frame.
        const bool long_enough = elapsed >= opt.duration_seconds && expected.capture_bytes >= opt.min_capture_bytes;
        if (long_enough) {
            disconnect();
            finish();
            return;
        }
        const std::int64_t tick_start = now_us;
        elapsed += kTick;
        // A reconnection comes 90 s in and then every 600 s, never while a loss is open. The
        // opening is sent again on the new connection.
        if (!loss_window && elapsed >= next_reconnect) {
            next_reconnect = elapsed + 600;
            disconnect();
            connect();
            std::vector<GameMsg> opening;
            world->opening(opening);
            std::vector<TopMsg> tops;
            send_write(encode(opening, tops), tops);
        }
        std::vector<GameMsg> msgs;
        world->tick(msgs);
        if (!msgs.empty()) {
            std::vector<TopMsg> tops;
            const Bytes w = encode(msgs, tops);
            send_write(w, tops);
        }
        if (rng.chance(0.08)) client_message();
        unrelated();
        // A step spans at least one tick of packet time. If its packets took longer, the clock
        // keeps the later value.
        now_us = std::max(now_us, tick_start + static_cast<std::int64_t>(kTick * 1e6));
    }

    void finish() {
        finished = true;
        expected.events_kept = opt.keep_events;
        if (raid) expected.scene = raid->facts();
        // Coverage is in tenths of a percent: 950 framed bytes out of 1000 delivered give 950.
        expected.stats.coverage = expected.stats.s2c_bytes == 0
                                      ? 0
                                      : static_cast<std::uint16_t>(framed_bytes * 1000 / expected.stats.s2c_bytes);
        if (!opt.keep_events) expected.events.clear();
    }
};

Generator::Generator(const Options& options, const protocol::OpcodeTable& table)
    : impl_(std::make_unique<Impl>(options, table)) {}
Generator::~Generator() = default;
Generator::Generator(Generator&&) noexcept = default;

// Steps until a frame is ready. The disconnect frames pushed in the final step are still handed
// out before false is returned.
bool Generator::next(capture::CapturedPacket& out) {
    while (impl_->ready.empty()) {
        if (impl_->finished) return false;
        impl_->step();
    }
    out = std::move(impl_->ready.front());
    impl_->ready.pop_front();
    return true;
}

// The counters keep changing until next has returned false.
const Expected& Generator::expected() const { return impl_->expected; }

}  // namespace trafficgen
