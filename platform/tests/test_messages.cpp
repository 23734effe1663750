// Tests of windows, registered message ids, the queue, the pumps and the wake hook.
#include "zembra/platform/messages.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zembra/platform/dynlib.h"

namespace zp = zembra::platform;
using namespace std::chrono_literals;

namespace {

// Starts every test with an empty queue and no hook, whatever an earlier test left.
class Messages : public ::testing::Test {
protected:
    // Clears the hook before draining, so no hook left from an earlier test, whose captured locals
    // may be gone, runs during the drain. The loop repeats until a pump returns 0, because each
    // pump handles only what was queued when it began; messages posted during it stay for the next
    // pump.
    void SetUp() override {
        zp::SetQueueWakeHook({});
        while (zp::PumpMessages() > 0) {}
        ASSERT_EQ(zp::PendingMessageCount(), 0u);
    }
    void TearDown() override {
        // The hook is cleared before the windows go, because a hook can capture references to the
        // finished test's locals. Destroying each window also drops any of its messages still
        // queued.
        zp::SetQueueWakeHook({});
        for (auto w : m_windows) {
            zp::DestroyWindow(w);
        }
    }
    // Every window made here is listed, so TearDown destroys it even when an assertion ends the
    // test early.
    zp::WindowHandle Make(zp::WindowProc proc) {
        auto w = zp::CreateWindow(std::move(proc));
        m_windows.push_back(w);
        return w;
    }
    // A window that records every message it gets.
    zp::WindowHandle Recorder(std::vector<zp::Message>& log) {
        // Returns 0 for every message, which is also what SendMessage gives to the caller.
        return Make([&log](const zp::Message& m) {
            log.push_back(m);
            return std::intptr_t{0};
        });
    }
    std::vector<zp::WindowHandle> m_windows;
};

// 2000 create and destroy cycles with a set of every handle seen: a handle that comes back a
// second time fails the insert. After the loop, every stale handle must fail all four calls, and 0
// is never a window.
TEST_F(Messages, HandlesAreValidUntilDestroyedAndNeverReused) {
    std::set<zp::WindowHandle> seen;
    for (int i = 0; i < 2000; ++i) {
        auto w = zp::CreateWindow({});
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(zp::IsWindow(w));
        ASSERT_TRUE(seen.insert(w).second) << "handle " << w << " handed out twice";
        ASSERT_TRUE(zp::DestroyWindow(w));
        ASSERT_FALSE(zp::IsWindow(w));
    }
    for (auto w : seen) {
        EXPECT_FALSE(zp::IsWindow(w));
        EXPECT_FALSE(zp::DestroyWindow(w));
        EXPECT_FALSE(zp::PostMessage(w, zp::WM_USER));
        // A dead handle gives 0 from SendMessage without any procedure running.
        EXPECT_EQ(zp::SendMessage(w, zp::WM_USER), 0);
    }
    EXPECT_FALSE(zp::IsWindow(0));
    EXPECT_FALSE(zp::PostMessage(0, zp::WM_USER));
    EXPECT_EQ(zp::PendingMessageCount(), 0u);
}

// Registered ids lie between kFirstRegisteredMessage and 0xFFFF. Letters are compared without
// case, so each spelling below maps to the first id.
TEST_F(Messages, RegisteredIdsAreCaseBlindAndDistinct) {
    const auto a = zp::RegisterWindowMessage("ZembraTestAlpha");
    const auto b = zp::RegisterWindowMessage("ZembraTestBeta");
    EXPECT_GE(a, zp::kFirstRegisteredMessage);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_GE(b, zp::kFirstRegisteredMessage);
    EXPECT_NE(a, b);
    for (const char* spelling : {"ZembraTestAlpha", "zembratestalpha", "ZEMBRATESTALPHA", "zEmBrAtEsTaLpHa"}) {
        EXPECT_EQ(zp::RegisterWindowMessage(spelling), a) << spelling;
    }
    // A name is not trimmed or otherwise altered: only letters fold.
    EXPECT_NE(zp::RegisterWindowMessage("ZembraTestAlpha "), a);
    // An empty name gets 0, the same value a used-up range gives.
    EXPECT_EQ(zp::RegisterWindowMessage(""), 0u);
}

// Two separately loaded libraries register through their own code. The ids must still agree with
// each other and with the program, so the name table is one table for the whole process.
TEST_F(Messages, SameIdFromTwoSeparatelyLoadedModules) {
    std::string error;
    auto modA = zp::DynamicLibrary::Load("libmsgmod_a.so", &error);
    ASSERT_NE(modA, nullptr) << error;
    auto modB = zp::DynamicLibrary::Load("libmsgmod_b.so", &error);
    ASSERT_NE(modB, nullptr) << error;
    using RegisterFn = std::uint32_t (*)(const char*);
    using NameFn = const char* (*)();
    auto regA = modA->Function<RegisterFn>("FixtureRegisterMessage");
    auto regB = modB->Function<RegisterFn>("FixtureRegisterMessage");
    ASSERT_NE(regA, nullptr);
    ASSERT_NE(regB, nullptr);
    // Really two modules, each with its own code, not one bound twice.
    ASSERT_NE(reinterpret_cast<void*>(regA), reinterpret_cast<void*>(regB));
    EXPECT_STREQ(modA->Function<NameFn>("FixtureModuleName")(), "msgmod_a");
    EXPECT_STREQ(modB->Function<NameFn>("FixtureModuleName")(), "msgmod_b");

    // First registered by a module, then by the other module and by the program.
    const auto fromB = regB("ZembraTestSharedFirstInB");
    EXPECT_GE(fromB, zp::kFirstRegisteredMessage);
    // A lower-case spelling registered through module A yields module B's id, so the table is
    // shared and the lookup is case blind.
    EXPECT_EQ(regA("zembratestsharedfirstinb"), fromB);
    EXPECT_EQ(zp::RegisterWindowMessage("ZEMBRATESTSHAREDFIRSTINB"), fromB);
    // First registered by the program.
    const auto fromProgram = zp::RegisterWindowMessage("ZembraTestSharedFirstInProgram");
    EXPECT_EQ(regA("ZembraTestSharedFirstInProgram"), fromProgram);
    EXPECT_EQ(regB("ZembraTestSharedFirstInProgram"), fromProgram);
    // Different names keep different ids, whichever module registered them first.
    EXPECT_NE(fromB, fromProgram);
}

// The threadsafe death-test style re-runs the test binary for the child, so the child starts with
// a fresh table. Exhausting the range there leaves the parent's table untouched. std::_Exit ends
// the child at once with a code the parent reads: 2 for a bad id, 1 for a failed final check.
TEST_F(Messages, RegisteredRangeUsedUpGivesZeroButKnownNamesKeepTheirIds) {
    // Run apart so the used-up range cannot disturb the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto early = zp::RegisterWindowMessage("ZembraTestEarly");
            std::set<zp::MessageId> ids{early};
            zp::MessageId last = early;
            for (int i = 0; i < 0x10000; ++i) {
                // The loop runs 0x10000 times, more than the range can hold, so it always ends at
                // the first 0. The final check expects 0x4000 distinct ids with "early" included,
                // ending at 0xFFFF.
                const auto id = zp::RegisterWindowMessage("ZembraTestFill" + std::to_string(i));
                if (id == 0) {
                    break;
                }
                // A repeated id, or one outside the registered range, ends the child with code 2
                // at once.
                if (!ids.insert(id).second || id < zp::kFirstRegisteredMessage || id > 0xFFFF) {
                    std::_Exit(2);
                }
                last = id;
            }
            const bool ok = last == 0xFFFF && ids.size() == 0x4000 &&
                            zp::RegisterWindowMessage("ZembraTestOneMore") == 0 &&
                            zp::RegisterWindowMessage("zembratestearly") == early;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Two threads each post 500 messages while this thread waits and pumps. Per poster, the order must
// be kept, and the procedure must run only on this thread.
TEST_F(Messages, PostedFromOtherThreadsDispatchedOnUiThreadInOrder) {
    constexpr int kPerThread = 500;
    std::vector<zp::Message> log;
    std::vector<std::thread::id> dispatchThreads;
    auto w = Make([&](const zp::Message& m) {
        log.push_back(m);
        dispatchThreads.push_back(std::this_thread::get_id());
        return std::intptr_t{0};
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([w, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // wParam carries the sequence number and lParam its negation, so each message
                // checks its own pairing. The id offset from WM_USER tells which thread sent it.
                ASSERT_TRUE(zp::PostMessage(w, zp::WM_USER + t, static_cast<std::uintptr_t>(i), -i));
            }
        });
    }
    // The deadline keeps a lost message from hanging the test. The 100 ms wait lets the loop check
    // the clock again.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (log.size() < 2 * kPerThread && std::chrono::steady_clock::now() < give_up) {
        if (zp::WaitForMessage(100ms)) {
            zp::PumpMessages();
        }
    }
    for (auto& p : posters) {
        p.join();
    }
    // A last pump after the joins catches anything posted after the loop stopped.
    zp::PumpMessages();
    ASSERT_EQ(log.size(), 2u * kPerThread);
    std::uintptr_t next[2] = {0, 0};
    for (const auto& m : log) {
        ASSERT_EQ(m.window, w);
        const int t = static_cast<int>(m.id - zp::WM_USER);
        ASSERT_TRUE(t == 0 || t == 1);
        EXPECT_EQ(m.wParam, next[t]) << "thread " << t << " out of order";
        EXPECT_EQ(m.lParam, -static_cast<std::intptr_t>(m.wParam));
        ++next[t];
    }
    for (auto id : dispatchThreads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

// Each message posts one follow-up while the pump runs. The first pump still returns 3, not 6, so
// it takes only the messages queued when it began. The follow-ups wait for the second pump.
TEST_F(Messages, PumpDrainsOnlyWhatWasQueuedWhenItStarted) {
    std::vector<std::uintptr_t> seen;
    zp::WindowHandle w = 0;
    // w is declared first and captured by reference, so the procedure sees the handle Make
    // returns.
    w = Make([&](const zp::Message& m) {
        seen.push_back(m.wParam);
        zp::PostMessage(w, zp::WM_USER, m.wParam + 100); // one follow-up for each
        return std::intptr_t{0};
    });
    for (std::uintptr_t i = 0; i < 3; ++i) {
        zp::PostMessage(w, zp::WM_USER, i);
    }
    EXPECT_EQ(zp::PumpMessages(), 3);
    EXPECT_EQ(seen, (std::vector<std::uintptr_t>{0, 1, 2}));
    EXPECT_EQ(zp::PendingMessageCount(), 3u);
    EXPECT_EQ(zp::PumpMessages(), 3);
    EXPECT_EQ(seen, (std::vector<std::uintptr_t>{0, 1, 2, 100, 101, 102}));
    zp::DestroyWindow(w);
    // Destroying the window drops its three new follow-ups, so nothing is left.
    EXPECT_EQ(zp::PendingMessageCount(), 0u);
    EXPECT_EQ(zp::PumpMessages(), 0);
}

// PumpOneOrdinaryMessage delivers the oldest message with an id up to kLastOrdinaryMessage and
// skips past the others. It returns false when no ordinary message is left. Each message's index
// in posted is its wParam, so the ordinary ones are indices 1, 4 and 6.
TEST_F(Messages, OrdinaryPumpNeverDispatchesRegisteredMessages) {
    const auto reg1 = zp::RegisterWindowMessage("ZembraTestScanA");
    const auto reg2 = zp::RegisterWindowMessage("ZembraTestScanB");
    std::vector<zp::Message> log;
    auto w = Recorder(log);
    // Ordinary ids reach 0x0FFF; 0x1000 and up are not ordinary even if unregistered.
    const std::vector<zp::MessageId> posted = {reg1, zp::WM_TIMER, 0x1000, reg2, zp::kLastOrdinaryMessage,
                                               reg1, zp::WM_NULL};
    for (std::size_t i = 0; i < posted.size(); ++i) {
        zp::PostMessage(w, posted[i], i);
    }
    std::vector<zp::MessageId> ordinary;
    // Each call delivers one message, so log.back() is the one it just dispatched.
    while (zp::PumpOneOrdinaryMessage()) {
        ASSERT_FALSE(log.empty());
        ordinary.push_back(log.back().id);
        EXPECT_LE(log.back().id, zp::kLastOrdinaryMessage);
    }
    EXPECT_EQ(ordinary, (std::vector<zp::MessageId>{zp::WM_TIMER, zp::kLastOrdinaryMessage, zp::WM_NULL}));
    // Seven posted, minus three ordinary ones, leaves 4.
    EXPECT_EQ(zp::PendingMessageCount(), 4u);
    // The others are still there, in the order they were posted.
    log.clear();
    EXPECT_EQ(zp::PumpMessages(), 4);
    std::vector<std::uintptr_t> order;
    for (const auto& m : log) {
        order.push_back(m.wParam);
    }
    // Indices 0, 2, 3 and 5 come out in posting order, so skipping over them did not reorder them.
    EXPECT_EQ(order, (std::vector<std::uintptr_t>{0, 2, 3, 5}));
}

// While handling WM_USER 0, the handler posts a registered message and WM_USER 1, then scans
// ordinary messages inside itself. WM_USER 1 is delivered nested. The registered message must
// wait, and it arrives later at depth 1.
TEST_F(Messages, OrdinaryPumpInsideAHandlerLeavesRegisteredOnesForLater) {
    const auto reg = zp::RegisterWindowMessage("ZembraTestReentered");
    std::vector<zp::MessageId> log;
    int depth = 0;
    int maxDepthOfRegistered = 0;
    zp::WindowHandle w = 0;
    w = Make([&](const zp::Message& m) {
        ++depth;
        log.push_back(m.id);
        if (m.id == reg) {
            maxDepthOfRegistered = std::max(maxDepthOfRegistered, depth);
        }
        if (m.id == zp::WM_USER && m.wParam == 0) {
            // A long scan: lets ordinary messages through while it runs.
            zp::PostMessage(w, reg);
            zp::PostMessage(w, zp::WM_USER, 1);
            while (zp::PumpOneOrdinaryMessage()) {}
        }
        --depth;
        return std::intptr_t{0};
    });
    zp::PostMessage(w, zp::WM_USER, 0);
    // This pump began with one message, so it returns after the outer handler. The registered
    // message posted inside it is left for the next pump.
    zp::PumpMessages();
    EXPECT_EQ(log, (std::vector<zp::MessageId>{zp::WM_USER, zp::WM_USER}));
    zp::PumpMessages();
    EXPECT_EQ(log, (std::vector<zp::MessageId>{zp::WM_USER, zp::WM_USER, reg}));
    EXPECT_EQ(maxDepthOfRegistered, 1);
}

// Queued at the start: other0, self0, other1, self1 and nested0 to nested2. self0 destroys other
// and self, which drops other1 and self1. nested0 then drains nested1 and nested2 itself, so the
// outer pump must neither repeat them nor count them.
TEST_F(Messages, HandlersMayDestroyPostAndPumpReentrantly) {
    std::vector<std::string> log;
    zp::WindowHandle self = 0, other = 0, nested = 0;
    other = Make([&](const zp::Message& m) {
        log.push_back("other" + std::to_string(m.wParam));
        return std::intptr_t{0};
    });
    nested = Make([&](const zp::Message& m) {
        log.push_back("nested" + std::to_string(m.wParam));
        if (m.wParam == 0) {
            zp::PumpMessages(); // re-entrant drain of the rest
        }
        return std::intptr_t{0};
    });
    // The 50 windows made inside the handler grow the window table while the outer pump is still
    // running.
    self = Make([&](const zp::Message& m) {
        log.push_back("self" + std::to_string(m.wParam));
        if (m.wParam == 0) {
            EXPECT_TRUE(zp::DestroyWindow(other)); // its queued messages go with it
            EXPECT_TRUE(zp::DestroyWindow(self));  // and so do the rest of ours
            EXPECT_FALSE(zp::IsWindow(self));
            for (int i = 0; i < 50; ++i) {
                zp::CreateWindow({}); // may move the table under the pump
            }
        }
        return std::intptr_t{0};
    });
    zp::PostMessage(other, zp::WM_USER, 0);
    zp::PostMessage(self, zp::WM_USER, 0);
    zp::PostMessage(other, zp::WM_USER, 1);
    zp::PostMessage(self, zp::WM_USER, 1);
    zp::PostMessage(nested, zp::WM_USER, 0);
    zp::PostMessage(nested, zp::WM_USER, 1);
    zp::PostMessage(nested, zp::WM_USER, 2);
    // The outer pump dispatches three; the nested one the last two.
    EXPECT_EQ(zp::PumpMessages(), 3);
    // Five entries in all: three from the outer pump and two from the nested one.
    EXPECT_EQ(log, (std::vector<std::string>{"other0", "self0", "nested0", "nested1", "nested2"}));
    EXPECT_EQ(zp::PendingMessageCount(), 0u);
}

TEST_F(Messages, DestroyingAWindowDropsOnlyItsQueuedMessages) {
    std::vector<zp::Message> keptLog, droppedLog;
    auto kept = Recorder(keptLog);
    auto dropped = Recorder(droppedLog);
    for (std::uintptr_t i = 0; i < 4; ++i) {
        // Even i go to kept and odd i to dropped, so kept must see wParam 0 and then 2.
        zp::PostMessage(i % 2 ? dropped : kept, zp::WM_USER, i);
    }
    EXPECT_EQ(zp::PendingMessageCount(), 4u);
    EXPECT_TRUE(zp::DestroyWindow(dropped));
    EXPECT_EQ(zp::PendingMessageCount(), 2u);
    EXPECT_EQ(zp::PumpMessages(), 2);
    EXPECT_TRUE(droppedLog.empty());
    ASSERT_EQ(keptLog.size(), 2u);
    EXPECT_EQ(keptLog[0].wParam, 0u);
    EXPECT_EQ(keptLog[1].wParam, 2u);
}

// SendMessage calls the procedure directly and returns its value: 4 × 10 + 2 + 1000 = 1042 for
// WM_CLOSE. The queue stays empty.
TEST_F(Messages, SendCallsTheProcedureAtOnceOnTheOwnerThreadOnly) {
    int calls = 0;
    auto w = Make([&](const zp::Message& m) {
        ++calls;
        return static_cast<std::intptr_t>(m.wParam) * 10 + m.lParam + (m.id == zp::WM_CLOSE ? 1000 : 0);
    });
    EXPECT_EQ(zp::SendMessage(w, zp::WM_CLOSE, 4, 2), 1042);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(zp::PendingMessageCount(), 0u);

    std::intptr_t fromOther = -1;
    // The join comes before the check so fromOther has been written. From a thread that does not
    // own the window, SendMessage gives 0 and the call count stays at 1.
    std::thread([&] { fromOther = zp::SendMessage(w, zp::WM_USER, 1, 1); }).join();
    EXPECT_EQ(fromOther, 0);
    EXPECT_EQ(calls, 1) << "the procedure ran on a thread that does not own the window";
}

// Thread CPU time is measured around a 300 ms idle wait. Less than 30 ms shows the wait blocked
// instead of polling. A post from another thread after 50 ms must then end a 10 s wait well before
// its timeout.
TEST_F(Messages, WaitForMessageSleepsWithoutSpinningAndWakesOnPost) {
    std::vector<zp::Message> log;
    auto w = Recorder(log);

    timespec cpuBefore{}, cpuAfter{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(zp::WaitForMessage(300ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
    EXPECT_GE(waited, 300ms);
    // The nanosecond difference may be negative and is offset by the seconds. For example, 1 s 900
    // ms before and 2 s 100 ms after gives 1000 − 800 = 200 ms.
    const double cpuMs = (cpuAfter.tv_sec - cpuBefore.tv_sec) * 1e3 + (cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 30.0) << "an idle wait must not use the CPU";

    std::thread poster([w] {
        std::this_thread::sleep_for(50ms);
        zp::PostMessage(w, zp::WM_USER);
    });
    const auto wakeStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(zp::WaitForMessage(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - wakeStart, 5s);
    poster.join();
    // Waiting does not take the message: the pump still finds exactly one.
    EXPECT_TRUE(zp::WaitForMessage(0ms)) << "a queued message is reported at once";
    EXPECT_EQ(zp::PumpMessages(), 1);
}

// The hook runs on the posting thread when a post finds the queue empty, so a burst of five costs
// one wake. A post made during a drain, and left queued by it, must wake again. Setting a hook
// while messages wait calls it once at once.
TEST_F(Messages, WakeHookRunsOnThePosterAndNoMessageIsLeftBehind) {
    std::atomic<int> wakes{0};
    std::vector<std::thread::id> hookThreads;
    std::mutex hookMutex;
    // The hook runs on poster threads, so the vector is guarded by the mutex.
    zp::SetQueueWakeHook([&] {
        std::lock_guard lock(hookMutex);
        hookThreads.push_back(std::this_thread::get_id());
        ++wakes;
    });
    std::vector<zp::Message> log;
    auto w = Recorder(log);

    // Into an empty queue: one wake for a burst.
    std::thread::id posterId;
    std::thread([&] {
        posterId = std::this_thread::get_id();
        for (int i = 0; i < 5; ++i) {
            zp::PostMessage(w, zp::WM_USER, i);
        }
    }).join();
    EXPECT_EQ(wakes.load(), 1);
    ASSERT_EQ(hookThreads.size(), 1u);
    EXPECT_EQ(hookThreads[0], posterId);
    EXPECT_EQ(zp::PumpMessages(), 5);

    // Posted while a drain runs: the drain leaves it, so the hook must run again.
    zp::WindowHandle poster = 0;
    poster = Make([&](const zp::Message& m) {
        if (m.wParam == 0) {
            zp::PostMessage(poster, zp::WM_USER, 1);
        }
        return std::intptr_t{0};
    });
    zp::PostMessage(poster, zp::WM_USER, 0);
    zp::PostMessage(poster, zp::WM_USER, 9); // still queued when the follow-up is posted
    const int before = wakes.load();
    // Two were queued when the pump began, 0 and 9. The follow-up 1 stays, and must have caused
    // exactly one more wake.
    EXPECT_EQ(zp::PumpMessages(), 2);
    EXPECT_EQ(zp::PendingMessageCount(), 1u);
    EXPECT_EQ(wakes.load(), before + 1) << "a message was left queued with no wake to drain it";
    EXPECT_EQ(zp::PumpMessages(), 1);

    // A hook set while messages wait is called once at once; an empty one removes it.
    zp::SetQueueWakeHook({});
    // The queue is empty and there is no hook, so this post wakes nothing.
    zp::PostMessage(w, zp::WM_USER);
    const int removed = wakes.load();
    EXPECT_EQ(removed, before + 1);
    zp::SetQueueWakeHook([&] { ++wakes; });
    EXPECT_EQ(wakes.load(), removed + 1);
    zp::SetQueueWakeHook({});
    zp::PumpMessages();
    // After the hook is removed, a post into the emptied queue calls nothing.
    zp::PostMessage(w, zp::WM_USER);
    EXPECT_EQ(wakes.load(), removed + 1);
    zp::PumpMessages();
}

// An event loop driven only by the hook counter, fed by three posting threads. The loop resets the
// counter before it drains. If it reset afterwards, it could erase the wake for a message posted
// during the drain and left queued.
TEST_F(Messages, HookMayPostAndEventLoopStyleDrainLosesNothing) {
    // An event loop woken only by the hook, fed by several threads.
    std::atomic<int> pendingWakes{0};
    zp::SetQueueWakeHook([&] { ++pendingWakes; });
    int got = 0;
    auto w = Make([&](const zp::Message&) {
        ++got;
        return std::intptr_t{0};
    });
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([w] {
            for (int i = 0; i < kEach; ++i) {
                zp::PostMessage(w, zp::WM_USER);
            }
        });
    }
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < give_up) {
        if (pendingWakes.load() > 0) {
            pendingWakes.store(0); // the loop takes its wake event, then drains
            zp::PumpMessages();
        } else {
            // Completion is checked only when no wake is pending, against 3 × 2000 = 6000 messages
            // handled.
            done = got == 3 * kEach;
            std::this_thread::sleep_for(1ms);
        }
    }
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_EQ(got, 3 * kEach);
    EXPECT_EQ(zp::PendingMessageCount(), 0u);
}

} // namespace
