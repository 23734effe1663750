// The default readouts (Freq, Vrms, Vtop, Vbase of channel 1) on records of
// the real scope-hardware control on the simulated back end, through the
// store as the program feeds it: channel 1's simulated signal is a 2 V
// carrier under a slow envelope, whose samples crowd around 0 V, and
// channel 2's a 3 V cosine.
#include <cmath>
#include <memory>
#include <span>
#include <string>

#include "measure_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/run_state.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/real_scope.h"
#include "zembra/testsupport/temp_home.h"

namespace measuretest {
namespace {

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

class SimulatedMeasure : public MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_scope.Create(&error)) << error;
        m_control = m_scope.Control();
        instrument.SetScopeControl(m_control);
        zp::EventSinkMap sinks;
        sinks.On(zc::scopeevent::Done, [this](std::span<zp::Variant>) {
            ++m_done;
            zc::ProcessAcquiredData(instrument);
        });
        m_scope.Listen(sinks);
        instrument.gSettings = zc::FactorySettings();
        instrument.gSettings.Channel[2].Enabled = zc::kTrue;
        zc::SetDemoConfig(instrument.gHwConfig);
        zc::SelectBackEnd(instrument, zc::kDriverTypeSimulated);
        ASSERT_TRUE(zc::LoadDriver(instrument));
        ASSERT_TRUE(zc::ReinitialiseHardware(instrument));
        measurements->SetDefaultMeasureParameters();
        measurements->SetDefaultReadouts();
    }
    void TearDown() override {
        m_scope.Disconnect();
        instrument.SetScopeControl(nullptr);
        m_control.reset();
        MeasureTest::TearDown();
    }
    // One single sweep, stored through the acquisition's own path.
    void Acquire() {
        ASSERT_EQ(zc::DsoApplySettings(instrument), 0);
        instrument.Run.gRunMode = zc::kModeSingle;
        instrument.Run.gRunState = zc::kRunWaitingTrigger;
        const int before = m_done;
        ASSERT_TRUE(zc::DsoStart(instrument));
        for (int i = 0; i < 50 && m_done == before; ++i) {
            m_scope.Tick(20);
        }
        ASSERT_GT(m_done, before) << "no acquisition finished";
        instrument.Run.gRunMode = zc::kModeIdle;
        zc::DsoStop(instrument);
        zp::PumpMessages();
    }
    const MeasureItem& Readout(int i) { return Item(i); }

    ts::TempHome m_home;
    ts::RealScope m_scope;
    std::shared_ptr<zp::Dispatch> m_control;
    int m_done = 0;
};

// The carrier's samples crowd around 0 V, so the level histogram's fullest
// bin is the middle one: taken there, the top and the base level were one
// level (2.4 mV), no edge could be found and the frequency read 0 Hz beside
// an rms value of 1 V. The top and base now stand apart as the extremes,
// and a frequency is read.
TEST_F(SimulatedMeasure, TheDefaultReadoutsOfTheSimulatedChannelsAreMeasured) {
    Acquire();
    const WaveVector& wave = instrument.Waveforms.Slots()[0].Wave;
    ASSERT_GT(wave.nPoints, 1000);
    ASSERT_GT(wave.deltaT, 0.0f);
    float lowest = wave.pData[0], highest = wave.pData[0];
    for (int i = 0; i < wave.nPoints; ++i) {
        lowest = std::min(lowest, wave.pData[i]);
        highest = std::max(highest, wave.pData[i]);
    }
    ASSERT_GT(highest - lowest, 2.0f) << "a signal of some volts";
    EXPECT_EQ(Text(zm::ReadoutField::MeasDispLabel, 0), "Freq-C1");
    EXPECT_NEAR(Readout(1).Value, 1.0f, 0.05f) << "Vrms";
    EXPECT_GT(Readout(2).Value, Readout(3).Value + 1.0f) << "Vtop above Vbase";
    EXPECT_NEAR(Readout(2).Value, highest, 0.05f);
    EXPECT_NEAR(Readout(3).Value, lowest, 0.05f);
    // Edges from the lower to the upper level (10 % to 90 % of 4 V) come
    // only in the envelope's lobes: the period read lies between the
    // carrier's (18 samples) and the lobes' (90 samples).
    const float periodSamples = 1.0f / (Readout(0).Value * wave.deltaT);
    EXPECT_GE(periodSamples, 18.0f * 0.95f) << Text(zm::ReadoutField::MeasDispText, 0);
    EXPECT_LE(periodSamples, 90.0f * 1.05f) << Text(zm::ReadoutField::MeasDispText, 0);
    EXPECT_NE(Text(zm::ReadoutField::MeasDispText, 0), "0 Hz");

    // Channel 2's cosine: top and base at its extremes, its one period.
    for (int i = 0; i < 4; ++i) {
        const MeasureItem& item = Readout(i);
        ASSERT_TRUE(measurements->SetReadout(i, 1, item.Quantity, item.EdgeNum));
    }
    Acquire();
    const WaveVector& wave2 = instrument.Waveforms.Slots()[1].Wave;
    ASSERT_GT(wave2.nPoints, 1000);
    EXPECT_NEAR(Readout(1).Value, 3.0f / std::sqrt(2.0f), 0.1f) << "Vrms";
    EXPECT_NEAR(Readout(2).Value, 3.0f, 0.1f) << "Vtop";
    EXPECT_NEAR(Readout(3).Value, -3.0f, 0.1f) << "Vbase";
}

} // namespace
} // namespace measuretest
