/*
 * Tests the collector's start-up pieces: parsing the command line into Options or a CliMessage,
 * the one-line totals for statistics, events and processor time, replay pacing and recording
 * detection, and choosing the opcode table. The table tests build real files in a per-test
 * temporary folder. They collect what choose_table prints through a ConsoleSink, so both the
 * returned table or error and every out and err line are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "cli.hpp"
#include "replay.hpp"
#include "startup.hpp"
#include "support/path_text.hpp"
#include "totals.hpp"
#include "varo_protocol/table_settings.hpp"

namespace collector {
namespace {

namespace fs = std::filesystem;

std::string table_json(std::uint64_t build) {
    return R"({"format": 1, "game": "varo2", "region": "global", "build": )" + std::to_string(build) +
           R"(, "version": 1, "events": [{"id": "Chat", "opcodes": ["01 92"], "confidence": "observed", "sources": []}],
             "unmapped": []})";
}

struct TempDir {
    fs::path path;
    TempDir() {
        // The gtest random seed and the test's name make the folder per test, and any leftover
        // from an earlier run is removed before it is created.
        path = fs::temp_directory_path() / ("kx-startup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload keeps a failed cleanup from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const fs::path& rel, const std::string& text) const {
        // Parent folders are created first so nested names such as "global/100.json" can be
        // written directly; binary mode writes the text byte for byte.
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel, std::ios::binary) << text;
    }
};

struct Captured {
    std::vector<std::string> out, err;
    // Both lambdas capture this, so the Captured must outlive every use of the sink it hands out;
    // the first collects out lines, the second err lines.
    ConsoleSink sink() {
        return {[this](std::string_view l) { out.emplace_back(l); }, [this](std::string_view l) { err.emplace_back(l); }};
    }
};

TEST(CommandLine, AcceptedLines) {
    // Later occurrences overwrite earlier ones: "--porta +443" then "0" leaves 0, "--gravar a"
    // then "b" leaves b. "--replay" right after "--pipe" is taken as its value, so replay stays
    // false. The seconds value is exactly the largest uint64.
    auto r = parse_command_line({"--pipe", "--replay", "--porta", "+443", "--gravar", "a", "--gravar", "b",
                                 "--segundos", "18446744073709551615", "--ritmo-real", "--porta", "0"});
    ASSERT_TRUE(std::holds_alternative<Options>(r));
    const auto& o = std::get<Options>(r);
    EXPECT_EQ(o.pipe, "--replay");
    EXPECT_EQ(o.porta, 0);
    EXPECT_EQ(o.gravar, fs::path("b"));
    EXPECT_EQ(o.segundos, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(o.ritmo_real);
    EXPECT_FALSE(o.replay);

    // An empty command line gives the defaults checked below.
    auto d = parse_command_line({});
    ASSERT_TRUE(std::holds_alternative<Options>(d));
    EXPECT_EQ(std::get<Options>(d).pipe, R"(\\.\pipe\korvanix-collector)");
    EXPECT_EQ(std::get<Options>(d).porta, 13328);
    auto plus = parse_command_line({"--porta", "+443"});
    ASSERT_TRUE(std::holds_alternative<Options>(plus));
    EXPECT_EQ(std::get<Options>(plus).porta, 443);
}

TEST(CommandLine, RefusedLines) {
    const std::string usage(kUsage);
    // The usage text's size is pinned at 143, so any edit to it surfaces here as well as in the
    // cases built from it.
    EXPECT_EQ(usage.size(), 143u);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--tabela", "t", "--help", "--bogus"}, usage},
        {{"-h"}, usage},
        {{"--porta", "65536"}, "porta inválida\n" + usage},
        {{"--porta", " 1"}, "porta inválida\n" + usage},
        {{"--segundos", "18446744073709551616"}, "segundos inválidos\n" + usage},
        {{"--segundos", "-1"}, "segundos inválidos\n" + usage},
        {{"--replay"}, "--replay precisa de valor\n" + usage},
        {{"--ritmo-real", "--segundos"}, "--segundos precisa de valor\n" + usage},
        {{"--Replay", "x"}, "opção desconhecida '--Replay'\n" + usage},
        {{"replay"}, "opção desconhecida 'replay'\n" + usage},
    };
    for (const auto& [args, want] : cases) {
        auto r = parse_command_line(args);
        // Printing args[0] tells which case failed.
        ASSERT_TRUE(std::holds_alternative<CliMessage>(r)) << args[0];
        EXPECT_EQ(std::get<CliMessage>(r).text, want);
    }
}

TEST(Totals, Lines) {
    messages::Stats s;
    s.packets = 1;
    s.s2c_bytes = 2;
    s.frames = 3;
    // Coverage is in tenths of a percent: 987 prints as 98.7%, 1000 as 100.0%, 0 as 0.0%.
    // trace_errors, set to 99, has no place in the line.
    s.coverage = 987;
    s.decoded = 4;
    s.layout_errors = 5;
    s.unknown_opcodes = 6;
    s.tcp_gaps = 7;
    s.trace_errors = 99;
    s.unknown_link = 8;
    EXPECT_EQ(stats_line(s),
              "coletor: pacotes 1 | S2C 2 bytes | frames 3 | cobertura 98.7% | decodificados 4 | erros de layout 5 | "
              "opcodes fora da tabela 6 | lacunas TCP 7 | enlace não reconhecido 8");
    EXPECT_NE(stats_line(messages::Stats{}).find("cobertura 0.0%"), std::string::npos);
    s.coverage = 1000;
    EXPECT_NE(stats_line(s).find("cobertura 100.0%"), std::string::npos);

    EventCounts counts{};
    // Empty counts print as {}; zero kinds are left out, and hit comes before hp whatever order
    // they were set in.
    EXPECT_EQ(events_line(counts), "coletor: eventos {}");
    counts[static_cast<std::size_t>(messages::EventKind::hp)] = 3;
    counts[static_cast<std::size_t>(messages::EventKind::hit)] = 10;
    EXPECT_EQ(events_line(counts), R"(coletor: eventos {"hit": 10, "hp": 3})");

    // The share is cpu/wall×100 with two decimals: 0.5/2.0 gives 25.00%, 1.0/2.6 gives 38.46%. A
    // zero wall time gives 0.00%, and the seconds are rounded, so 2.6 prints as 3.
    EXPECT_EQ(cpu_line(0.5, 2.0), "coletor: CPU 25.00% de um núcleo em 2 s");
    EXPECT_EQ(cpu_line(0.0, 0.0), "coletor: CPU 0.00% de um núcleo em 0 s");
    EXPECT_EQ(cpu_line(1.0, 2.6), "coletor: CPU 38.46% de um núcleo em 3 s");
}

// A short single-threaded run after a busy start-up: the processor time of
// the start-up is not charged to the run, so the share stays near one core.
TEST(Totals, ProcessorAndWallTimeFromTheSameInstant) {
    auto spin = [](std::chrono::milliseconds d) {
        // volatile keeps the busy loop from being optimised away, so it really burns processor
        // time for the span.
        volatile std::uint64_t x = 0;
        for (const auto end = std::chrono::steady_clock::now() + d; std::chrono::steady_clock::now() < end;) x = x + 1;
    };
    spin(std::chrono::milliseconds(300));  // what came before the run
    const RunTimes times = RunTimes::start();
    spin(std::chrono::milliseconds(100));
    const auto t = times.elapsed();
    ASSERT_TRUE(t.has_value());
    EXPECT_GE(t->wall_seconds, 0.1);
    EXPECT_GT(t->cpu_seconds, 0.0);
    // Allows 25% over one core plus 20 ms for clock granularity.
    EXPECT_LE(t->cpu_seconds, t->wall_seconds * 1.25 + 0.02) << cpu_line(t->cpu_seconds, t->wall_seconds);
}

TEST(Replay, PaceOffsetClampsUntrustedTimes) {
    using std::chrono::nanoseconds;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The offset is the gap from the first timestamp when both are finite and later: 12.5 − 10.0
    // gives 2.5 s, 2,500,000,000 ns. Earlier, NaN or infinite inputs give no wait, and so does
    // 1e19 s, which is beyond the cap while 4e9 is not.
    EXPECT_EQ(pace_offset(12.5, 10.0), nanoseconds(2'500'000'000));
    EXPECT_EQ(pace_offset(9.0, 10.0), nanoseconds(0));  // older than the first: no wait
    EXPECT_EQ(pace_offset(nan, 10.0), nanoseconds(0));
    EXPECT_EQ(pace_offset(10.0, nan), nanoseconds(0));
    EXPECT_EQ(pace_offset(inf, 10.0), nanoseconds(0));
    EXPECT_EQ(pace_offset(10.0, -inf), nanoseconds(0));
    EXPECT_EQ(pace_offset(1e19, 0.0), nanoseconds(0));
    EXPECT_GT(pace_offset(4e9, 0.0), nanoseconds(0));
    // The largest wait still fits the clock's arithmetic.
    const auto far = std::chrono::steady_clock::now() + pace_offset(kMaxPaceOffsetSeconds - 1, 0.0);
    EXPECT_GT(far, std::chrono::steady_clock::now());
}

TEST(Replay, RecordingOrCaptureByExtension) {
    // Only an exact lowercase final ".v2rec" after a non-empty stem counts.
    EXPECT_TRUE(is_recording_path("x.v2rec"));
    EXPECT_TRUE(is_recording_path("dir.d/sessao-1.v2rec"));
    EXPECT_FALSE(is_recording_path(".v2rec"));
    EXPECT_FALSE(is_recording_path("x.V2REC"));
    EXPECT_FALSE(is_recording_path("x.pcapng"));
    EXPECT_FALSE(is_recording_path("x.v2rec.pcap"));
}

TEST(Startup, NewestShippedTableWithoutBuild) {
    TempDir d;
    // Only numerically named, lowercase ".json" files are candidates: abc, 101.JSON and .json are
    // passed over, so 100 is chosen over 99. With no game build known, the pick is warned about on
    // err and the table reported on out.
    d.write("global/100.json", table_json(100));
    d.write("global/99.json", table_json(99));
    d.write("global/abc.json", table_json(1));
    d.write("global/101.JSON", table_json(101));
    d.write("global/.json", table_json(1));
    Captured c;
    TableChoiceInput in;
    in.shipped = d.path;
    auto t = choose_table(in, c.sink());
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->file().build, 100u);
    ASSERT_EQ(c.err.size(), 1u);
    EXPECT_EQ(c.err[0], "coletor: build do jogo desconhecida; usando " + support::path_text(d.path / "global" / "100.json") +
                            " (possível quebra)");
    EXPECT_EQ(c.out, std::vector<std::string>{"coletor: tabela da build 100 (1 eventos)"});

    // The game not reached, a junction on its way: the likely cause.
    in.game_junction = d.path / "Varo 2";
    Captured j;
    ASSERT_TRUE(choose_table(in, j.sink()));
    ASSERT_EQ(j.err.size(), 1u);
    EXPECT_EQ(j.err[0], "coletor: build do jogo desconhecida; usando " + support::path_text(d.path / "global" / "100.json") +
                            " (possível quebra); provável causa: a pasta '" + support::path_text(d.path / "Varo 2") +
                            "' é uma junção; com a proteção contra junções (RedirectionGuard) o coletor elevado não a "
                            "segue");
    in.game_junction.reset();

    // 100.json now declares build 99, so the choice is refused with an error naming the file, and
    // nothing is printed.
    d.write("global/100.json", table_json(99));
    Captured c2;
    auto bad = choose_table(in, c2.sink());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), support::path_text(d.path / "global" / "100.json") + " declara a build 99");
    EXPECT_TRUE(c2.out.empty() && c2.err.empty());
}

TEST(Startup, TableChoiceFailures) {
    TempDir d;
    fs::create_directories(d.path / "global");
    Captured c;
    TableChoiceInput in;
    in.shipped = d.path;
    auto none = choose_table(in, c.sink());
    ASSERT_FALSE(none);
    // An existing but empty global folder gives this error.
    EXPECT_EQ(none.error(), "nenhuma tabela em " + support::path_text(d.path / "global"));

    // With no shipped folder and no known build there is nothing to choose from, and the error
    // points to --tabela.
    in.shipped.reset();
    auto nothing = choose_table(in, c.sink());
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), "build do jogo desconhecida e sem protocol/tables ao lado do executável; use --tabela");

    // A given table that fails to parse is an error, with no output.
    d.write("broken.json", "{");
    in.tabela = d.path / "broken.json";
    EXPECT_FALSE(choose_table(in, c.sink()));
    EXPECT_TRUE(c.out.empty() && c.err.empty());

    // A given table is used as it is, whatever its build.
    d.write("t.json", table_json(7));
    in.tabela = d.path / "t.json";
    // The game build 24117 differs from the table's 7, and the table is still used.
    in.game_build = 24117;
    auto t = choose_table(in, c.sink());
    ASSERT_TRUE(t);
    EXPECT_EQ(c.out, std::vector<std::string>{"coletor: tabela da build 7 (1 eventos)"});
}

TEST(Startup, KnownBuildWithoutAnyTableAsksForOne) {
    TempDir d;
    Captured c;
    TableChoiceInput in;
    // A known build, an empty cache folder and a fetcher that works offline leave no table, so the
    // error ends by asking for --tabela, and nothing goes to out.
    in.game_build = 5;
    in.cache_folder = d.path / "cache";
    in.public_key_hex = protocol::kTablePublicKey;
    in.fetcher = [] { return std::make_unique<protocol::OfflineTableFetcher>(); };
    auto r = choose_table(in, c.sink());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().ends_with("; use --tabela")) << r.error();
    EXPECT_TRUE(c.out.empty());
}

TEST(Startup, ShippedFolderNeedsItsGlobalFolder) {
    TempDir d;
    // protocol/tables counts only when it holds a global directory; a plain file named global does
    // not.
    EXPECT_FALSE(shipped_folder_in(d.path));
    fs::create_directories(d.path / "protocol" / "tables");
    std::ofstream(d.path / "protocol" / "tables" / "global") << "not a folder";
    EXPECT_FALSE(shipped_folder_in(d.path));
    fs::remove(d.path / "protocol" / "tables" / "global");
    fs::create_directories(d.path / "protocol" / "tables" / "global");
    EXPECT_EQ(shipped_folder_in(d.path), d.path / "protocol" / "tables");
}

}  // namespace
}  // namespace collector
