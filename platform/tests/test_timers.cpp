// Tests of the periodic timers on the steady clock and on the manual clock.
#include "zembra/platform/timers.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zembra/platform/messages.h"

namespace zp = zembra::platform;
using namespace std::chrono_literals;

namespace {

// Checks PeriodicTimer against two clocks. On the steady clock the tests measure the average
// period, check that Stop and a restart cut off the callbacks they end, and check that a callback
// can stop or delete its own timer without hanging. On a shared ManualClock, each Advance must run
// every period it passes before it returns, on the timer's own thread, with each timer's phase
// counted from its Start. A last test reads the process's thread count from /proc to check that
// each timer keeps one worker thread across a thousand start/stop cycles and gives it up when
// destroyed.
TEST(SteadyTimer, AveragePeriodOverOneSecondIsWithinTwoMilliseconds) {
    // The callback only posts, as the program's timers do; the test thread drains.
    constexpr std::uint32_t kPeriodMs = 10;
    // Guards fired: the timer thread appends to it, and the test thread reads it only after Stop.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> fired;
    // Counted by the window procedure and compared at the end with the number of callbacks, so
    // every posted WM_TIMER must be dispatched.
    int dispatched = 0;
    auto window = zp::CreateWindow([&](const zp::Message& m) {
        if (m.id == zp::WM_TIMER) {
            ++dispatched;
        }
        return std::intptr_t{0};
    });
    zp::PeriodicTimer timer;
    ASSERT_TRUE(timer.Start(kPeriodMs, [&] {
        {
            std::lock_guard lock(mutex);
            fired.push_back(std::chrono::steady_clock::now());
        }
        zp::PostMessage(window, zp::WM_TIMER);
    }));
    EXPECT_TRUE(timer.IsRunning());
    const auto end = std::chrono::steady_clock::now() + 1s;
    // The 20 ms wait bounds each pass, so the loop still reaches its deadline when no message
    // arrives.
    while (std::chrono::steady_clock::now() < end) {
        if (zp::WaitForMessage(20ms)) {
            zp::PumpMessages();
        }
    }
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    // Drains messages posted just before Stop returned, so dispatched can catch up with fired.
    zp::PumpMessages();

    std::lock_guard lock(mutex);
    // At a 10 ms period one second gives about 100 callbacks; 50 is a floor that tolerates a
    // loaded machine.
    ASSERT_GE(fired.size(), 50u) << "the timer hardly ran";
    // The span from the first to the last callback, divided by the number of intervals between
    // them: 101 callbacks over 1000 ms average 1000 / 100 = 10 ms.
    const double averageMs =
        std::chrono::duration<double, std::milli>(fired.back() - fired.front()).count() / double(fired.size() - 1);
    EXPECT_NEAR(averageMs, double(kPeriodMs), 2.0);
    EXPECT_EQ(dispatched, static_cast<int>(fired.size()));
    zp::DestroyWindow(window);
}

TEST(SteadyTimer, NoCallbackAfterStopAndRestartReplacesTheCallback) {
    std::atomic<int> first{0}, second{0};
    zp::PeriodicTimer timer;
    EXPECT_FALSE(timer.Start(0, [] {})) << "a period under 1 ms is refused";
    EXPECT_FALSE(timer.Start(5, {})) << "an empty callback is refused";
    EXPECT_FALSE(timer.IsRunning());
    timer.Stop(); // harmless when stopped

    ASSERT_TRUE(timer.Start(1, [&] { ++first; }));
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(timer.Start(2, [&] { ++second; })); // restart
    // Read once the restart has returned: from here on the first callback must not run, so this
    // count must hold.
    const int firstAtRestart = first.load();
    EXPECT_GT(firstAtRestart, 0);
    std::this_thread::sleep_for(30ms);
    timer.Stop();
    const int secondAtStop = second.load();
    EXPECT_GT(secondAtStop, 0);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(first.load(), firstAtRestart) << "the old callback ran after a restart";
    EXPECT_EQ(second.load(), secondAtStop) << "a callback ran after Stop returned";
}

TEST(SteadyTimer, StopOrDestroyFromInsideTheCallbackDoesNotDeadlock) {
    std::atomic<int> calls{0};
    zp::PeriodicTimer timer;
    std::atomic<bool> stopped{false};
    ASSERT_TRUE(timer.Start(1, [&] {
        ++calls;
        // Stop is called on the timer's own thread, so it must not wait for the callback that is
        // calling it.
        timer.Stop();
        stopped = true;
    }));
    // A five-second limit turns a deadlock into a failed assertion instead of a hung test; the
    // second part reuses the same limit.
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (!stopped && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(stopped.load());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(timer.IsRunning());

    // A timer deleted by its own callback.
    std::atomic<bool> deleted{false};
    auto* owned = new zp::PeriodicTimer;
    ASSERT_TRUE(owned->Start(1, [&] {
        // exchange lets the delete happen once: any later call sees true and does nothing.
        if (!deleted.exchange(true)) {
            delete owned;
        }
    }));
    while (!deleted && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(deleted.load());
}

// On a manual clock: (period, advances in ms, expected callbacks after each).
struct ManualCase {
    std::uint32_t periodMs;
    // Parallel to expected: expected[i] is the running total of callbacks after advancesMs[i] has
    // been applied.
    std::vector<int> advancesMs;
    std::vector<int> expected;
};

class ManualTimer : public ::testing::TestWithParam<ManualCase> {};

TEST_P(ManualTimer, FiresOncePerPeriodPassedBeforeAdvanceReturns) {
    const auto& c = GetParam();
    auto clock = std::make_shared<zp::ManualClock>();
    std::atomic<int> calls{0};
    std::atomic<bool> onCallerThread{false};
    // Advance is called on this thread; a callback seen here would mean the manual clock ran it
    // inline.
    const auto caller = std::this_thread::get_id();
    zp::PeriodicTimer timer(clock);
    ASSERT_TRUE(timer.Start(c.periodMs, [&] {
        ++calls;
        if (std::this_thread::get_id() == caller) {
            onCallerThread = true;
        }
    }));
    for (std::size_t i = 0; i < c.advancesMs.size(); ++i) {
        clock->Advance(std::chrono::milliseconds(c.advancesMs[i]));
        EXPECT_EQ(calls.load(), c.expected[i]) << "after advance " << i;
    }
    EXPECT_FALSE(onCallerThread.load()) << "callbacks belong on the timer's thread";
    timer.Stop();
    clock->Advance(10s);
    EXPECT_EQ(calls.load(), c.expected.back()) << "a callback ran after Stop";
}

// Worked case for period 250: after 1000 ms four periods have passed, at 1249 ms still four, at
// 1250 ms five, at 1374 ms five and at 1500 ms six. A zero advance fires nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ManualTimer,
                         ::testing::Values(ManualCase{10, {9, 1, 10, 35, 0}, {0, 1, 2, 5, 5}},
                                           ManualCase{1, {1, 1, 1000}, {1, 2, 1002}},
                                           ManualCase{250, {1000, 249, 1, 124, 126}, {4, 4, 5, 5, 6}},
                                           ManualCase{7, {6, 6, 6, 6}, {0, 1, 2, 3}}),
                         [](const ::testing::TestParamInfo<ManualCase>& param) {
                             // Named by period; gtest requires the names within an instantiation
                             // to differ, and the four periods do.
                             return "Period" + std::to_string(param.param.periodMs) + "ms";
                         });

TEST(ManualTimerClock, TimersShareTheClockAndRestartRebasesThePhase) {
    auto clock = std::make_shared<zp::ManualClock>();
    std::atomic<int> fast{0}, slow{0};
    zp::PeriodicTimer fastTimer(clock), slowTimer(clock);
    clock->Advance(3ms); // timers started later count from their start
    ASSERT_TRUE(fastTimer.Start(5, [&] { ++fast; }));
    ASSERT_TRUE(slowTimer.Start(20, [&] { ++slow; }));
    EXPECT_EQ(clock->Now(), 3ms);
    // The clock stands at 63 ms. The fast timer, started at 3 ms, fires at 8, 13, ..., 63, twelve
    // times; the slow one fires at 23, 43 and 63.
    clock->Advance(60ms);
    EXPECT_EQ(fast.load(), 12);
    EXPECT_EQ(slow.load(), 3);

    // Restarted 2 ms into its period: the next fire is a full period later.
    clock->Advance(2ms);
    // Restarted at 65 ms: the old phase would fire at 68, while the new one first fires at 70,
    // which the next two advances bracket.
    ASSERT_TRUE(fastTimer.Start(5, [&] { ++fast; }));
    clock->Advance(4ms);
    EXPECT_EQ(fast.load(), 12);
    clock->Advance(1ms);
    EXPECT_EQ(fast.load(), 13);
}

TEST(ManualTimerClock, StopFromInsideACallbackEndsTheCatchUp) {
    auto clock = std::make_shared<zp::ManualClock>();
    std::atomic<int> calls{0};
    zp::PeriodicTimer timer(clock);
    // The third call stops the timer inside Advance's catch-up, so the remaining 97 periods must
    // not fire.
    ASSERT_TRUE(timer.Start(1, [&] {
        if (++calls == 3) {
            timer.Stop();
        }
    }));
    clock->Advance(100ms); // must return although the timer stops half-way
    EXPECT_EQ(calls.load(), 3);
    EXPECT_FALSE(timer.IsRunning());
}

// Threads of this process, from /proc.
int ThreadCount() {
    // Reads the count from the line starting with Threads:, and returns -1 when the file or that
    // line is missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// A timer keeps one thread for its life: a thousand start/stop cycles (one
// acquisition each) on either clock make no new thread, and destroying the
// timers ends theirs.
TEST(TimerThreads, StartAndStopReuseTheTimersOneThread) {
    const int before = ThreadCount();
    ASSERT_GT(before, 0);
    auto manual = std::make_shared<zp::ManualClock>();
    {
        zp::PeriodicTimer steady;
        zp::PeriodicTimer onManual(manual);
        std::atomic<int> steadyCalls{0}, manualCalls{0};
        std::set<long> callbackThreads; // kernel thread ids: never reused this soon
        int most = 0;
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(steady.Start(1, [&] { ++steadyCalls; }));
            ASSERT_TRUE(onManual.Start(1, [&] {
                ++manualCalls;
                callbackThreads.insert(static_cast<long>(syscall(SYS_gettid)));
            }));
            // Exactly one 1 ms period passes, so the manual timer fires once per cycle.
            manual->Advance(1ms);
            EXPECT_TRUE(steady.IsRunning());
            steady.Stop();
            onManual.Stop();
            EXPECT_FALSE(onManual.IsRunning());
            most = std::max(most, ThreadCount());
        }
        EXPECT_EQ(manualCalls.load(), 1000) << "one period passed per cycle";
        // One thread per timer above the starting count, however many cycles ran.
        EXPECT_EQ(most, before + 2);
        EXPECT_EQ(callbackThreads.size(), 1u) << "every acquisition's callbacks ran on the one timer thread";
    }
    // A joined thread may still be counted for a moment while the kernel
    // finishes taking it down.
    int after = ThreadCount();
    // Polls for up to 200 × 5 ms = 1 s before the count must be back at its starting value.
    for (int i = 0; i < 200 && after != before; ++i) {
        std::this_thread::sleep_for(5ms);
        after = ThreadCount();
    }
    EXPECT_EQ(after, before);
}

} // namespace
