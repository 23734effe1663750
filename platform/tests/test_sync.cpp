// Tests of the auto-reset event used for the worker/UI hand-over.
#include "zembra/platform/sync.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zp = zembra::platform;
using namespace std::chrono_literals;

namespace {

TEST(AutoResetEvent, OneSetLetsExactlyOneWaitThrough) {
    struct Case {
        bool initiallySet;
        int sets;
        bool resetAfter;
        bool firstWait;
    };
    // Sets do not add up, and Reset takes back a set nobody consumed.
    const Case cases[] = {{false, 0, false, false}, {true, 0, false, true},  {false, 1, false, true},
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

TEST(AutoResetEvent, WaitForTimesOutWhenNeverSet) {
    zp::AutoResetEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.WaitFor(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(AutoResetEvent, SetWakesOneOfTwoWaiters) {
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

TEST(AutoResetEvent, RequestReplyHandshakeLosesNoTurn) {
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

// The processor time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(AutoResetEvent, SpinThenWaitConsumesASetAndSleepsAfterItsSpin) {
    zp::AutoResetEvent event(true);
    event.SpinThenWait(1s); // already set: returns at once
    EXPECT_FALSE(event.TryWait()) << "the set was not consumed";

    // Never set for 200 ms: after a 2 ms spin the waiter must sleep, not
    // keep the processor.
    std::chrono::nanoseconds used{};
    std::chrono::steady_clock::duration waited{};
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        const auto cpu = ThreadCpuTime();
        const auto start = std::chrono::steady_clock::now();
        started = true;
        event.SpinThenWait(2ms);
        waited = std::chrono::steady_clock::now() - start;
        used = ThreadCpuTime() - cpu;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(200ms);
    event.Set();
    waiter.join();
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(used, 100ms) << "the waiter spun instead of sleeping";
    EXPECT_FALSE(event.TryWait());
}

TEST(AutoResetEvent, SpinningHandshakeLosesNoTurnFastOrSlow) {
    struct Case {
        std::chrono::nanoseconds spin;
        int slowEvery; // every n-th answer comes late, so the worker is asleep
        int turns;
    };
    // No spin (every wait sleeps), a spin that usually catches the answer,
    // and a spin that an occasional late answer outlasts.
    const Case cases[] = {{0ns, 0, 5000}, {50us, 0, 50000}, {20us, 50, 5000}};
    for (const Case& c : cases) {
        zp::AutoResetEvent request, reply;
        std::atomic<bool> stop{false};
        long long shared = 0; // plain: the events order the two sides
        std::thread worker([&] {
            for (int i = 0; i < c.turns && !stop; ++i) {
                shared = shared * 3 + 1;
                request.Set();
                reply.SpinThenWait(c.spin);
            }
        });
        int answered = 0;
        for (int i = 0; i < c.turns; ++i) {
            if (!request.WaitFor(5s)) {
                ADD_FAILURE() << "spin " << c.spin.count() << "ns: turn " << i << " lost";
                break;
            }
            shared -= 1;
            ++answered;
            if (c.slowEvery != 0 && i % c.slowEvery == 0) std::this_thread::sleep_for(200us);
            reply.Set();
        }
        stop = true;
        reply.Set();
        worker.join();
        EXPECT_EQ(answered, c.turns) << c.spin.count();
        EXPECT_EQ(shared, 0) << c.spin.count(); // each turn: x -> 3x + 1 - 1 from 0
    }
}

} // namespace
