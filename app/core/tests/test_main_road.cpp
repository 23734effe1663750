// The core's main road against the real scope-hardware control on the
// simulated back end, created as the program creates it and polled on a
// manual clock: select, load, initialise, apply the factory settings, run
// continuous, single and stop-after-sweep acquisitions, store channels 1
// and 2, stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "recorders.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"
#include "zembra/scopectl/link_source.h"
#include "zembra/scopectl/wave_source.h"
#include "zembra/testsupport/real_scope.h"
#include "zembra/testsupport/temp_home.h"

namespace coretest {
namespace {

namespace ts = zembra::testsupport;

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_scope.Create(&error)) << error;
        m_control = m_scope.Control();
        m_linkSource = zp::QueryInterface<zembra::scopectl::LinkSource>(m_control);
        inst.SetScopeControl(m_control);
        // The main window's handlers of the control's events.
        zp::EventSinkMap sinks;
        sinks
            .On(zc::scopeevent::Done,
                [this](std::span<zp::Variant>) {
                    ++m_done;
                    zc::ProcessAcquiredData(inst);
                })
            .On(zc::scopeevent::Change,
                [this](std::span<zp::Variant>) {
                    ++m_change;
                    zc::ProcessDataChange(inst);
                })
            .On(zc::scopeevent::Running, [this](std::span<zp::Variant>) { inst.Run.gRunState = zc::kRunRunning; })
            .On(zc::scopeevent::Waiting,
                [this](std::span<zp::Variant>) { inst.Run.gRunState = zc::kRunWaitingTrigger; });
        m_scope.Listen(sinks);

        inst.gSettings = zc::FactorySettings();
        zc::SetDemoConfig(inst.gHwConfig);
        inst.Waveforms.InitWaveformStore();
    }
    void TearDown() override {
        inst.SetScopeControl(nullptr);
        m_scope.Disconnect();
        m_linkSource.reset();
        m_control.reset();
    }

    void Tick(int ms) { m_scope.Tick(ms); }
    // The Run and Single commands of the command bar.
    void Run(std::int16_t mode) {
        inst.Run.gRunMode = mode;
        inst.Run.gRunState = zc::kRunWaitingTrigger;
        zc::ShowRunState(inst);
        ASSERT_TRUE(zc::DsoApplySettings(inst) == 0 && zc::DsoStart(inst));
    }
    // What the control holds for a display channel now.
    std::vector<float> ControlSamples(std::int16_t channel) {
        WaveVector w{};
        const auto p = zc::GetChannelWave(inst.ScopeControl(), w, static_cast<std::int16_t>(channel - 1));
        if (p < 1 || !w.pData) return {};
        return std::vector<float>(w.pData, w.pData + w.nPoints);
    }
    std::vector<float> Stored(std::int16_t slot) {
        std::vector<float> out(static_cast<std::size_t>(inst.Waveforms.GetWaveformLength(slot)));
        inst.Waveforms.GetWaveformSamples(slot, out);
        return out;
    }

    ts::TempHome m_home;
    zc::Instrument inst; // a fresh instrument for every case
    WindowRecorder m_window{inst};
    DisplayRecorder m_display{inst};
    ts::RealScope m_scope;
    std::shared_ptr<zp::Dispatch> m_control;
    std::shared_ptr<zembra::scopectl::LinkSource> m_linkSource;
    int m_done = 0;
    int m_change = 0;
};

TEST_F(MainRoad, TheControlFromTheModuleIsALinkSource) {
    // What a link server asks of the hosted control, without its sources.
    ASSERT_NE(m_linkSource, nullptr);
    EXPECT_EQ(m_linkSource->DdeFormatAt(2, 0), 1);
    EXPECT_EQ(m_linkSource->DdeFormatAt(2, 2), 0);
    EXPECT_EQ(m_linkSource->DdeUnsupported(0, 0), 2);
    EXPECT_EQ(m_linkSource->VBLinkPostAdvise(), -1) << "the test's site serves no links";
    std::uint32_t size = 0;
    std::string data;
    EXPECT_EQ(m_linkSource->DdeGetData(77, &size, &data), 2) << "a format the control does not offer";
}

TEST_F(MainRoad, TypedWrappersReachTheRealControl) {
    zc::SelectBackEnd(inst, zc::kDriverTypeSimulated);
    ASSERT_TRUE(zc::LoadDriver(inst));
    ASSERT_TRUE(zc::ReinitialiseHardware(inst));
    const std::int16_t entries = zc::InitTimeDivTable(inst);
    ASSERT_GT(entries, 0);
    EXPECT_GT(zc::TimePerDiv(inst, static_cast<std::int16_t>(entries - 1)), 0.0F);
    EXPECT_GT(zc::InitVoltsDivTable(inst), 0);
    EXPECT_LT(zc::ReadMinTriggerLevel(inst), zc::ReadMaxTriggerLevel(inst));
    EXPECT_GT(zc::ReadMaxSampleRate(inst), 0.0F);
    const std::string file = (m_home.root() / "run.dat").string();
    zc::SetSaveFile(inst, file);
    zc::SetSaveFormat(inst, 0);
    zc::SetSaveMode(inst, 1);
    zc::SetInstrumentName(inst, "Bench");
    EXPECT_EQ(inst.ScopeControl().Get<std::string>(zc::scopeid::Save_file), file);
    EXPECT_EQ(inst.ScopeControl().Get<std::int16_t>(zc::scopeid::Save_mode), 1);
    EXPECT_EQ(inst.ScopeControl().Get<std::string>(zc::scopeid::Instrument), "Bench");
}

TEST_F(MainRoad, SimulatedInstrumentFromLoadToStop) {
    zc::SelectBackEnd(inst, zc::kDriverTypeSimulated);
    ASSERT_TRUE(zc::LoadDriver(inst));
    ASSERT_TRUE(zc::ReinitialiseHardware(inst));
    EXPECT_TRUE(m_window.boxes.empty());
    EXPECT_EQ(inst.ScopeControl().Get<std::int16_t>(zc::scopeid::PollingInterval), 20);
    EXPECT_GT(zc::TimePerDiv(inst, inst.gSettings.Timebase.TimeDivIndex), 0.0F);
    EXPECT_GT(zc::VoltsPerDiv(inst, inst.gSettings.Channel[1].VdivIndex), 0.0F);
    zc::DsoApplySettings(inst);
    zc::DsoUpdateSettings(inst);

    // Continuous: the simulated instrument delivers a record each 20 ms poll.
    m_window.caption = "S&top";
    Run(zc::kModeContinuous);
    Tick(19);
    EXPECT_EQ(m_done, 0);
    Tick(1);
    ASSERT_EQ(m_done, 1);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunRunning);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeContinuous);
    EXPECT_EQ(m_window.status, "Running");
    for (std::int16_t channel : {1, 2}) {
        const auto expected = ControlSamples(channel);
        ASSERT_FALSE(expected.empty()) << channel;
        EXPECT_EQ(Stored(zc::ChannelSlot(channel)), expected) << channel;
        EXPECT_EQ(inst.Waveforms.Slots()[static_cast<std::size_t>(zc::ChannelSlot(channel))].Kind, zc::SlotChannelData);
    }
    EXPECT_EQ(std::count(m_display.calls.begin(), m_display.calls.end(), "Plot(0,0,0)"), 2); // Change and Done
    // The main loop asks again on every pass; the next record comes on the next poll.
    ASSERT_TRUE(zc::DsoStart(inst));
    Tick(20);
    EXPECT_EQ(m_done, 2);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunRunning);

    // Stop: the stop fires no second Done for a completed record.
    inst.Run.gRunMode = zc::kModeIdle;
    inst.Run.gRunState = zc::kRunStopped;
    zc::DsoStop(inst);
    zc::ShowRunState(inst);
    Tick(100);
    EXPECT_EQ(m_window.status, "Stopped");
    EXPECT_EQ(m_window.caption, "&Run");
    const int doneAfterStop = m_done;

    // Single: one record, then stopped.
    Run(zc::kModeSingle);
    Tick(20);
    EXPECT_GT(m_done, doneAfterStop);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(m_window.status, "Stopped");

    // Stop after the sweep: the running sweep ends, then stopped and idle.
    Run(zc::kModeContinuous);
    inst.Run.gRunMode = zc::kModeStopAfterSweep;
    inst.Run.gRunState = zc::kRunStopping;
    Tick(20);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    const int doneNow = m_done;
    Tick(200); // nothing more arrives
    EXPECT_EQ(m_done, doneNow);
    EXPECT_TRUE(m_window.boxes.empty());
}

TEST_F(MainRoad, RecordsComeTypedAndAreCopiedOnceIntoTheStore) {
    // The control from the module offers the typed view the core fetches through.
    ASSERT_NE(std::dynamic_pointer_cast<zembra::scopectl::WaveSource>(m_control), nullptr);
    zc::SelectBackEnd(inst, zc::kDriverTypeSimulated);
    ASSERT_TRUE(zc::LoadDriver(inst));
    ASSERT_TRUE(zc::ReinitialiseHardware(inst));
    m_window.caption = "S&top";
    Run(zc::kModeContinuous);
    const std::uint64_t before = inst.Waveforms.SamplesCopied();
    Tick(20);
    ASSERT_EQ(m_done, 1);
    const std::uint64_t copied = inst.Waveforms.SamplesCopied() - before;
    std::uint64_t perFetch = 0;
    for (std::int16_t channel : {1, 2}) {
        const auto chn = static_cast<std::int16_t>(channel - 1);
        WaveVector described{};
        WaveSpan typed{};
        const std::int32_t late = zc::GetChannelWave(inst.ScopeControl(), described, chn);
        ASSERT_GE(late, 1) << channel;
        EXPECT_EQ(zc::FetchChannelWave(inst.ScopeControl(), typed, chn), late) << channel;
        EXPECT_EQ(typed.data, described.pData) << "the back end's own buffer";
        EXPECT_EQ(typed.count, described.nPoints);
        EXPECT_EQ(typed.capacity, described.nMaxPoints);
        EXPECT_EQ(typed.startT, described.startT);
        EXPECT_EQ(typed.deltaT, described.deltaT);
        EXPECT_EQ(typed.nBits, described.nBits);
        EXPECT_EQ(typed.incr, described.incr);
        EXPECT_EQ(Stored(zc::ChannelSlot(channel)), std::vector<float>(typed.data, typed.data + typed.count));
        perFetch += static_cast<std::uint64_t>(typed.count);
    }
    // Change and Done each stored both channels, each sample copied once.
    EXPECT_EQ(copied, static_cast<std::uint64_t>(m_change + m_done) * perFetch);

    // A channel the control does not have: the same error either way.
    const auto errorOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const zp::AutomationError& e) {
            return std::make_tuple(e.number(), std::string(e.what()), e.source());
        }
        return std::make_tuple(0, std::string(), std::string());
    };
    const auto late = errorOf([&] {
        WaveVector w{};
        zc::GetChannelWave(inst.ScopeControl(), w, 7);
    });
    const auto typed = errorOf([&] {
        WaveSpan w{};
        zc::FetchChannelWave(inst.ScopeControl(), w, 7);
    });
    EXPECT_NE(std::get<0>(late), 0);
    EXPECT_FALSE(std::get<2>(late).empty());
    EXPECT_EQ(typed, late);
}

} // namespace
} // namespace coretest
