#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "fakes.hpp"
#include "memory_stream.hpp"
#include "platform/system_services.hpp"
#include "support/app_folders.hpp"
#include "support/program_path.hpp"

namespace tessarwind {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::string unique_name(const char* tag) {
    static std::atomic<int> n{0};
    return "\\\\.\\pipe\\tw-si-" + std::string(tag) + "-" + std::to_string(support::process_id()) + "-" +
           std::to_string(n++);
}

Bytes body_of(const Bytes& message) { return Bytes(message.begin() + 4, message.end()); }

// What a hand-over server has handled. Its thread outlives the test (a
// client that comes late, after a failed check, still reaches the handler),
// so the handler keeps what it writes to alive, never the test's locals.
struct Received {
    std::mutex mu;
    std::vector<HandOver> got;
};

HandOverHandler recorder(const std::shared_ptr<Received>& r) {
    return [r](HandOver h) {
        std::lock_guard l(r->mu);
        r->got.push_back(std::move(h));
    };
}

TEST(SingleInstance, HandOverRoundTripsAndBoundsItsSize) {
    const HandOver cases[] = {
        {{}, ""},
        {{"/opt/tessarwind"}, "/home/ana"},
        {{"C:\\Program Files\\tessarwind.exe", "--encerrar", "", "--bandeja"}, "C:\\Users\\Ana Ção"},
        {{std::string("\xFF\x00\x01", 3)}, std::string("\xC3\x28", 2)},  // bytes, whatever their encoding
    };
    for (const auto& h : cases) {
        auto m = encode_hand_over(h);
        ASSERT_TRUE(m.has_value());
        ASSERT_GE(m->size(), 4u) << "no room for the length";
        const std::uint32_t len = (*m)[0] | (*m)[1] << 8 | (*m)[2] << 16 | (*m)[3] << 24;
        EXPECT_EQ(len, m->size() - 4);
        auto back = decode_hand_over(body_of(*m));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, h);
    }
    // The largest body that fits, and one byte more.
    // count (1 byte), length (3 bytes), the argument, the empty folder (1 byte)
    HandOver big{{std::string(kMaxHandOver - 5, 'a')}, ""};
    auto m = encode_hand_over(big);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->size(), 4 + kMaxHandOver);
    big.args[0].push_back('a');
    EXPECT_FALSE(encode_hand_over(big).has_value());
}

TEST(SingleInstance, MalformedBodiesAreRefused) {
    const Bytes cases[] = {
        {},                        // nothing at all
        {0x01},                    // a count without its argument
        {0x01, 0x05, 'a'},         // an argument cut short
        {0x00, 0x00, 0x00},        // bytes after the folder
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00},  // a count far beyond the body
        {0x80},                    // a varint cut short
    };
    for (const auto& b : cases) EXPECT_FALSE(decode_hand_over(b).has_value());
    EXPECT_TRUE(decode_hand_over(Bytes{0x00, 0x00}).has_value());
}

TEST(SingleInstance, OneConnectionIsReadAnsweredOrDropped) {
    const auto encoded = encode_hand_over(HandOver{{"tw", "--bandeja"}, "/x"});
    ASSERT_TRUE(encoded.has_value());
    ASSERT_FALSE(encoded->empty());
    const auto good = *encoded;
    struct Case {
        const char* what;
        Bytes bytes;
        bool handled;
    };
    Bytes too_long = {0x01, 0x00, 0x01, 0x00};  // 65537
    Bytes cut = good;
    cut.pop_back();
    Bytes junk = {0x02, 0x00, 0x00, 0x00, 0x05, 0x01};
    const Case cases[] = {
        {"good", good, true},
        {"announced length over 64 KiB", too_long, false},
        {"ends early", cut, false},
        {"malformed", junk, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        messages::testing::MemoryStream s(c.bytes, 3);
        std::vector<HandOver> got;
        const bool handled = handle_hand_over(s, [&](HandOver h) { got.push_back(std::move(h)); });
        EXPECT_EQ(handled, c.handled) << c.what;
        EXPECT_EQ(got.size(), c.handled ? 1u : 0u) << c.what;
        EXPECT_EQ(s.written(), c.handled ? Bytes{kHandOverAnswer} : Bytes{}) << c.what;
    }
}

TEST(SingleInstance, FirstClaimsSecondHandsOver) {
    const std::string name = unique_name("claim");
    auto first = claim_instance(name);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(*first);
    auto second = claim_instance(name);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(*second);  // taken

    auto received = std::make_shared<Received>();
    ASSERT_TRUE(start_hand_over_server(std::move(*first), recorder(received)));
    const HandOver h{{"/opt/tessarwind", "--encerrar"}, "/home/ana"};
    // The answer comes only once the whole hand-over was read and handled.
    ASSERT_TRUE(hand_over(name, h, 60s).ok());
    std::lock_guard l(received->mu);
    ASSERT_EQ(received->got.size(), 1u);
    EXPECT_EQ(received->got[0], h);
}

TEST(SingleInstance, ASilentOrSlowClientIsDroppedAndTheNextOneServed) {
    const std::string name = unique_name("slow");
    auto first = claim_instance(name);
    ASSERT_TRUE(first.ok() && *first);
    auto handled = std::make_shared<std::atomic<int>>(0);  // outlives the test, as the server does
    ASSERT_TRUE(start_hand_over_server(std::move(*first), [handled](HandOver) { ++*handled; }));
    // The server's limit counts from its accept, which comes after this.
    const auto started = std::chrono::steady_clock::now();
    // A client that sends half a message and then nothing.
    auto silent = collector_pipe::open_pipe(name, collector_pipe::PipeAccess::ReadWrite);
    ASSERT_TRUE(silent.ok());
    const std::uint8_t half[] = {0x10, 0x00};
    ASSERT_TRUE(messages::write_all(**silent, half).ok());
    // The next one is served once the server gave up on the silent one.
    ASSERT_TRUE(hand_over(name, HandOver{{"x"}, "y"}, 60s).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - started, kHandOverReadLimit - 500ms);
    EXPECT_EQ(handled->load(), 1);
}

TEST(SingleInstance, NoAnswerWithinTheLimitIsAnError) {
    const std::string name = unique_name("mute");
    auto first = claim_instance(name);
    ASSERT_TRUE(first.ok() && *first);
    // A first instance that accepts and never answers: it holds the
    // connection until the caller has given up.
    std::promise<void> gave_up;
    std::thread mute([ep = std::move(*first), done = gave_up.get_future()]() mutable {
        auto c = ep->accept_client();
        done.wait();
    });
    auto r = hand_over(name, HandOver{{"x"}, "y"}, 500ms);
    gave_up.set_value();
    mute.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "a instância aberta não respondeu");
    auto none = hand_over(unique_name("nobody"), HandOver{{"x"}, "y"});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().rfind("instância aberta inacessível: ", 0), 0u);
}

// The same between two processes: this test program started again as the
// second instance (KX_TW_SECOND_INSTANCE holds the name).
TEST(SingleInstance, BetweenTwoProcesses) {
    if (const char* n = std::getenv("KX_TW_SECOND_INSTANCE")) {
        auto r = hand_over(n, HandOver{{"tessarwind", "--encerrar"}, "pasta"});
        ASSERT_TRUE(r.ok()) << r.error();
        return;
    }
    const std::string name = unique_name("proc");
    auto first = claim_instance(name);
    ASSERT_TRUE(first.ok() && *first);
    auto received = std::make_shared<Received>();
    ASSERT_TRUE(start_hand_over_server(std::move(*first), recorder(received)));
    auto self = support::executable_path();
    ASSERT_TRUE(self.has_value());
#ifdef _WIN32
    _putenv_s("KX_TW_SECOND_INSTANCE", name.c_str());
#else
    ::setenv("KX_TW_SECOND_INSTANCE", name.c_str(), 1);
#endif
    auto child = system_child_spawner()->spawn(*self, {"--gtest_filter=SingleInstance.BetweenTwoProcesses"});
#ifdef _WIN32
    _putenv_s("KX_TW_SECOND_INSTANCE", "");
#else
    ::unsetenv("KX_TW_SECOND_INSTANCE");
#endif
    ASSERT_TRUE(child.ok()) << child.error();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((*child)->state() == ChildState::Running && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    std::lock_guard l(received->mu);
    ASSERT_EQ(received->got.size(), 1u);
    EXPECT_EQ(received->got[0], (HandOver{{"tessarwind", "--encerrar"}, "pasta"}));
}

}  // namespace
}  // namespace tessarwind
