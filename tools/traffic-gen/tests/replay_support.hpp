// Shared by the traffic generator's tests: the shipped opcode table and an
// in-memory replay of a generator through the collector's pipeline.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "collector/pipeline.hpp"
#include "trafficgen/generator.hpp"

namespace {

const protocol::OpcodeTable& shipped_table() {
    static const protocol::OpcodeTable table = [] {
        const char* path = std::getenv("KX_SHIPPED_TABLE");
        if (!path) {
            ADD_FAILURE() << "KX_SHIPPED_TABLE is not set";
            std::abort();
        }
        auto t = protocol::load_table_file(path);
        if (!t.ok()) {
            ADD_FAILURE() << t.error().display();
            std::abort();
        }
        return std::move(t).value();
    }();
    return table;
}

struct Replay {
    messages::Stats stats;
    std::vector<protocol::TimedEvent> events;
    std::uint64_t recorded = 0;
};

Replay replay_memory(trafficgen::Generator& gen) {
    collector::Pipeline pipeline(shipped_table(), trafficgen::kGamePort);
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
