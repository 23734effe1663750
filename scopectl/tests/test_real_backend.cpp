// End-to-end acquisitions of the control over the real back end and the engine
// stand-in, both on manual clocks: loading, initialising, a triggered
// two-channel record, fast records on notifications, slow ones on polls, Stop.
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "scope_fixture.h"
#include "scopeapi.h"
#include "zembra/engine/kavonet32.h"

namespace scopetest {
namespace {

namespace id = sc::dispid;
namespace eng = zembra::engine;
namespace sa = zembra::scopeapi;

constexpr double kLsb = 20.0 / 4096.0; // ±10 V range (5 V/div), 12 bits

// The volts a ±10 V, 12-bit converter gives for an input.
double Quantize(double v) { return -10.0 + std::floor((v + 10.0) / kLsb + 0.5) * kLsb; }

// One channel's wave as the control describes it, and its GetVolts copy.
struct Wave {
    std::int16_t count = -1;
    float startT = -1, deltaT = -1;
    std::int32_t nPoints = -1, nMax = -1;
    std::int16_t bits = -1, incr = -1;
    const float* data = nullptr;
    std::vector<float> volts;
};

class RealBackEnd : public ScopeFixture {
protected:
    RealBackEnd() : ScopeFixture("") {
        for (const char* file : {"libzmbhkavonet.so", eng::kEngineLibraryFile}) {
            std::filesystem::create_symlink(ts::LibDir() / file, m_libDir / file);
        }
    }

    void SetUp() override {
        std::string error;
        m_engine = zp::DynamicLibrary::Load(eng::kEngineLibraryFile, &error);
        ASSERT_TRUE(m_engine) << error;
        m_advance = m_engine->Function<decltype(&::KvSimAdvance)>("KvSimAdvance");
        m_signal = m_engine->Function<decltype(&::KvSimSignal)>("KvSimSignal");
        auto reload = m_engine->Function<decltype(&::KvSimReloadCatalogue)>("KvSimReloadCatalogue");
        auto manual = m_engine->Function<decltype(&::KvSimUseManualClock)>("KvSimUseManualClock");
        m_setSignal = m_engine->Function<decltype(&::KvSimSetSignal)>("KvSimSetSignal");
        ASSERT_TRUE(m_advance && m_signal && reload && manual && m_setSignal);
        reload();
        manual(1);
        ASSERT_TRUE(m_setSignal(0, eng::kSignalSine, 3.0, 50.0, 0.0));
        ASSERT_TRUE(m_setSignal(1, eng::kSignalDc, -2.0, 0.0, 0.0));

        scope.Put(id::CfgFileName, "FindDrv");
        LoadAndInit(3);
        // Both channels at 5 V/div, DC coupled, on physical channels 0 and 1.
        scope.Put(id::ChnNum, std::int16_t{2});
        for (std::int16_t chn : {1, 0}) {
            scope.Put(id::ChnThis, chn);
            scope.Put(id::ChnPhyMapping, chn);
            scope.Put(id::ChnCoupling, std::int16_t{sa::DC});
            scope.Put(id::ChnSensitivity, std::int16_t{9});
            scope.Put(id::ChnEnabled, true);
        }
    }

    // Sample period in seconds, samples per channel, trigger mode and level (volts, rising edge on channel 0).
    void Configure(float period, std::int32_t samples, std::int16_t triggerMode, float level) {
        scope.Put(id::Timebase, std::int16_t{1});
        scope.Put(id::SamplePeriod, period);
        scope.Put(id::SamplesPerChn, samples);
        scope.Put(id::TriggerMode, triggerMode);
        scope.Put(id::TriggerType, std::int16_t{sa::TriggerPosEdge});
        scope.Put(id::TriggerChannel, std::int16_t{0});
        scope.Put(id::TriggerMethod, std::int16_t{sa::PostTrigger});
        scope.Put(id::TriggerDelay, 0.0f);
        scope.Put(id::TriggerLevelHi, level);
    }

    // Moves the engine's time, then the control's, and dispatches what both posted.
    void Both(int ms) {
        m_advance(std::int64_t{ms} * 1'000'000);
        Tick(ms);
    }

    Wave Read(std::int16_t chn) {
        Wave w;
        Variant data;
        w.count = scope.Call<std::int16_t>(id::GetWave, Variant::Ref(w.startT), Variant::Ref(w.deltaT),
                                           Variant::Ref(w.nPoints), Variant::Ref(w.nMax), Variant::Ref(w.bits),
                                           Variant::Ref(data), Variant::Ref(w.incr), chn);
        if (data.Type() == zp::VarType::Address) w.data = reinterpret_cast<const float*>(data.ToAddress());
        zp::SafeArray volts(zp::VarType::R4, 0, w.count > 0 ? w.count : 1);
        Variant buffer(volts);
        scope.Call(id::GetVolts, Variant::Ref(buffer), chn);
        const auto copied = buffer.Array().Data<float>();
        w.volts.assign(copied.begin(), copied.end());
        return w;
    }

    // The first scan whose converted channel-0 value rises through the level.
    int FirstRisingScan(double level, double period) const {
        for (int s = 1; s < 100000; ++s) {
            if (Quantize(m_signal(0, (s - 1) * period)) <= level && Quantize(m_signal(0, s * period)) > level) return s;
        }
        return -1;
    }

    std::unique_ptr<zp::DynamicLibrary> m_engine;
    decltype(&::KvSimAdvance) m_advance = nullptr;
    decltype(&::KvSimSignal) m_signal = nullptr;
    decltype(&::KvSimSetSignal) m_setSignal = nullptr;
};

// The sine on channel 0 and the DC level on channel 1 as both accessors give them.
void ExpectRecord(const Wave& w0, const Wave& w1, int firstScan, double period, int count,
                  double (*signal)(std::int32_t, double)) {
    ASSERT_EQ(w0.count, count);
    ASSERT_EQ(w1.count, count);
    ASSERT_NE(w0.data, nullptr);
    ASSERT_NE(w1.data, nullptr);
    EXPECT_EQ(w0.nPoints, count);
    EXPECT_EQ(w0.incr, 1);
    EXPECT_EQ(w0.bits, 12);
    EXPECT_NEAR(w0.deltaT, period, period * 1e-4);
    for (int i : {0, 1, count / 3, count / 2, count - 1}) {
        const double want0 = Quantize(signal(0, (firstScan + i) * period));
        EXPECT_NEAR(w0.volts[i], want0, 1e-4) << "channel 0 sample " << i;
        EXPECT_EQ(w0.data[i], w0.volts[i]) << i;
        EXPECT_NEAR(w1.volts[i], Quantize(-2.0), 1e-4) << "channel 1 sample " << i;
        EXPECT_EQ(w1.data[i], w1.volts[i]) << i;
    }
}

TEST_F(RealBackEnd, InitialisesAgainstTheSimulatedBoard) {
    // The time table follows the initialised board (its fastest clock, 10 samples a
    // division, up to 5 s/div), not the control's built-in one (1 us to 0.1 s/div).
    const auto steps = scope.Call<std::int16_t>(id::InitTDiv);
    ASSERT_GT(steps, 1);
    EXPECT_FLOAT_EQ(scope.Call<float>(id::GetTDiv, std::int16_t{0}), 5e-5f);
    EXPECT_FLOAT_EQ(scope.Call<float>(id::GetTDiv, static_cast<std::int16_t>(steps - 1)), 5.0f);
    EXPECT_FLOAT_EQ(scope.Call<float>(id::GetVDiv, std::int16_t{9}), 5.0f);
    EXPECT_EQ(State(), 1);
}

TEST_F(RealBackEnd, FastEdgeTriggeredRecordsArriveOnBufferNotifications) {
    const double period = 1e-5;
    Configure(static_cast<float>(period), 1000, std::int16_t{sa::NormalTrigger}, 1.5f);
    const int trigger = FirstRisingScan(1.5, period);
    ASSERT_GT(trigger, 0);
    scope.Put(id::Action, std::int16_t{0});
    EXPECT_EQ(State(), 2);
    EXPECT_FALSE(probe().PollTimerRunning()); // fast: driven by the engine's notifications
    m_advance(50'000'000);
    zp::PumpMessages();
    EXPECT_TRUE(events.ids.empty()); // no buffer filled yet
    m_advance(260'000'000);
    zp::PumpMessages();
    ASSERT_EQ(events.ids, (std::vector<zp::DispId>{sc::eventid::Change}));
    ExpectRecord(Read(0), Read(1), trigger, period, 1000, m_signal);
    // The next buffer gives the next record, again starting on a rising crossing.
    m_advance(300'000'000);
    zp::PumpMessages();
    ASSERT_EQ(events.Count(sc::eventid::Change), 2);
    const Wave next = Read(0);
    ASSERT_EQ(next.count, 1000);
    EXPECT_GT(next.volts[0], 1.5f);
    EXPECT_LT(next.volts[0], 1.5f + 0.1f);
    // Stop ends the acquisition with one Done.
    scope.Put(id::Action, std::int16_t{1});
    EXPECT_EQ(events.Count(sc::eventid::Done), 1);
    EXPECT_EQ(State(), 1);
    m_advance(300'000'000);
    zp::PumpMessages();
    EXPECT_EQ(events.Count(sc::eventid::Change), 2); // nothing after the stop
    EXPECT_EQ(events.Count(sc::eventid::Done), 1);
}

TEST_F(RealBackEnd, SlowRecordGrowsOnPolledTicksUntilStopped) {
    const double period = 0.01; // one second a record
    // 7 Hz, so that 10 ms samples do not all fall on zero crossings.
    ASSERT_TRUE(m_setSignal(0, eng::kSignalSine, 3.0, 7.0, 0.0));
    Configure(static_cast<float>(period), 100, std::int16_t{sa::AutoTigger}, 9.0f); // level never reached
    std::vector<std::int16_t> counts;
    std::unique_ptr<Wave> full0, full1; // the first complete record a Change announced
    zp::ScopedConnection onChange(*ctl->Events(), [&](zp::DispId event, std::span<Variant>) {
        if (event != sc::eventid::Change) return;
        Wave w0 = Read(0);
        counts.push_back(w0.count);
        if (w0.count == 100 && !full0) {
            full0 = std::make_unique<Wave>(std::move(w0));
            full1 = std::make_unique<Wave>(Read(1));
        }
    });
    scope.Put(id::Action, std::int16_t{0});
    ASSERT_TRUE(probe().PollTimerRunning());
    const auto pollMs = static_cast<int>(probe().PollTimerPeriod());
    ASSERT_GT(pollMs, 0);
    for (int elapsed = 0; elapsed + pollMs < 900; elapsed += pollMs) Both(pollMs);
    ASSERT_GE(counts.size(), 5u);
    EXPECT_GT(counts.front(), 0);
    EXPECT_LT(counts.front(), 50);
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]) << "change " << i;
    EXPECT_LT(counts.back(), 100);
    EXPECT_EQ(events.Count(sc::eventid::Done), 0);
    // At the end of the sweep a Change announces the whole record, from the start (auto trigger).
    for (int elapsed = 0; !full0 && elapsed < 400; elapsed += pollMs) Both(pollMs);
    ASSERT_TRUE(full0);
    ExpectRecord(*full0, *full1, 0, period, 100, m_signal);
    scope.Put(id::Action, std::int16_t{1});
    EXPECT_EQ(events.Count(sc::eventid::Done), 1);
    EXPECT_EQ(State(), 1);
    EXPECT_FALSE(probe().PollTimerRunning());
}

} // namespace
} // namespace scopetest
