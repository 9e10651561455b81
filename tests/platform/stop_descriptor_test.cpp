#include "platform/stop_descriptor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Raises `stop` from another thread a little later, as the signal watcher does.
std::thread raiseSoon(StopDescriptor& stop) {
    return std::thread([&stop] {
        std::this_thread::sleep_for(50ms);
        stop.raise();
    });
}

TEST(StopDescriptorTest, ASleepLastsItsTimeUnlessTheStopIsRaisedMeanwhile) {
    StopDescriptor stop;
    const auto before = Steady::now();
    stop.sleepFor(0.03);
    EXPECT_GE(Steady::now() - before, 30ms) << "a sleep never ends before its time";

    std::thread raiser = raiseSoon(stop);
    const auto started = Steady::now();
    stop.sleepFor(3600);
    raiser.join();
    EXPECT_LT(Steady::now() - started, 10s);
    EXPECT_TRUE(stop.raised());
}

TEST(StopDescriptorTest, AWaitForAPipeEndsWithItsBytesOrWithTheStopInEveryThread) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StopDescriptor stop;
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_TRUE(stop.waitReadable(fds[0])) << "bytes are there";
    char byte;
    ASSERT_EQ(::read(fds[0], &byte, 1), 1);

    // Two readers wait on the empty pipe: the one raise wakes both, and the stop stays raised after.
    auto waiter = [&] { return std::async(std::launch::async, [&] { return stop.waitReadable(fds[0]); }); };
    auto first = waiter(), second = waiter();
    std::thread raiser = raiseSoon(stop);
    raiser.join();
    for (auto* f : {&first, &second}) {
        if (f->wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the raise did not end a wait";
            ASSERT_EQ(::write(fds[1], "xx", 2), 2);  // ends it, so that the test itself ends
        }
        EXPECT_FALSE(f->get());
    }
    EXPECT_FALSE(stop.waitReadable(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace vigilog::testing
