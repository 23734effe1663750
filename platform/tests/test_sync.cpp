// Tests of the auto-reset event used for the worker/UI hand-over.
#include "zembra/platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zp = zembra::platform;
using namespace std::chrono_literals;

namespace {

TEST(AutoResetEvent, OneSetLetsExactlyOneWaitThrough)
{
    struct Case {
        bool initiallySet;
        int sets;
        bool resetAfter;
        bool firstWait;
    };
    // Sets do not add up, and Reset takes back a set nobody consumed.
    const Case cases[] = {{false, 0, false, false}, {true, 0, false, true}, {false, 1, false, true},
                          {false, 3, false, true},  {false, 2, true, false}, {true, 0, true, false}};
    for (const auto& c : cases) {
        zp::AutoResetEvent event(c.initiallySet);
        for (int i = 0; i < c.sets; ++i) {
            event.Set();
        }
        if (c.resetAfter) {
            event.Reset();
        }
        EXPECT_EQ(event.WaitFor(0ms), c.firstWait) << c.initiallySet << " " << c.sets << " " << c.resetAfter;
        EXPECT_FALSE(event.WaitFor(0ms)) << "the event did not reset itself";
    }
}

TEST(AutoResetEvent, WaitForTimesOutWhenNeverSet)
{
    zp::AutoResetEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.WaitFor(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(AutoResetEvent, SetWakesOneOfTwoWaiters)
{
    zp::AutoResetEvent event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (event.WaitFor(500ms)) {
                ++woken;
            }
        });
    }
    std::this_thread::sleep_for(50ms);
    event.Set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 1);
}

TEST(AutoResetEvent, RequestReplyHandshakeLosesNoTurn)
{
    // A worker hands each step to the other thread and waits for its answer.
    zp::AutoResetEvent request, reply;
    constexpr int kTurns = 2000;
    int shared = 0;
    std::thread worker([&] {
        for (int i = 0; i < kTurns; ++i) {
            shared = shared * 3 + 1; // only one side touches it at a time
            request.Set();
            reply.Wait();
        }
    });
    int answered = 0;
    for (int i = 0; i < kTurns; ++i) {
        ASSERT_TRUE(request.WaitFor(5s)) << "turn " << i << " lost";
        shared -= 1;
        ++answered;
        reply.Set();
    }
    worker.join();
    EXPECT_EQ(answered, kTurns);
    int expected = 0;
    for (int i = 0; i < kTurns; ++i) {
        expected = expected * 3;
    }
    EXPECT_EQ(shared, expected);
}

} // namespace
