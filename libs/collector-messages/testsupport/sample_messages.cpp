/*
 * Supplies fixed messages for codec tests. event_message wraps an event and its time into a
 * message. sample_messages lists message, status and event variants with options both present and
 * absent. describe renders a message as the hex of its encoding, so two messages can be compared
 * as text.
 */
#include "sample_messages.hpp"

namespace messages::testing {

PipeMessage event_message(double t, GameEvent::Variant ev) {
    return PipeMessage{PipeMessage::Event{t, GameEvent{std::move(ev)}}};
}

std::vector<PipeMessage> sample_messages() {
    using E = GameEvent;
    std::vector<PipeMessage> v;
    // Values sit at the edges of their types: a 64-character text, absent options beside present
    // ones, non-ASCII text, and numbers such as 65535, 4294967295 and 5000000000.
    v.push_back({PipeMessage::Hello{"0.1.0", "pktmon-etw", 123456, std::string(64, 'a'), 123455}});
    v.push_back({PipeMessage::Hello{"0.1.0", "replay", std::nullopt, std::nullopt, 300}});
    v.push_back({PipeMessage::CaptureState{{CaptureStatus::Waiting{}}}});
    v.push_back({PipeMessage::CaptureState{{CaptureStatus::Capturing{{"10.0.0.1:7777", "[::1]:7778"}}}}});
    v.push_back({PipeMessage::CaptureState{{CaptureStatus::Capturing{{}}}}});
    v.push_back({PipeMessage::CaptureState{{CaptureStatus::Failed{"falhou: ação"}}}});
    v.push_back(event_message(1.5, E::Hit{10, 20, 11020000, 1234, 7, 0x36, 0x15, {1, 300, 4294967295u}}));
    v.push_back(event_message(1.5, E::Hit{10, 20, 11020000, 0, 255, 0x30, 0, {}}));
    v.push_back(event_message(2.0, E::Death{20, 3}));
    v.push_back(event_message(2.0, E::Spawn{30, 2000100, std::string("Lobo"), 5000, 6000, 1.f, -2.f, 3.5f, 10}));
    v.push_back(event_message(2.0, E::Spawn{31, 2000101, std::nullopt, 0, 0, 0.f, 0.f, 0.f, std::nullopt}));
    v.push_back(event_message(3.0, E::Character{7, std::string("Çãé"), true}));
    v.push_back(event_message(3.0, E::Character{8, std::nullopt, false}));
    v.push_back(event_message(3.0, E::SelfProfile{7, std::string("Eu"), 2001, 5, 60, 4000, 10000000}));
    v.push_back(event_message(3.0, E::SelfProfile{7, std::nullopt, 65535, 36, 1, 0, 0}));
    // The largest 64-bit value, so the widest varint must survive the round trip.
    v.push_back(event_message(4.0, E::CombatPower{18446744073709551615ull}));
    v.push_back(event_message(4.0, E::Player{9, std::string("Outro"), 6, 50, 3000, 123456, Vec3{1.f, 2.f, 3.f}}));
    v.push_back(event_message(4.0, E::Player{9, std::nullopt, 6, 50, 3000, std::nullopt, std::nullopt}));
    v.push_back(event_message(5.0, E::Position{9, 10.f, 20.f, -30.f}));
    v.push_back(event_message(5.0, E::Despawn{300}));
    v.push_back(event_message(5.0, E::Object{40, 1000001, 5.f, 6.f, 7.f}));
    v.push_back(event_message(5.0, E::GatherEnd{40, 7}));
    v.push_back(event_message(6.0, E::Zone{100.f, 200.f, 300.f}));
    v.push_back(event_message(6.0, E::PetCollection{1001, {{1001, 3, 0}, {1002, 0, 40}}}));
    v.push_back(event_message(6.0, E::PetCollection{std::nullopt, {}}));
    v.push_back(event_message(6.0, E::PetSouls{{{1001, 1}, {1999, 75}}}));
    v.push_back(event_message(6.0, E::PetLevel{1002, 2}));
    v.push_back(event_message(7.0, E::Dot{10, 20, 12030000, 99}));
    v.push_back(event_message(7.0, E::Hp{20, 5000000000ull}));
    v.push_back(event_message(7.0, E::Cast{10, 11020000}));
    v.push_back({Stats{1, 2, 3, 950, 4, 5, 6, 7, 8, 9}});
    v.push_back({Stats{}});
    v.push_back({PipeMessage::Marker{2.0, "abc"}});
    // A negative time and an empty text must still round trip.
    v.push_back({PipeMessage::Marker{-1.0, ""}});
    v.push_back({PipeMessage::Stop{}});
    return v;
}

}  // namespace messages::testing

namespace messages::testing {

std::string describe(const PipeMessage& m) {
    // Each byte becomes two lowercase digits, high nibble first. Stop's single byte 05 becomes
    // "05".
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The text is only as distinct as the encoding: messages that encode alike describe alike.
    for (std::uint8_t b : encode_message(m)) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace messages::testing
