// Shared by the traffic generator's tests: the shipped opcode table and an
// in-memory replay of a generator through the collector's pipeline.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "collector/pipeline.hpp"
#include "trafficgen/generator.hpp"

namespace {

// The table named by KX_SHIPPED_TABLE, loaded once; null, after a failure of
// the calling test that says why, when it is not set or does not load. A test
// asserts it is there before it builds anything on it.
const protocol::OpcodeTable* shipped_table() {
    struct Loaded {
        std::optional<protocol::OpcodeTable> table;
        std::string error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        const char* path = std::getenv("KX_SHIPPED_TABLE");
        if (!path) {
            l.error = "KX_SHIPPED_TABLE is not set";
            return l;
        }
        auto t = protocol::load_table_file(path);
        if (!t.ok()) {
            l.error = std::string(path) + ": " + t.error().display();
            return l;
        }
        l.table = std::move(t).value();
        return l;
    }();
    if (!loaded.table) {
        ADD_FAILURE() << "no opcode table: " << loaded.error;
        return nullptr;
    }
    return &*loaded.table;
}

struct Replay {
    messages::Stats stats;
    std::vector<protocol::TimedEvent> events;
    std::uint64_t recorded = 0;
};

Replay replay_memory(trafficgen::Generator& gen, const protocol::OpcodeTable& table) {
    collector::Pipeline pipeline(table, trafficgen::kGamePort);
    Replay r;
    capture::CapturedPacket p;
    while (gen.next(p)) r.recorded += pipeline.process_packet(p, r.events);
    r.stats = pipeline.stats();
    return r;
}

void expect_same_events(const std::vector<protocol::TimedEvent>& got, const std::vector<protocol::TimedEvent>& want,
                        double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].event, want[i].event) << "event " << i << " at " << want[i].t;
        ASSERT_LE(std::abs(got[i].t - want[i].t), tolerance) << "event " << i;
    }
}

}  // namespace
