// A parse that waits on its container costs no processor time: while a
// GetNextToken handler takes its time over each token (a container reading
// slow input), and while a paused parse waits for Action = 1, nothing of the
// control watches for the answer. The CPU time of the process's threads
// other than the container's is measured against the time the container
// spent waiting (the container's own thread sleeps meanwhile).
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::parserctl {
namespace {

using platform::DispatchProxy;
using platform::Variant;
using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds CpuTime(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// CPU time of every thread of the process (ended ones too) but this one.
std::chrono::nanoseconds OtherThreadsCpuTime() {
    return CpuTime(CLOCK_PROCESS_CPUTIME_ID) - CpuTime(CLOCK_THREAD_CPUTIME_ID);
}

// Feeds a long number to a control with NumberGrammar, one digit a request,
// each after `delay`; pauses at the request `pauseAt` (-1 never).
class SlowFeeder {
public:
    SlowFeeder(std::shared_ptr<CMxparserCtrl> control, int digits, std::chrono::microseconds delay, int pauseAt)
        : m_proxy(control), m_digits(digits), m_delay(delay), m_pauseAt(pauseAt) {
        m_digit = static_cast<int16_t>(control->Image()->FindTerminal("digit"));
        m_eos = static_cast<int16_t>(control->Image()->EosSymbol());
        platform::EventSinkMap sinks;
        sinks.On(dispid::GetNextToken, [this](std::span<Variant> args) {
            if (m_requests++ == m_pauseAt) {
                args[0].Store(Variant(true));
                return;
            }
            Wait(m_delay);
            Feed();
        });
        sinks.On(dispid::OnGoal, [this](std::span<Variant>) { goal = true; });
        m_connection = platform::ScopedConnection(*control->Events(), sinks.AsHandler());
    }

    // Sleeps as a container blocked on its input does, and counts the time.
    void Wait(Clock::duration d) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(d);
        waited += Clock::now() - start;
    }
    void Feed() { m_proxy.Put(dispid::CurrentTokenIndex, m_fed++ < m_digits ? m_digit : m_eos); }

    Clock::duration waited{};
    bool goal = false;

private:
    DispatchProxy m_proxy;
    int m_digits;
    std::chrono::microseconds m_delay;
    int m_pauseAt;
    int m_requests = 0;
    int m_fed = 0;
    int16_t m_digit = 0, m_eos = 0;
    platform::ScopedConnection m_connection;
};

TEST(ControlWaits, AParseWaitingOnItsContainerUsesNoProcessorTime) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        int digits;
        std::chrono::microseconds delay;
        int pauseAt;
    };
    const Case cases[] = {
        {"a handler that takes 300 us over every token", 300, 300us, -1},
        {"a parse paused for 200 ms", 5, 0us, 3},
        {"both", 100, 300us, 50},
    };
    const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/NumberGrammar.grm");
    platform::BasicSite site{true};
    for (const Case& c : cases) {
        auto control = std::make_shared<CMxparserCtrl>();
        control->SetClientSite(&site);
        ASSERT_TRUE(control->TakeImage(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        DispatchProxy proxy(control);
        {
            SlowFeeder feeder(control, c.digits, c.delay, c.pauseAt);
            const auto cpuBefore = OtherThreadsCpuTime();
            proxy.Put(dispid::Action, int16_t{0});
            if (c.pauseAt >= 0) {
                ASSERT_TRUE(control->ParseWaiting()) << c.what;
                feeder.Wait(200ms);
                feeder.Feed();
                proxy.Put(dispid::Action, int16_t{1});
            }
            const auto cpu = OtherThreadsCpuTime() - cpuBefore;
            EXPECT_TRUE(feeder.goal) << c.what;
            // Whatever else runs for the control may take a moment to go to
            // sleep; one that watched for the answer would burn a good part
            // of the time waited.
            const auto allowed = 2ms + feeder.waited / 50;
            EXPECT_LT(cpu, allowed) << c.what << ": " << std::chrono::duration<double, std::milli>(cpu).count()
                                    << " ms of CPU over "
                                    << std::chrono::duration<double, std::milli>(feeder.waited).count() << " ms waited";
        }
        control->SetClientSite(nullptr);
    }
}

} // namespace
} // namespace zembra::parserctl
