// How --all shares the processors among the entries: the gate every pass goes through, and the
// groups of entries that must scan one after another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/run/entry_runner.h"
#include "cli/run/pass_gate.h"
#include "support/temp_dir.h"

namespace vigilog::testing {
namespace {

using namespace std::chrono_literals;
using cli::PassGate;
using cli::StopSignal;

// Polls until exactly `waiting` passes stand in the queue, which is how a test knows that a thread
// it started has got as far as asking. The count must be one that the gate reaches and stays at.
void waitUntil(PassGate& gate, size_t waiting) {
    while (gate.waiting() != waiting) std::this_thread::sleep_for(1ms);
}

TEST(PassGate, APassThatAsksAgainQueuesBehindThoseAlreadyWaiting) {
    PassGate gate(1);
    StopSignal stop;
    ASSERT_TRUE(gate.enter(stop));
    std::mutex mutex;
    std::vector<int> order;
    auto pass = [&](int id) {
        // The main thread holds the only slot, so 1 and 2 can do nothing here but queue. Waiting
        // for the count after starting each thread fixes the order in which they ask.
        ASSERT_TRUE(gate.enter(stop));
        {
            std::lock_guard lock(mutex);
            order.push_back(id);
        }
        gate.leave();
    };
    std::thread first(pass, 1);
    waitUntil(gate, 1);
    std::thread second(pass, 2);
    waitUntil(gate, 2);
    // As with --delay 0: the pass that ends asks for its next turn at once.
    gate.leave();
    // The slot was freed a moment ago, so a gate that served whoever asks first could record 0
    // ahead of 1 and 2.
    pass(0);
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
}

TEST(PassGate, NeverLetsMoreThanItsSlotsInAtOnce) {
    PassGate gate(2);
    StopSignal stop;
    std::atomic<int> inside{0}, most{0}, passes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                ASSERT_TRUE(gate.enter(stop));
                const int now = ++inside;
                // Raises `most` to `now` without a lock. A failed exchange loads the current value
                // into `seen`, so the loop ends once `most` is at least `now`.
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(200us);
                --inside;
                ++passes;
                gate.leave();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(most.load(), 2);
    // 6 threads with 20 turns each make 120, so no pass was lost or refused.
    EXPECT_EQ(passes.load(), 120);
}

TEST(PassGate, AStopReleasesThoseWaitingWithoutASlot) {
    PassGate gate(1);
    StopSignal stop;
    ASSERT_TRUE(gate.enter(stop));
    // Starts as true, so that a false at the end can only come from enter().
    std::atomic<bool> granted{true};
    std::thread waiter([&] { granted = gate.enter(stop); });
    waitUntil(gate, 1);
    stop.request();
    waiter.join();
    EXPECT_FALSE(granted.load());
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(ResultFileGroups, OneFileUnderAnyOfItsNamesIsOneGroup) {
    TempDir dir;
    namespace fs = std::filesystem;
    writeFile(dir.file("a.txt"), "");
    writeFile(dir.file("b.txt"), "");
    fs::create_hard_link(dir.file("a.txt"), dir.file("a-hard.txt"));
    fs::create_symlink(dir.file("a.txt"), dir.file("a-soft.txt"));
    fs::create_directory(dir.file("sub"));

    cli::ConfigEntries entries;
    auto set = [&](int n, const std::string& result, const std::string& type = "Orch") {
        entries[n] = {dir.file("log" + std::to_string(n)), type, result, ""};
    };
    set(1, dir.file("a.txt"));
    set(2, dir.file("b.txt"));
    set(3, dir.file("a-hard.txt"));
    set(4, dir.file("new.txt"));  // not made yet: known by its path
    set(5, dir.file("a-soft.txt"));
    set(6, dir.file("sub/../new.txt"));
    set(7, dir.file("a.txt"), "Bogus");
    // Entry 7 names a.txt too, but its unknown type keeps it out of the first group.
    EXPECT_EQ(cli::resultFileGroups(entries), (std::vector<std::vector<int>>{{1, 3, 5}, {2}, {4, 6}}));
}

}  // namespace
}  // namespace vigilog::testing
