// Run state and run mode against a recording stand-in of the scope control:
// the state display, the Done and Change workers (fetch, store, plot, run
// rules) and the pause around printing.
#include <gtest/gtest.h>

#include <algorithm>

#include "recorders.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/waveform_store.h"

namespace coretest {
namespace {

// Each case builds a fresh instrument with recording window, display and fake control plugged in;
// with channel 2 disabled, the workers fetch only channel 1 unless a case enables it.
class RunState : public ::testing::Test {
protected:
    RunState() {
        inst.gSettings = zc::FactorySettings();
        inst.gSettings.Channel[2].Enabled = zc::kFalse;
        inst.Waveforms.InitWaveformStore();
    }
    FakeScope& scope() { return *installed.scope; }
    // Counts Stop actions in the fake control's log; cases clear the log first so the count covers
    // only that case.
    int Stops() const {
        return static_cast<int>(
            std::count(installed.scope->actions.begin(), installed.scope->actions.end(), zc::act_Stop));
    }
    // Sized from the stored length, so an empty slot gives an empty vector.
    std::vector<float> Samples(std::int16_t slot) {
        std::vector<float> out(static_cast<std::size_t>(inst.Waveforms.GetWaveformLength(slot)));
        inst.Waveforms.GetWaveformSamples(slot, out);
        return out;
    }

    // Declared before the recorders because members are constructed in declaration order and each
    // recorder takes the instrument in its initialiser.
    zc::Instrument inst; // a fresh instrument for every case
    WindowRecorder window{inst};
    DisplayRecorder display{inst};
    FakeScopeInstalled installed{inst};
};

TEST_F(RunState, ShownOnTheStatusLabelAndButton) {
    struct Case {
        std::int16_t state;
        const char* text;
        std::uint32_t colour;
        const char* caption;
        bool menus;
    };
    // Only Stopped, Error and the unknown state 9 leave the menus enabled; Error and Printing keep
    // the button caption, and state 9 touches neither label nor colour.
    const Case cases[] = {
        {0, "Stopped", zc::kColourRed, "&Run", true},        {1, "Running", zc::kColourGreen, "S&top", false},
        {2, "Waiting trig", zc::kColourRed, "S&top", false}, {3, "Acquiring", zc::kColourGreen, "S&top", false},
        {4, "Error", zc::kColourRed, "unchanged", true},     {5, "Printing", zc::kColourRed, "unchanged", false},
        {6, "Stopping", zc::kColourRed, "S&top", false},     {9, "before", 123, "unchanged", true},
    };
    // Sentinels are reset each pass so a field a state leaves alone reads "before", 123 or
    // "unchanged".
    for (const auto& c : cases) {
        window.status = "before";
        window.statusColour = 123;
        window.caption = "unchanged";
        inst.Run.gRunState = c.state;
        zc::ShowRunState(inst);
        EXPECT_EQ(window.status, c.text) << c.state;
        EXPECT_EQ(window.statusColour, c.colour) << c.state;
        EXPECT_EQ(window.caption, c.caption) << c.state;
        EXPECT_EQ(window.menusEnabled, c.menus) << c.state;
    }
}

TEST_F(RunState, ChangeAdvancesTheRunByModeAndRecord) {
    struct Case {
        std::int16_t mode;
        std::int32_t p, m;
        float interval;
        std::int16_t stateAfter, modeAfter;
        int stops;
    };
    // The same full 1000-point record leaves Running at 1 ms and 2 ms sample intervals but Waiting
    // trig at 10 ms, while half a record at 10 ms stays Running; single stops at 998 of 1000 but
    // not at 10, and stop-after-sweep stops only at the full 1000.
    const Case cases[] = {
        {zc::kModeSingle, 998, 1000, 1e-3F, zc::kRunStopped, zc::kModeIdle, 1},
        {zc::kModeSingle, 10, 1000, 1e-3F, zc::kRunRunning, zc::kModeSingle, 0},
        {zc::kModeContinuous, 1000, 1000, 1e-3F, zc::kRunRunning, zc::kModeContinuous, 0},
        {zc::kModeContinuous, 1000, 1000, 1e-2F, zc::kRunWaitingTrigger, zc::kModeContinuous, 0},
        {zc::kModeContinuous, 1000, 1000, 0.002F, zc::kRunRunning, zc::kModeContinuous, 0},
        {zc::kModeContinuous, 500, 1000, 1e-2F, zc::kRunRunning, zc::kModeContinuous, 0},
        {zc::kModeStopAfterSweep, 1000, 1000, 1e-2F, zc::kRunStopped, zc::kModeIdle, 1},
        {zc::kModeStopAfterSweep, 999, 1000, 1e-2F, zc::kRunStopping, zc::kModeStopAfterSweep, 0},
        {zc::kModeIdle, 1000, 1000, 1e-2F, zc::kRunStopping, zc::kModeIdle, 0},
    };
    for (const auto& c : cases) {
        scope().actions.clear();
        scope().SetWave(0, c.p, c.m, c.interval);
        inst.Run.gRunMode = c.mode;
        // Starting from Stopping means a case that still reads Stopping shows that no rule fired,
        // as in the idle case.
        inst.Run.gRunState = zc::kRunStopping; // a value no rule sets by itself
        zc::ProcessDataChange(inst);
        const auto where = ::testing::Message() << "mode " << c.mode << " p " << c.p << " dt " << c.interval;
        EXPECT_EQ(inst.Run.gRunState, c.stateAfter) << where;
        EXPECT_EQ(inst.Run.gRunMode, c.modeAfter) << where;
        EXPECT_EQ(Stops(), c.stops) << where;
        // Whatever the mode, the p samples of the record land in slot 0.
        EXPECT_EQ(inst.Waveforms.GetWaveformLength(0), c.p) << where;
    }
    // The last case is idle, so the label shows the Stopping state the Change worker left.
    EXPECT_EQ(window.status, "Stopping");
}

TEST_F(RunState, DoneEndsSingleAndStopAfterSweepAndStoresTheRecord) {
    // Offset 0.5 makes sample i equal to 0.5 + i, so the stored record runs from 0.5 to 999.5.
    scope().SetWave(0, 1000, 1000, 1e-3F, 0.5F);
    struct Case {
        std::int16_t mode;
        std::int16_t stateAfter, modeAfter;
        int stops;
    };
    // Single stops through one Stop action, stop-after-sweep ends idle and stopped with no Stop
    // action, and continuous keeps running.
    const Case cases[] = {{zc::kModeSingle, zc::kRunStopped, zc::kModeIdle, 1},
                          {zc::kModeContinuous, zc::kRunRunning, zc::kModeContinuous, 0},
                          {zc::kModeStopAfterSweep, zc::kRunStopped, zc::kModeIdle, 0}};
    for (const auto& c : cases) {
        scope().actions.clear();
        display.calls.clear();
        // Grey before each pass, so black afterwards shows that Done set the save colour.
        window.saveColour = 0x808080;
        inst.Run.gRunMode = c.mode;
        inst.Run.gRunState = zc::kRunRunning;
        zc::ProcessAcquiredData(inst);
        EXPECT_EQ(inst.Run.gRunState, c.stateAfter) << c.mode;
        EXPECT_EQ(inst.Run.gRunMode, c.modeAfter) << c.mode;
        EXPECT_EQ(Stops(), c.stops) << c.mode;
        EXPECT_EQ(window.saveColour, zc::kColourBlack);
        EXPECT_EQ(display.calls, (std::vector<std::string>{"Plot(0,0,0)"}));
    }
    const auto stored = Samples(0);
    ASSERT_EQ(stored.size(), 1000u);
    EXPECT_EQ(stored.front(), 0.5F);
    EXPECT_EQ(stored.back(), 999.5F);
    float start = 0, end = 0, interval = 0;
    inst.Waveforms.GetWaveformTimeRange(0, start, end, interval);
    EXPECT_FLOAT_EQ(interval, 1e-3F);
    // The last store measured was slot 0, channel 1.
    EXPECT_EQ(display.measured.back(), 0);
}

TEST_F(RunState, NoEnabledChannelOrNoDataChangesLittle) {
    // With channel 2 already disabled, no channel is enabled, so Change makes no call on the
    // control and leaves state, mode and label alone.
    inst.gSettings.Channel[1].Enabled = zc::kFalse;
    scope().SetWave(0, 1000, 1000, 1e-3F);
    inst.Run.gRunMode = zc::kModeSingle;
    inst.Run.gRunState = zc::kRunRunning;
    window.status = "untouched";
    zc::ProcessDataChange(inst);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunRunning);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeSingle);
    EXPECT_EQ(window.status, "untouched");
    EXPECT_TRUE(scope().calls.empty());
    zc::ProcessAcquiredData(inst); // Done in single mode still stops
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(Stops(), 1);
    EXPECT_TRUE(display.calls.empty());

    // An enabled channel whose control channel is off: not stored, not plotted.
    inst.gSettings.Channel[2].Enabled = zc::kTrue;
    // The fake control was given a wave only for index 0, so channel 2 is enabled but its control
    // channel is off; slot 1 stays empty.
    zc::ProcessAcquiredData(inst);
    EXPECT_TRUE(display.calls.empty());
    EXPECT_EQ(inst.Waveforms.GetWaveformLength(1), 0);
}

// Channel 2's samples start at 10, telling the two slots apart.
TEST_F(RunState, BothChannelsInXYModeDrawOnlyTheXYTrace) {
    inst.gSettings.Channel[2].Enabled = zc::kTrue;
    scope().SetWave(0, 200, 200, 1e-3F);
    scope().SetWave(1, 200, 200, 1e-3F, 10.0F);
    // XY mode draws one PlotXY of slots 0 and 1; otherwise each channel gets its own Plot, and
    // both slots are stored either way.
    for (bool xy : {true, false}) {
        display.calls.clear();
        inst.gSettings.Timebase.XYMode = xy ? zc::kTrue : zc::kFalse;
        zc::ProcessAcquiredData(inst);
        const std::vector<std::string> expected =
            xy ? std::vector<std::string>{"PlotXY(0,1,0)"} : std::vector<std::string>{"Plot(0,0,0)", "Plot(1,0,0)"};
        EXPECT_EQ(display.calls, expected);
        EXPECT_EQ(Samples(1).front(), 10.0F);
        EXPECT_EQ(inst.Waveforms.GetWaveformLength(0), 200);
    }
}

TEST_F(RunState, LongRecordsAreLimitedToTheTransferBuffer) {
    // A 20000-point record is cut to kAcquisitionBufferSize points as it is stored.
    scope().SetWave(0, 20000, 20000, 1e-5F);
    zc::ProcessAcquiredData(inst);
    EXPECT_EQ(inst.Waveforms.GetWaveformLength(0), static_cast<std::int32_t>(zc::kAcquisitionBufferSize));
}

TEST_F(RunState, EachFetchedSampleIsCopiedOnceIntoTheStore) {
    inst.gSettings.Channel[2].Enabled = zc::kTrue;
    inst.gSettings.Timebase.XYMode = zc::kFalse;
    scope().SetWave(0, 500, 500, 1e-3F, 1.0F);
    scope().SetWave(1, 20000, 20000, 1e-5F, -2.0F);
    const std::uint64_t before = inst.Waveforms.SamplesCopied();
    zc::ProcessAcquiredData(inst);
    // The long record is limited as it is stored, not copied whole first.
    EXPECT_EQ(inst.Waveforms.SamplesCopied() - before, 500U + zc::kAcquisitionBufferSize);
    EXPECT_EQ(display.measured, (std::vector<std::int16_t>{0, 1})) << "each store measured once";
    EXPECT_EQ(Samples(0).front(), 1.0F);
    // The last kept sample is -2 + (size - 1), so the cut keeps the start of the record.
    EXPECT_EQ(Samples(1).back(), -2.0F + static_cast<float>(zc::kAcquisitionBufferSize - 1));
}

TEST_F(RunState, PrintingPausesAndResumes) {
    // While stopped: printing, then stopped again with the saved mode, no start.
    zc::SuspendForPrinting(inst);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunPrinting);
    EXPECT_EQ(window.status, "Printing");
    zc::ResumeAfterPrinting(inst);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    // Resuming from a stop issues no Acquire.
    EXPECT_EQ(std::count(scope().actions.begin(), scope().actions.end(), zc::act_Acquire), 0);

    // While running continuously: the run resumes with its mode and state.
    inst.Run.gRunMode = zc::kModeContinuous;
    inst.Run.gRunState = zc::kRunRunning;
    zc::SuspendForPrinting(inst);
    // Suspending a run stops the control and sets the mode to idle; resuming restores the saved
    // mode and state and acquires again.
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(Stops(), 2);
    zc::ResumeAfterPrinting(inst);
    EXPECT_EQ(scope().actions.back(), zc::act_Acquire);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeContinuous);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunRunning);

    // A start that fails leaves the program idle and stopped.
    zc::SuspendForPrinting(inst);
    // The next Acquire throws error 1003; resuming must handle it itself, as nothing escapes to
    // the test, and it falls back to idle and stopped with the label updated.
    scope().failAction.emplace(zc::act_Acquire, zp::AutomationError::FromNumber(1003, "not initialised"));
    zc::ResumeAfterPrinting(inst);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(window.status, "Stopped");
}

} // namespace
} // namespace coretest
