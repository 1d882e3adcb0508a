// The pool's channel: which waiting worker gets a socket, bounded waits, and closing.
#include "pool/socket_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qorkiv {
namespace {

using namespace std::chrono_literals;

// Starts a receiver that records the socket it gets into `got`, and waits until it is idle in
// the channel (its bounded first wait has given up, so it now waits without a bound).
std::thread idle_receiver(SocketChannel& channel, std::atomic<int>& got) {
    std::atomic<bool> waiting{false};
    std::thread t([&channel, &got, &waiting] {
        EXPECT_FALSE(channel.receive(1ms).fd.has_value());
        waiting = true;
        const auto received = channel.receive();
        got = received.fd.value_or(-1);
    });
    while (!waiting) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // into its unbounded wait
    return t;
}

TEST(SocketChannel, TheReceiverIdleLastGetsTheNextSocket) {
    SocketChannel channel;
    std::atomic<int> first{0}, second{0};
    std::thread a = idle_receiver(channel, first);
    std::thread b = idle_receiver(channel, second);
    ASSERT_TRUE(channel.send(7));
    for (int i = 0; i < 1000 && first == 0 && second == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(second, 7);
    EXPECT_EQ(first, 0);
    ASSERT_TRUE(channel.send(8));
    a.join();
    b.join();
    EXPECT_EQ(first + second, 15);
}

TEST(SocketChannel, QueuedSocketsGoInOrderAndABoundedWaitEnds) {
    SocketChannel channel;
    ASSERT_TRUE(channel.send(3));
    ASSERT_TRUE(channel.send(4));
    EXPECT_EQ(channel.receive().fd, 3);
    EXPECT_EQ(channel.receive(1ms).fd, 4);
    const auto timed_out = channel.receive(5ms);
    EXPECT_FALSE(timed_out.fd.has_value());
    EXPECT_FALSE(timed_out.closed);
}

TEST(SocketChannel, CloseWakesEveryReceiverAndRefusesSockets) {
    SocketChannel channel;
    std::vector<std::thread> receivers;
    std::atomic<int> closed_seen{0};
    for (int i = 0; i < 3; ++i) {
        receivers.emplace_back([&channel, &closed_seen, i] {
            const auto received = channel.receive(i == 0 ? std::optional(10s) : std::nullopt);
            if (received.closed && !received.fd) ++closed_seen;
        });
    }
    std::this_thread::sleep_for(50ms);
    channel.close();
    for (auto& t : receivers) t.join();
    EXPECT_EQ(closed_seen, 3);
    EXPECT_FALSE(channel.send(9));
    EXPECT_TRUE(channel.receive().closed);
}

}  // namespace
}  // namespace qorkiv
