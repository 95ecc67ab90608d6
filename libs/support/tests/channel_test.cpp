#include "support/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace support {
namespace {

TEST(Channel, BoundedNonBlockingSend) {
    auto [tx, rx] = bounded_channel<int>(2);
    EXPECT_EQ(tx.try_send(1), SendResult::Sent);
    EXPECT_EQ(tx.try_send(2), SendResult::Sent);
    EXPECT_EQ(tx.try_send(3), SendResult::Full);
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(tx.try_send(4), SendResult::Sent);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 4);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, ReceiverDrainsAfterLastSenderGoes) {
    auto [tx, rx] = bounded_channel<int>(8);
    Sender<int> second = tx;
    tx.try_send(1);
    tx.reset();
    EXPECT_FALSE(rx.senders_gone());
    second.try_send(2);
    second.reset();
    EXPECT_TRUE(rx.senders_gone());
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), std::nullopt);
    std::vector<int> batch;
    EXPECT_FALSE(rx.recv_batch(batch, 10));
}

TEST(Channel, SendAfterReceiverGoneIsClosed) {
    auto [tx, rx] = bounded_channel<int>(8);
    rx.reset();
    EXPECT_EQ(tx.try_send(1), SendResult::Closed);
}

TEST(Channel, WaitingReceiverWakesForItemsAndForTheEnd) {
    auto [tx, rx] = bounded_channel<int>(1024);
    std::vector<int> got;
    std::thread consumer([&rx = rx, &got] {
        std::vector<int> batch;
        while (rx.recv_batch(batch, 7)) {
            got.insert(got.end(), batch.begin(), batch.end());
            batch.clear();
        }
    });
    int sent = 0;
    while (sent < 10000) {
        if (tx.try_send(sent) == SendResult::Sent) ++sent;
        else std::this_thread::yield();
    }
    tx.reset();
    consumer.join();
    ASSERT_EQ(got.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(got[i], i);
}

// An item goes to `direct` only while the receiver waits with nothing
// queued; what `direct` leaves is queued behind nothing, and while anything
// is queued or the receiver is busy with what it took, items queue in order.
TEST(Channel, DirectSendOnlyToAnIdleReceiver) {
    auto [tx, rx] = bounded_channel<int>(3);
    std::vector<int> direct;
    // Takes even items whole; of an odd one it takes nothing and leaves it halved.
    auto take = [&](int& v) {
        if (v % 2 == 0) {
            direct.push_back(v);
            return true;
        }
        v /= 2;
        return false;
    };
    EXPECT_FALSE(tx.receiver_idle());
    EXPECT_EQ(tx.try_send_direct(2, take), SendResult::Sent);  // the receiver is not waiting yet
    EXPECT_TRUE(direct.empty());

    std::vector<int> got;
    std::thread receiver([&rx = rx, &got] {
        std::vector<int> batch;
        while (rx.recv_batch(batch, 10)) {
            got.insert(got.end(), batch.begin(), batch.end());
            batch.clear();
        }
    });
    while (!tx.receiver_idle()) std::this_thread::yield();  // it has taken the 2 and waits
    EXPECT_EQ(tx.try_send_direct(4, take), SendResult::Sent);
    EXPECT_EQ(direct, std::vector<int>{4});
    EXPECT_TRUE(tx.receiver_idle());
    EXPECT_EQ(tx.try_send_direct(7, take), SendResult::Sent);  // 3 is queued and wakes it
    while (!tx.receiver_idle()) std::this_thread::yield();
    tx.reset();
    receiver.join();
    EXPECT_EQ(got, (std::vector<int>{2, 3}));
    EXPECT_EQ(direct, std::vector<int>{4});

    auto [full_tx, full_rx] = bounded_channel<int>(1);
    EXPECT_EQ(full_tx.try_send_direct(1, take), SendResult::Sent);
    EXPECT_EQ(full_tx.try_send_direct(2, take), SendResult::Full);
    full_rx.reset();
    EXPECT_EQ(full_tx.try_send_direct(4, take), SendResult::Closed);
    EXPECT_EQ(direct, std::vector<int>{4});
}

TEST(Channel, RecvForTimesOut) {
    auto [tx, rx] = bounded_channel<int>(1);
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1)), std::nullopt);
    tx.try_send(5);
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1)), 5);
}

}  // namespace
}  // namespace support

namespace support {
namespace {

TEST(Channel, ReleaseAndWaitReturnsOnceTheReceiverHasTakenEverything) {
    auto [tx, rx] = bounded_channel<int>(8);
    ASSERT_EQ(tx.try_send(1), SendResult::Sent);
    ASSERT_EQ(tx.try_send(2), SendResult::Sent);
    std::vector<int> got;
    std::thread reader([rx = std::move(rx), &got]() mutable {
        while (auto v = rx.recv()) got.push_back(*v);  // ends when the sender is gone and the queue is empty
    });
    EXPECT_TRUE(tx.release_and_wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    reader.join();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_FALSE(tx);
}

TEST(Channel, ReleaseAndWaitGivesUpAtTheDeadline) {
    auto [tx, rx] = bounded_channel<int>(8);
    ASSERT_EQ(tx.try_send(1), SendResult::Sent);
    // Nobody reads: the receiver stays.
    EXPECT_FALSE(tx.release_and_wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
    EXPECT_TRUE(rx.senders_gone());
    EXPECT_EQ(rx.try_recv(), 1);
}

}  // namespace
}  // namespace support
