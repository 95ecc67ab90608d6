/*
 * Turns a generator's packet stream into a pcapng or classic pcap file and renders its expected
 * results, either as a JSON object or as one text line per event. write_capture pulls packets from
 * Generator::next until it returns false. It appends each packet as one record and writes the
 * builder's bytes to the stream straight away, so only one record is buffered at a time.
 * expected_json and expected_events_text only read an Expected. The per-kind counts and the event
 * listing come from its stored events, which are complete only when the run kept them.
 */
#include "trafficgen/output.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "capfile_builder.hpp"
#include "json/json_number.hpp"
#include "json/json_writer.hpp"

namespace trafficgen {

// Truncates any existing file. On failure it stores a message in error and returns false, leaving
// whatever was already written in place.
bool write_capture(Generator& gen, CaptureFormat format, const std::filesystem::path& path, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path.string();
        return false;
    }
    // Clearing the builder's buffer after each write keeps the next record from being written
    // again.
    auto flush = [&out](wire::testing::Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.clear();
    };
    capture::CapturedPacket p;
    if (format == CaptureFormat::Pcapng) {
        wire::testing::PcapngBuilder b;
        b.section(false).interface(1);
        flush(b.bytes());
        while (gen.next(p)) {
            // Converts seconds to microseconds, rounded to the nearest: t = 1.2345675 gives
            // 1234567.5 + 0.5, which is truncated to 1234568.
            const auto us = static_cast<std::uint64_t>(p.t * 1e6 + 0.5);
            b.enhanced(0, us, p.data);
            flush(b.bytes());
        }
    } else {
        wire::testing::PcapBuilder b(false, false, 1);
        flush(b.bytes());
        while (gen.next(p)) {
            // Classic pcap stores whole seconds and a rounded microsecond remainder: t = 3.25
            // gives sec 3 and usec 250000.
            const auto sec = static_cast<std::uint32_t>(p.t);
            const auto usec = static_cast<std::uint32_t>((p.t - sec) * 1e6 + 0.5);
            b.record(sec, usec, p.data);
            flush(b.bytes());
        }
    }
    // The stream's failure state is checked once, after the final flush, and it also catches any
    // write that failed earlier in the loop.
    out.flush();
    if (!out) {
        error = "write failed: " + path.string();
        return false;
    }
    return true;
}

namespace {

// The scene's facts: one member a line, arrays of records one record a line.
std::string scene_json(const SceneFacts& f) {
    // Members are written at four-space indent inside a two-space closing brace, to nest under
    // expected_json's "scene" key. The closing brace has no trailing newline because the caller
    // adds the separator.
    std::string j = "{\n";
    auto text = [&j](const char* key, std::string_view value) {
        j += "    \"";
        j += key;
        j += "\": ";
        support::append_json_string(j, value);
        j += ",\n";
    };
    auto number = [&j](const char* key, std::uint64_t value) {
        j += "    \"";
        j += key;
        j += "\": " + std::to_string(value) + ",\n";
    };
    text("name", f.name);
    j += "    \"seconds\": " + support::format_json_f64(f.seconds) + ",\n";
    text("world", f.world);
    text("map", f.map);
    text("region", f.region);
    text("own_name", f.own_name);
    number("own_entity", f.own_entity);
    j += "    \"pets_in_view\": [";
    for (std::size_t i = 0; i < f.pets_in_view.size(); ++i) {
        j += i ? ", " : "";
        j += "{\"npc\": " + std::to_string(f.pets_in_view[i].npc) + ", \"pet\": " + std::to_string(f.pets_in_view[i].pet) + "}";
    }
    j += "],\n";
    j += "    \"best\": {\"npc\": " + std::to_string(f.best.npc) + ", \"pet\": " + std::to_string(f.best.pet) + "},\n";
    j += "    \"fights\": [";
    for (std::size_t i = 0; i < f.fights.size(); ++i) {
        const SceneFight& fight = f.fights[i];
        j += i ? ",\n      " : "\n      ";
        j += "{\"target\": ";
        support::append_json_string(j, fight.target);
        // A fight whose npc optional is empty is written as JSON null.
        j += ", \"npc\": " + (fight.npc ? std::to_string(*fight.npc) : std::string("null"));
        j += std::string(", \"pvp\": ") + (fight.pvp ? "true" : "false");
        j += ", \"players\": " + std::to_string(fight.players);
        j += std::string(", \"complete\": ") + (fight.complete ? "true" : "false");
        j += ", \"from\": " + support::format_json_f64(fight.from) + ", \"to\": " + support::format_json_f64(fight.to) + "}";
    }
    j += "\n    ]\n  }";
    return j;
}

}  // namespace

// Builds the JSON by hand, one fixed-size snprintf piece at a time. Every piece ends with a comma
// and newline, so the last one is trimmed when no kind counts follow.
std::string expected_json(const Expected& e) {
    const messages::Stats& s = e.stats;
    std::array<std::uint64_t, messages::kEventKindCount> kinds{};
    // The variant index of each event is used as its EventKind, which is why the array is sized by
    // kEventKindCount.
    for (const protocol::TimedEvent& ev : e.events) ++kinds[ev.event.value.index()];
    std::string j = "{\n  \"stats\": {";
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "\"packets\": %" PRIu64 ", \"s2c_bytes\": %" PRIu64 ", \"frames\": %" PRIu64 ", \"coverage\": %u, ",
                  s.packets, s.s2c_bytes, s.frames, static_cast<unsigned>(s.coverage));
    j += buf;
    std::snprintf(buf, sizeof buf, "\"tcp_gaps\": %" PRIu64 ", \"decoded\": %" PRIu64 ", \"layout_errors\": %" PRIu64 ", ",
                  s.tcp_gaps, s.decoded, s.layout_errors);
    j += buf;
    // trace_errors is always written as 0.
    std::snprintf(buf, sizeof buf, "\"unknown_opcodes\": %" PRIu64 ", \"trace_errors\": 0, \"unknown_link\": %" PRIu64 "},\n",
                  s.unknown_opcodes, s.unknown_link);
    j += buf;
    std::snprintf(buf, sizeof buf, "  \"events\": %" PRIu64 ",\n  \"capture_packets\": %" PRIu64 ",\n  \"capture_bytes\": %" PRIu64 ",\n",
                  e.event_count, e.capture_packets, e.capture_bytes);
    j += buf;
    // Counts per kind only when every event was kept to be counted.
    if (e.events_kept) {
        j += "  \"events_by_kind\": {";
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            std::snprintf(buf, sizeof buf, "%s\"%s\": %" PRIu64, k ? ", " : "",
                          std::string(messages::event_kind_name(static_cast<messages::EventKind>(k))).c_str(), kinds[k]);
            j += buf;
        }
        j += "}";
    } else {
        // This removes the "\n" and then the "," that end the capture_bytes line.
        j.pop_back();  // no comma after the last member
        j.pop_back();
    }
    // The scene object is appended only when the run produced scene facts, and it brings its own
    // leading comma.
    if (e.scene) {
        j += ",\n  \"scene\": ";
        j += scene_json(*e.scene);
    }
    j += "\n}\n";
    return j;
}

// Writes one line per stored event: the time with six decimals, then the kind name, then the
// fields for that kind. It yields an empty string when no events were stored.
std::string expected_events_text(const Expected& e) {
    using messages::GameEvent;
    std::string text;
    char buf[256];
    for (const protocol::TimedEvent& ev : e.events) {
        const auto kind = static_cast<messages::EventKind>(ev.event.value.index());
        std::snprintf(buf, sizeof buf, "%.6f %s", ev.t, std::string(messages::event_kind_name(kind)).c_str());
        text += buf;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Clears buf first, so a kind with no fields listed below adds nothing after its
                // name.
                buf[0] = 0;
                if constexpr (std::is_same_v<T, GameEvent::Hit>) {
                    std::snprintf(buf, sizeof buf, " actor=%u target=%u skill=%u damage=%u flags=%u", v.actor, v.target, v.skill, v.damage, v.flags);
                } else if constexpr (std::is_same_v<T, GameEvent::Dot>) {
                    std::snprintf(buf, sizeof buf, " actor=%u target=%u skill=%u damage=%u", v.actor, v.target, v.skill, v.damage);
                } else if constexpr (std::is_same_v<T, GameEvent::Hp>) {
                    std::snprintf(buf, sizeof buf, " entity=%u hp=%" PRIu64, v.entity, v.hp);
                } else if constexpr (std::is_same_v<T, GameEvent::Cast>) {
                    std::snprintf(buf, sizeof buf, " caster=%u skill=%u", v.caster, v.skill);
                } else if constexpr (std::is_same_v<T, GameEvent::Character>) {
                    // A character with no name is printed as "-".
                    std::snprintf(buf, sizeof buf, " entity=%u name=%s self=%d", v.entity, v.name ? v.name->c_str() : "-", v.is_self ? 1 : 0);
                } else if constexpr (requires { v.entity; }) {
                    std::snprintf(buf, sizeof buf, " entity=%u", static_cast<unsigned>(v.entity));
                }
                text += buf;
            },
            ev.event.value);
        text += '\n';
    }
    return text;
}

}  // namespace trafficgen
