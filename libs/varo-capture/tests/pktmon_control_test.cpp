/*
 * Tests the control of a Packet Monitor capture session through an injected PktmonSystem: argument
 * texts, the mapping of query and exit codes to results, and the exact call sequences of
 * pktmon_start_with and pktmon_stop_with. FakeSystem logs every call as a string, answers session
 * queries from a script and commands from a map, and keeps a virtual clock that only sleep moves.
 * Tests can therefore compare whole logs and run timeouts without real waiting. The logs expect
 * start to check for a running session, clear filters, add one filter per port, launch, and then
 * query until the session is active. Stop and failed starts undo in one fixed order.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "varo_capture/pktmon_control.hpp"

using namespace capture;
using namespace std::chrono_literals;

namespace {

// Space-separated with no leading space. The same form keys outputs and appears in log.
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// Records every call; queries answer from a script, commands from a map.
struct FakeSystem : PktmonSystem {
    // Each query takes the front answer. Once the script is used up, query_default (false)
    // answers, so a session only comes up when scripted.
    std::deque<support::Result<bool, CaptureError>> queries;
    bool query_default = false;
    std::map<std::string, PktmonOutput> outputs;  // by joined arguments; missing: exit 0
    std::vector<std::string> log;
    // launched tracks the running capture command and job tracks the job, separately. end_launched
    // clears only the first, and close_job logs only while a job is held.
    bool launched = false;
    bool job = false;
    std::optional<std::int32_t> exit_code;
    // Starts at the clock's epoch and moves only through sleep, so the time spent waiting can be
    // read off afterwards.
    std::chrono::steady_clock::time_point clock{};

    support::Result<bool, CaptureError> query_session() override {
        log.push_back("query");
        if (queries.empty()) return query_default;
        auto r = queries.front();
        queries.pop_front();
        return r;
    }
    support::Result<PktmonOutput, CaptureError> run(const std::vector<std::string>& args) override {
        log.push_back(joined(args));
        auto it = outputs.find(joined(args));
        return it == outputs.end() ? PktmonOutput{} : it->second;
    }
    support::Result<void, CaptureError> launch(const std::vector<std::string>& args) override {
        log.push_back("launch " + joined(args));
        launched = job = true;
        return {};
    }
    // An unset exit_code means the launched command is still running.
    std::optional<std::int32_t> launched_exit_code() override { return exit_code; }
    std::chrono::steady_clock::time_point now() override { return clock; }
    void sleep(std::chrono::milliseconds d) override { clock += d; }
    bool holds_launched() override { return launched; }
    void end_launched() override {
        log.push_back("end");
        launched = false;
    }
    void close_job() override {
        if (job) log.push_back("close job");
        job = false;
    }
    void warn(const std::string& line) override { log.push_back("warn " + line); }
};

// The failure's text, or "(ok)" for a success.
template <class R>
std::string failure_text(const R& r) {
    return r.ok() ? "(ok)" : r.error().display();
}

// The expected launch line for the file "x.etl"; the file name comes last.
const std::string kStart = "launch start --capture --comp nics --pkt-size 0 -m real-time --file-size 16 --file-name x.etl";

}  // namespace

TEST(PktmonControl, CommandTexts) {
    EXPECT_EQ(joined(pktmon_filter_add_args(7777)), "filter add korvanix-7777 -t TCP -p 7777");
    EXPECT_EQ(joined(pktmon_filter_add_args(80)), "filter add korvanix-80 -t TCP -p 80");
    // 12 is the number of words in kStart after "launch".
    EXPECT_EQ(pktmon_start_args("C:\\a\\PktMon.etl").size(), 12u);
    const struct {
        std::uint32_t code;
        bool active;
    } queries[] = {{0, true}, {234, true}, {4201, false}};
    for (const auto& q : queries) {
        auto r = session_query_result(q.code);
        ASSERT_TRUE(r.ok()) << q.code << ": " << r.error().display();
        EXPECT_EQ(*r, q.active) << q.code;
    }
    // Code 5 gets an extra hint, while other codes give only the code. Exit results follow the
    // same rule and keep negative codes signed.
    EXPECT_EQ(failure_text(session_query_result(5)),
              "ControlTraceW(QUERY) falhou com código 5: execute como administrador");
    EXPECT_EQ(failure_text(session_query_result(87)), "ControlTraceW(QUERY) falhou com código 87");
    EXPECT_TRUE(pktmon_exit_result(0).ok());
    EXPECT_EQ(failure_text(pktmon_exit_result(5)), "pktmon falhou com código 5: execute como administrador");
    EXPECT_EQ(failure_text(pktmon_exit_result(-2)), "pktmon falhou com código -2");
}

TEST(PktmonControl, StartsWithOneFilterPerPort) {
    FakeSystem sys;
    // One query comes before starting. After the launch, queries repeat until one answers true.
    sys.queries = {false, false, true};  // not active; then active on the second wait
    ASSERT_TRUE(pktmon_start_with(sys, {7777, 80}, "x.etl").ok());
    // Commands missing from outputs exit with 0, so every step here succeeds.
    EXPECT_EQ(sys.log, (std::vector<std::string>{"query", "filter remove", "filter add korvanix-7777 -t TCP -p 7777",
                                                 "filter add korvanix-80 -t TCP -p 80", kStart, "query", "query"}));
    // Stop runs in this order: stop, end the launched command, remove the filters, close the job.
    pktmon_stop_with(sys);
    ASSERT_GE(sys.log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sys.log.end() - 4, sys.log.end()),
              (std::vector<std::string>{"stop", "end", "filter remove", "close job"}));

    FakeSystem none;
    none.queries = {false, true};
    // Without ports no filter is added, but the filters are still removed first.
    ASSERT_TRUE(pktmon_start_with(none, {}, "x.etl").ok());
    EXPECT_EQ(none.log, (std::vector<std::string>{"query", "filter remove", kStart, "query"}));
}

TEST(PktmonControl, ActiveSessions) {
    FakeSystem foreign;
    foreign.queries = {true};
    // A session is active and the filter list shows no korvanix- filter, so start reports busy.
    // Nothing is stopped or launched.
    foreign.outputs["filter list"] = {0, "Filtros:\n 1. outro-filtro TCP 443\n", ""};
    auto r = pktmon_start_with(foreign, {7777}, "x.etl");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(std::holds_alternative<CaptureError::PktmonBusy>(r.error().v));
    EXPECT_EQ(foreign.log, (std::vector<std::string>{"query", "filter list"}));

    FakeSystem own;
    own.queries = {true, false, true};
    // The listing is scanned for the korvanix- name even though the command exits with 3 and the
    // text holds an odd byte. The session found is then stopped, queried once until inactive, and
    // the usual start follows.
    own.outputs["filter list"] = {3, "\xff 1. korvanix-7777 TCP 7777\n", ""};
    ASSERT_TRUE(pktmon_start_with(own, {7777}, "x.etl").ok());
    ASSERT_GE(own.log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(own.log.begin(), own.log.begin() + 5),
              (std::vector<std::string>{"query", "filter list", "stop", "query", "filter remove"}));

    FakeSystem stuck;
    // After stop, the one query still reports an active session, which gives busy.
    stuck.queries = {true, true};
    stuck.outputs["filter list"] = {0, "korvanix-1", ""};
    auto busy = pktmon_start_with(stuck, {1}, "x.etl");
    ASSERT_FALSE(busy.ok());
    EXPECT_TRUE(std::holds_alternative<CaptureError::PktmonBusy>(busy.error().v));

    FakeSystem stop_fails;
    stop_fails.queries = {true};
    stop_fails.outputs["filter list"] = {0, "korvanix-1", ""};
    // A failing stop also gives busy, with no query afterwards.
    stop_fails.outputs["stop"] = {1, "", ""};
    busy = pktmon_start_with(stop_fails, {1}, "x.etl");
    ASSERT_FALSE(busy.ok());
    EXPECT_TRUE(std::holds_alternative<CaptureError::PktmonBusy>(busy.error().v));
}

TEST(PktmonControl, StartFailuresCleanUp) {
    FakeSystem exited;
    // A known exit code means the start command ended. Start then fails with that code and cleans
    // up like stop.
    exited.exit_code = 0;  // the start command ended before the session came up
    EXPECT_EQ(failure_text(pktmon_start_with(exited, {7777}, "x.etl")), "o pktmon não iniciou a captura (código 0)");
    ASSERT_GE(exited.log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(exited.log.end() - 4, exited.log.end()),
              (std::vector<std::string>{"stop", "end", "filter remove", "close job"}));

    FakeSystem never;
    // The session never comes up and the command never ends. At least 5 seconds of virtual time
    // pass, then the command is ended and the error shows -1.
    EXPECT_EQ(failure_text(pktmon_start_with(never, {7777}, "x.etl")), "o pktmon não iniciou a captura (código -1)");
    EXPECT_GE(never.clock - std::chrono::steady_clock::time_point{}, 5s);
    EXPECT_FALSE(never.launched);

    FakeSystem denied;
    // The first failing filter add ends the start at once. No second filter, launch or cleanup
    // follows in the log.
    denied.outputs["filter add korvanix-7777 -t TCP -p 7777"] = {5, "", ""};
    EXPECT_EQ(failure_text(pktmon_start_with(denied, {7777, 9000}, "x.etl")),
              "pktmon falhou com código 5: execute como administrador");
    ASSERT_FALSE(denied.log.empty());
    EXPECT_EQ(denied.log.back(), "filter add korvanix-7777 -t TCP -p 7777");

    FakeSystem failing_stop;
    failing_stop.outputs["stop"] = {2, "", ""};
    failing_stop.outputs["filter remove"] = {3, "", ""};
    failing_stop.launched = true;
    pktmon_stop_with(failing_stop);
    // Failures in stop become warnings and every later step still runs. There is no "close job"
    // because no job was ever held.
    EXPECT_EQ(failing_stop.log, (std::vector<std::string>{"stop", "warn pktmon: stop falhou: pktmon falhou com código 2",
                                                          "end", "filter remove",
                                                          "warn pktmon: remoção dos filtros falhou: pktmon falhou com código 3"}));
}
