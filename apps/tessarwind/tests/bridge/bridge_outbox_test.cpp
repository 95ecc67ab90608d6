/*
 * Exercises the outbox that queues a page connection's text and the senders writing into it. A
 * push wakes the writer once until the next take. take moves text out, and written reports bytes
 * gone, so unsent counts taken but unwritten text. Channel sends fail past their limit, plain
 * pushes past theirs mark the outbox overflowed, and close drops the queue.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/bridge_outbox.hpp"

namespace tessarwind::bridge {
namespace {

struct Box {
    int wakes = 0;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>([this] { ++wakes; });
    std::vector<std::string> drained() {
        std::deque<std::string> q;
        outbox->take(q);
        return {q.begin(), q.end()};
    }
};

TEST(Outbox, WakesOnceUntilTaken) {
    Box b;
    EXPECT_EQ(b.outbox->push("a", true), Outbox::Push::Queued);
    EXPECT_EQ(b.outbox->push("b", false), Outbox::Push::Queued);
    EXPECT_EQ(b.wakes, 1);
    EXPECT_EQ(b.drained(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(b.outbox->unsent(), 2u);  // taken is not yet written
    b.outbox->written(1);
    b.outbox->written(1);
    EXPECT_EQ(b.outbox->unsent(), 0u);
    EXPECT_EQ(b.outbox->push("c", true), Outbox::Push::Queued);
    EXPECT_EQ(b.wakes, 2);
}

// Four sends of about 1 MiB fit. The fifth would pass 4 MiB unsent and is refused.
TEST(Outbox, ChannelOutputStopsAtFourMebibytesUnsent) {
    Box b;
    Channel ch(b.outbox, 3);
    const std::string mib(1u << 20, 'x');
    const std::string data = "\"" + mib.substr(0, mib.size() - 64) + "\"";  // about 1 MiB with its envelope
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ch.send(data)) << i;
    auto full = ch.send(data);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "canal com mais de 4 MiB por enviar");
    EXPECT_LE(b.outbox->unsent(), kChannelQueueLimit);
    // Answers still pass; once the writer catches up, pushes pass again.
    Responder(b.outbox, 1).ok("null");
    auto q = b.drained();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q.front().substr(0, 20), "{\"channel\":3,\"data\":");
    EXPECT_EQ(q.back(), R"({"id":1,"ok":null})");
    // Once every queued byte is marked written, unsent drops and the next send passes.
    for (const auto& m : q) b.outbox->written(m.size());
    EXPECT_TRUE(ch.send(data));
}

// A plain push past kAnswerQueueLimit returns Full and marks the outbox overflowed.
TEST(Outbox, AnswersPastTheirLimitOverflowTheConnection) {
    Box b;
    const std::string big(1u << 20, 'x');
    for (std::size_t sent = 0; sent + big.size() <= kAnswerQueueLimit; sent += big.size())
        ASSERT_EQ(b.outbox->push(big, false), Outbox::Push::Queued);
    EXPECT_FALSE(b.outbox->overflowed());
    EXPECT_EQ(b.outbox->push(big, false), Outbox::Push::Full);
    EXPECT_TRUE(b.outbox->overflowed());
}

TEST(Outbox, ClosedConnectionsRefuseEverything) {
    Box b;
    Channel ch(b.outbox, 1);
    b.outbox->push("queued", true);
    b.outbox->close();
    EXPECT_TRUE(b.drained().empty());
    auto r = ch.send("1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "canal fechado");
    EXPECT_EQ(b.outbox->push("x", false), Outbox::Push::Closed);
    EXPECT_FALSE(Channel().send("1"));
    EXPECT_FALSE(PageConnection(b.outbox).open());
}

// A Responder sends one answer. A moved-from one counts as settled, and one destroyed unanswered
// sends "comando sem resposta".
TEST(Responder, SettlesExactlyOnce) {
    Box b;
    {
        Responder r(b.outbox, 5);
        r.err("falhou");
        EXPECT_TRUE(r.settled());
        r.ok("1");  // ignored
        Responder moved(b.outbox, 6);
        Responder target = std::move(moved);
        EXPECT_TRUE(moved.settled());
        target.ok("true");
        Responder dropped(b.outbox, 7);
    }
    EXPECT_EQ(b.drained(), (std::vector<std::string>{R"({"id":5,"err":"falhou"})", R"({"id":6,"ok":true})",
                                                     R"({"id":7,"err":"comando sem resposta"})"}));
}

// Channels are equal only with the same number on the same connection.
TEST(Channel, BelongsToItsConnection) {
    Box a, b;
    PageConnection ca(a.outbox), cb(b.outbox);
    EXPECT_TRUE(ca.channel(1) == ca.channel(1));
    EXPECT_FALSE(ca.channel(1) == ca.channel(2));
    EXPECT_FALSE(ca.channel(1) == cb.channel(1));
    ASSERT_TRUE(ca.channel(9).send("[1]"));
    EXPECT_EQ(a.drained(), std::vector<std::string>{R"({"channel":9,"data":[1]})"});
    EXPECT_TRUE(b.drained().empty());
}

// All 4000 sends from four threads must be in one take after the threads join.
TEST(Outbox, SendersOnManyThreadsLoseNothing) {
    std::atomic<int> wakes{0};
    auto box = std::make_shared<Outbox>([&] { ++wakes; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(Channel(box, static_cast<std::uint32_t>(t)).send(std::to_string(i)));
        });
    std::size_t taken = 0;
    std::deque<std::string> q;
    for (auto& th : threads) th.join();
    box->take(q);
    taken += q.size();
    EXPECT_EQ(taken, 4000u);
    EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace tessarwind::bridge
