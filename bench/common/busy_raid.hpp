#pragma once
// The overlay benchmarks' stream: a 100-player raid at 1,000 messages a second
// for 60 s, generated to its end, with the scene's pet progress files written
// to a temporary APPDATA of this run (removed with the object).
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "trafficgen/generator.hpp"
#include "varo_protocol/table.hpp"

namespace bench {

class BusyRaid {
public:
    BusyRaid(const protocol::OpcodeTable& table, const std::string& temp_prefix)
        : appdata_(make_appdata(temp_prefix)), generator(options(), table) {
        capture::CapturedPacket p;
        while (generator.next(p)) {
        }
    }
    ~BusyRaid() {
        std::error_code ec;
        std::filesystem::remove_all(appdata_, ec);
    }
    BusyRaid(const BusyRaid&) = delete;
    BusyRaid& operator=(const BusyRaid&) = delete;

private:
    static std::filesystem::path make_appdata(const std::string& prefix) {
        auto tmp = std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(tmp);
        ::setenv("APPDATA", tmp.string().c_str(), 1);
        return tmp;
    }
    static trafficgen::Options options() {
        trafficgen::Options opt;
        opt.scene = trafficgen::Scene::raid;
        opt.raid_players = 100;
        opt.messages_per_second = 1000;
        opt.duration_seconds = 60;
        return opt;
    }

    std::filesystem::path appdata_;

public:
    trafficgen::Generator generator;
};

}  // namespace bench
