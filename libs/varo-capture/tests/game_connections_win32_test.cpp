// The game's connections found through the system's own tables: this test
// program copies itself as "Varo2.exe" and runs that copy as a game client
// holding one TCP connection to a server socket of the test.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "varo_capture/game_connections.hpp"

namespace {

// Both variables pass the server's port and address to the child. They also choose its role:
// GameClient runs only when both are set, and the parent test skips when the port is set, so the
// child never starts another copy.
constexpr const char* kPortVar = "KX_GAME_CLIENT_PORT";
constexpr const char* kAddrVar = "KX_GAME_CLIENT_ADDR";

// WSAStartup runs with the object. ok records whether it succeeded, so WSACleanup is only called
// after a successful start, and the tests can assert on it.
struct Winsock {
    Winsock() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (ok) WSACleanup();
    }
    bool ok = false;
};

// An IPv4 address of this machine on an interface that is up and is not the
// loopback one (the game's server is never on loopback).
std::optional<in_addr> outside_address() {
    // The call fills this fixed buffer. Any failure, including a list larger than the buffer,
    // gives nullopt.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buf(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data());
    if (GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                             nullptr, list, &size) != NO_ERROR)
        return std::nullopt;
    for (auto* a = list; a; a = a->Next) {
        // Interfaces that are down, and the software loopback interface, are passed over.
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            // Non-IPv4 entries and any 127.x.x.x address are skipped even on other interfaces. The
            // selection drops loopback remotes, so the server must not sit on one.
            if (sin->sin_family != AF_INET || (ntohl(sin->sin_addr.s_addr) >> 24) == 127) continue;
            return sin->sin_addr;
        }
    }
    return std::nullopt;
}

// 32768 wide characters; the string is then cut to the length GetModuleFileNameW returns.
std::wstring own_path() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

}  // namespace

// The client side, run only inside the "Varo2.exe" copy: connects, then
// waits until the server closes the connection.
TEST(GameConnectionsWin32, GameClient) {
    const char* port = std::getenv(kPortVar);
    const char* addr = std::getenv(kAddrVar);
    if (!port || !addr) GTEST_SKIP() << "the game client of FindsTheGameClientsConnection";
    Winsock ws;
    ASSERT_TRUE(ws.ok);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // A port text that does not parse gives 0 from atoi, and the connect below then fails.
    to.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    ASSERT_EQ(inet_pton(AF_INET, addr, &to.sin_addr), 1);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << WSAGetLastError();
    // Blocks until the server closes the connection (recv returns 0) or an error occurs. This
    // keeps the connection established while the parent looks it up. The test then ends normally,
    // so the process exits with 0.
    char c;
    while (recv(s, &c, 1, 0) > 0) {
    }
    closesocket(s);
}

TEST(GameConnectionsWin32, FindsTheGameClientsConnection) {
    // Inside the child both variables are set, so this test skips there.
    if (std::getenv(kPortVar)) GTEST_SKIP();
    Winsock ws;
    ASSERT_TRUE(ws.ok);
    const auto ip = outside_address();
    if (!ip) GTEST_SKIP() << "this machine has no address outside loopback";

    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(server, INVALID_SOCKET);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr = *ip;
    // at's port is 0, so the system picks an ephemeral port, read back by getsockname.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(server, 1), 0);
    int len = sizeof at;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&at), &len), 0);
    const std::uint16_t port = ntohs(at.sin_port);
    char ip_text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &at.sin_addr, ip_text, sizeof ip_text);

    // Nothing of the game runs yet.
    auto none = capture::find_game_connections();
    ASSERT_TRUE(none.ok()) << none.error().display();
    EXPECT_TRUE(none->empty());

    // A directory per process id keeps runs apart. The copy's file name is what makes
    // find_game_connections count it as the game.
    const auto dir = std::filesystem::temp_directory_path() / ("kx-game-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const auto game = dir / "Varo2.exe";
    ASSERT_TRUE(CopyFileW(own_path().c_str(), game.c_str(), FALSE)) << GetLastError();
    // CreateProcessW gets a null environment, so the child inherits these two. They are cleared
    // right after so they do not linger in this process.
    SetEnvironmentVariableA(kPortVar, std::to_string(port).c_str());
    SetEnvironmentVariableA(kAddrVar, ip_text);
    // The filter makes the copy run only the client test.
    std::wstring cmd = L"\"" + game.wstring() + L"\" --gtest_filter=GameConnectionsWin32.GameClient";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(game.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA(kPortVar, nullptr);
    SetEnvironmentVariableA(kAddrVar, nullptr);
    ASSERT_TRUE(started) << GetLastError();

    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(server, &ready);
    // select returning 1 means the listening socket is readable, so accept will not block. After
    // 30 seconds conn stays INVALID_SOCKET.
    timeval wait{30, 0};
    SOCKET conn = INVALID_SOCKET;
    if (select(0, &ready, nullptr, nullptr, &wait) == 1) conn = accept(server, nullptr, nullptr);
    EXPECT_NE(conn, INVALID_SOCKET) << "the game client did not connect";

    if (conn != INVALID_SOCKET) {
        // The checks in a function of their own: one that fails ends only
        // them, and the connection is still closed (which ends the client)
        // and the client waited for below.
        [&] {
            sockaddr_in peer{};
            int peer_len = sizeof peer;
            // The peer's port is the client's local port, checked below against what the tables
            // report.
            getpeername(conn, reinterpret_cast<sockaddr*>(&peer), &peer_len);
            std::vector<capture::GameConnection> found;
            // The tables may not show the new connection at once, so they are polled every 100 ms
            // for up to 30 seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                auto r = capture::find_game_connections();
                ASSERT_TRUE(r.ok()) << r.error().display();
                found = *r;
                if (!found.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Exactly one: the child holds a single connection, and this process's sockets are not
            // the game's.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].pid, pi.dwProcessId);
            EXPECT_EQ(capture::socket_addr_text(found[0].remote), std::string(ip_text) + ":" + std::to_string(port));
            EXPECT_EQ(capture::socket_addr_text(found[0].local),
                      std::string(ip_text) + ":" + std::to_string(ntohs(peer.sin_port)));
            EXPECT_EQ(capture::game_ports(found), std::vector<std::uint16_t>{port});
        }();
        closesocket(conn);
    }
    // Closing conn ends the child's recv loop. If it is still running after 30 seconds it is
    // killed with exit code 1, which fails the check below.
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    // Starts at 1, so a failed GetExitCodeProcess counts as a failed client.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u) << "the game client failed";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    closesocket(server);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at the end of the test.
    std::filesystem::remove_all(dir, ec);
}
