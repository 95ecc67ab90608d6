// The live loop over the real system: discovery through /proc and libpcap on
// a veth pair between two network namespaces of the test's own. A process
// named like the game talks to a fake server across the veth; no traffic
// leaves the namespaces.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "live_loop.hpp"
#include "client_batches.hpp"
#include "table_samples.hpp"

using namespace collector;
using namespace std::chrono_literals;

namespace {

sockaddr_in addr(const char* ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The fake server: its own namespace holding one end of the veth; sends a
// few bytes every 100 ms to whoever connects, for at most a minute.
[[noreturn]] void server(int ready_w, int go_r) {
    if (unshare(CLONE_NEWNET) != 0) _exit(1);
    char c = 1;
    (void)!write(ready_w, &c, 1);  // the parent moves kxs in now
    if (read(go_r, &c, 1) != 1) _exit(1);
    if (!sh("ip link set lo up && ip addr add 10.78.0.1/24 dev kxs && ip link set kxs up")) _exit(1);
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    auto a = addr("10.78.0.1", 7777);
    if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0) _exit(1);
    (void)!write(ready_w, &c, 1);
    const int s = accept(l, nullptr, nullptr);
    for (int i = 0; i < 600 && s >= 0; ++i) {
        const unsigned char bytes[8] = {0x08, 0, 0x01, 0x92, 1, 2, 3, 4};
        if (write(s, bytes, sizeof bytes) < 0) break;
        usleep(100'000);
    }
    _exit(0);
}

// Runs in a child with a namespace of its own; returns the exit status.
int live_in_namespaces() {
    auto table = protocol::OpcodeTable::from_json(protocol::testing::chat_table_json());
    if (!table) {
        std::fprintf(stderr, "live: %s\n", table.error().display().c_str());
        return 8;
    }
    if (unshare(CLONE_NEWNET) != 0) return 77;
    if (!sh("ip link set lo up && ip link add kxc type veth peer name kxs")) return 77;
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return 2;
    const pid_t srv = fork();
    if (srv == 0) server(ready[1], go[0]);
    char c;
    if (read(ready[0], &c, 1) != 1) return 3;
    if (!sh("ip link set kxs netns " + std::to_string(srv))) return 3;
    if (!sh("ip addr add 10.78.0.2/24 dev kxc && ip link set kxc up")) return 3;
    (void)!write(go[1], &c, 1);
    if (read(ready[0], &c, 1) != 1) return 3;

    const pid_t game = fork();
    if (game == 0) {
        prctl(PR_SET_NAME, "Varo2.exe");
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        auto a = addr("10.78.0.1", 7777);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
        char buf[256];
        while (read(s, buf, sizeof buf) > 0) {
        }
        _exit(0);
    }

    setenv("KORVANIX_PCAP_IFACES", "kxc", 1);
    Pipeline pipeline(std::move(table).value(), 7777);
    auto [tx, rx] = support::bounded_channel<MarkerRequest>(16);
    IpcHandles ipc{std::move(rx), Publisher(), std::make_shared<std::atomic<bool>>(false), nullptr};
    auto [ctx, crx] = client_queue(100000);
    ipc.publisher.register_client(std::move(ctx));
    tx.try_send({0, "teste"});
    std::atomic<bool> keep_running{true};
    EventCounts counts{};

    // A client on its own thread watches what is published and stops the run
    // once it has what the test needs: the capture state, two statistics and
    // ten packets. The deadline only bounds a failing run.
    bool capturing = false;
    std::uint64_t packets = 0;
    int stats = 0;
    std::thread client([&, crx = std::move(crx)]() mutable {
        std::vector<SharedBatch> batch;
        while (!(capturing && stats >= 2 && packets >= 10) && crx.recv_batch(batch, 64)) {
            for (const auto& b : batch)
            for (const auto& msg : collector::testing::decoded(*b)) {
                const auto* m = &msg;
                if (auto* cs = std::get_if<messages::PipeMessage::CaptureState>(&m->value))
                    if (auto* cap = std::get_if<messages::CaptureStatus::Capturing>(&cs->status.value))
                        capturing = cap->servers == std::vector<std::string>{"10.78.0.1:7777"};
                if (auto* s = std::get_if<messages::Stats>(&m->value)) {
                    ++stats;
                    packets = s->packets;
                }
            }
            batch.clear();
        }
        ipc.stop->store(true);
    });
    LiveRun run{pipeline, ipc, nullptr, keep_running, std::chrono::steady_clock::now() + 60s, counts};
    auto r = run_live(run, system_live());
    ipc.stop->store(true);
    ipc.publisher.drain_clients(std::chrono::milliseconds(0));  // lets the client's queue end
    client.join();
    kill(game, SIGKILL);
    kill(srv, SIGKILL);
    waitpid(game, nullptr, 0);
    waitpid(srv, nullptr, 0);
    if (!r) {
        std::fprintf(stderr, "live: %s\n", r.error().display().c_str());
        return 4;
    }
    if (!capturing) return 5;
    if (stats < 2) return 6;
    if (packets < 10) {
        std::fprintf(stderr, "live: %llu pacotes\n", static_cast<unsigned long long>(packets));
        return 7;
    }
    return 0;
}

}  // namespace

TEST(LiveLoopLinux, CapturesTheGameAcrossAVethPair) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces and capture need root";
    constexpr const char* kChildVar = "KX_LIVE_LOOP_CHILD";
    if (getenv(kChildVar)) _exit(live_in_namespaces());  // the fresh process below

    // The capture runs in a fresh process of this program that runs only this
    // test: a mere fork of this process, whose other threads (servers of
    // earlier tests) may hold a lock at that moment, could never take it.
    // Everything the child needs is made before the fork.
    const std::string self = "/proc/self/exe";
    const std::string filter = "--gtest_filter=LiveLoopLinux.CapturesTheGameAcrossAVethPair";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(kChildVar) + "=1");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "kx_collector_tests", arg1 = filter;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace support here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
