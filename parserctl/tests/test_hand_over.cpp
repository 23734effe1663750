// The turn word between the control's thread and its worker: a long
// ping-pong hands over every write made before each pass, with the waiter
// spinning or sleeping at once; a sleeping waiter is woken by a late pass;
// a conditional pass changes nothing when the turn is another.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "zembra/parserctl/hand_over.h"

namespace zembra::parserctl {
namespace {

using namespace std::chrono_literals;

enum : uint32_t { kMine, kTheirs, kStop };

TEST(HandOver, PingPongHandsOverEveryWriteWhetherTheWaiterSpinsOrSleeps) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds spin;
        int rounds;
    };
    for (const Case& c : {Case{"sleeps at once", 0ns, 20000}, Case{"spins first", 50us, 200000}}) {
        HandOver turn(kMine, c.spin);
        long shared = 0; // written only by the side whose turn it is
        long seenByWorker = 0;
        std::thread worker([&] {
            for (;;) {
                if (turn.WaitWhile(kMine) == kStop) return;
                seenByWorker = shared; // the caller's write before its pass
                ++shared;
                turn.Pass(kMine);
            }
        });
        bool ordered = true;
        for (int i = 0; i < c.rounds; ++i) {
            ++shared;
            turn.Pass(kTheirs);
            ASSERT_EQ(turn.WaitWhile(kTheirs), kMine) << c.name;
            ordered = ordered && seenByWorker == 2L * i + 1 && shared == 2L * i + 2;
        }
        turn.Pass(kStop);
        worker.join();
        EXPECT_TRUE(ordered) << c.name;
        EXPECT_EQ(shared, 2L * c.rounds) << c.name;
    }
}

TEST(HandOver, ASleepingWaiterWakesOnALatePassAndAConditionalPassKeepsAnotherTurn) {
    HandOver turn(kMine, 10us);
    EXPECT_FALSE(turn.PassIf(kTheirs, kStop));
    EXPECT_EQ(turn.Load(), kMine);

    std::thread late([&] {
        std::this_thread::sleep_for(50ms); // the waiter is asleep by now
        EXPECT_TRUE(turn.PassIf(kMine, kTheirs));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(turn.WaitWhile(kMine), kTheirs);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    late.join();
    // Once woken, the word carries no sleeper mark: the turn reads plainly.
    EXPECT_EQ(turn.Load(), kTheirs);
    EXPECT_TRUE(turn.PassIf(kTheirs, kStop));
    EXPECT_EQ(turn.Load(), kStop);
}

} // namespace
} // namespace zembra::parserctl
