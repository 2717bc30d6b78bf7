#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(Workers, RunEveryTaskOnceTheFirstOnTheCallingThread) {
    const workers threads(4);
    std::mutex lock;
    std::vector<int> calls(4, 0);
    std::set<std::thread::id> others;
    std::thread::id first;
    threads.run(4, [&](unsigned t) {
        const std::lock_guard<std::mutex> hold(lock);
        ++calls[t];
        if (t == 0) {
            first = std::this_thread::get_id();
        } else {
            others.insert(std::this_thread::get_id());
        }
    });
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(first, std::this_thread::get_id());
    EXPECT_EQ(others.size(), 3u);  // each on a thread of its own
    EXPECT_EQ(others.count(std::this_thread::get_id()), 0u);
}

TEST(Workers, ATasksFailureComesBackOnceEveryTaskHasEnded) {
    const workers threads(3);
    std::atomic<int> finished{0};
    const auto run = [&] {
        threads.run(3, [&](unsigned t) {
            if (t == 1) throw std::runtime_error("task 1");
            ++finished;
        });
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(finished.load(), 2);
}

TEST(Workers, NoTasksRunNothing) {
    bool called = false;
    workers(2).run(0, [&](unsigned) { called = true; });
    EXPECT_FALSE(called);
}

TEST(Workers, ForItemsGivesAtLeastOneAndAtMostAll) {
    const struct {
        unsigned count;
        std::uint64_t items, least;
        unsigned want;
    } cases[] = {
        {4, 0, 16384, 1},
        {4, 16383, 16384, 1},
        {4, 32768, 16384, 2},
        {4, 1u << 30, 16384, 4},
        {1, 1u << 30, 16384, 1},
        {3, 5, 0, 3},
        {8, 3 * 65536 + 1, 65536, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workers(c.count).for_items(c.items, c.least).count(), c.want)
            << c.count << " workers, " << c.items << " items, at least " << c.least;
    }
    EXPECT_EQ(workers(0).count(), 1u);
}

// The machine's workers are at least one, and that many tasks run at the same time: each waits
// here until all of them have started (a task left to a thread that never started would wait in
// vain, and the test fails after its time instead of hanging).
TEST(Workers, OfTheMachineRunTheirTasksAtOnce) {
    const workers threads = workers::of_machine();
    ASSERT_GE(threads.count(), 1u);
    std::mutex lock;
    std::condition_variable started;
    unsigned running = 0;
    std::atomic<unsigned> met{0};
    threads.run(threads.count(), [&](unsigned) {
        std::unique_lock<std::mutex> hold(lock);
        ++running;
        started.notify_all();
        if (started.wait_for(hold, std::chrono::seconds(30),
                             [&] { return running == threads.count(); })) {
            ++met;
        }
    });
    EXPECT_EQ(met.load(), threads.count());
}

}  // namespace
