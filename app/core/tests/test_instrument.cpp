// The instrument object: what a fresh one holds, that two never share state
// (settings, run state, store, settings-file snapshot, ports), its ports'
// defaults, the refresh order of the measurement topics, the factory reset
// beside the whole-record one, and the control's typed wrappers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distinct_settings.h"
#include "recorders.h"
#include "setup_recorder.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"
#include "zembra/core/waveform_store.h"
#include "zembra/platform/automation_error.h"
#include "zembra/testsupport/temp_home.h"

namespace coretest {
namespace {

namespace ts = zembra::testsupport;

// A fresh instrument is the program's first start: stopped and idle (the
// Run/Stop key offers Run until a run begins), on the user's Zembra2.ini and
// on the default setup of instrument 1, where a save goes and from which a
// load reads; its settings are blank until a load, which leaves the panel
// as a fresh one has it: not refreshing and drawing. It has no control
// and nothing stored yet.
TEST(Instrument, AFreshOneIsTheFirstStartOfTheProgram) {
    ts::TempHome home;
    zc::Instrument saved;
    EXPECT_EQ(saved.gSettings, zc::ScopeSettings{});
    EXPECT_FALSE(saved.HasScopeControl());
    EXPECT_FALSE(saved.Waveforms.IsReady());
    EXPECT_EQ(saved.Run.gRunMode, zc::kModeIdle);
    zc::ShowRunState(saved);
    EXPECT_EQ(saved.Window().RunStopCaption(), "&Run") << "a fresh instrument is stopped";
    saved.Run.gRunState = zc::kRunRunning;
    zc::ShowRunState(saved);
    EXPECT_EQ(saved.Window().RunStopCaption(), "S&top");
    saved.Run.gRunState = zc::kRunStopped;

    // A setting the user changed goes where a fresh instrument saves and
    // comes back where a fresh one loads from.
    saved.gSettings = zc::FactorySettings();
    saved.gSettings.Channel[1].VdivIndex = 3;
    {
        zc::testing::RecordingSetupHost host{saved};
        ASSERT_TRUE(zc::SaveSetup(saved, host, saved.gScopeNumber, saved.gSetupNumber, ""));
    }
    const std::string file = ts::ReadFile(home.zembraConfig() / "Zembra2.ini");
    EXPECT_NE(file.find("[" + zc::SetupSectionName(1, 0) + "]"), std::string::npos) << file;

    zc::Instrument loaded;
    zc::testing::RecordingSetupHost host{loaded};
    ASSERT_TRUE(zc::LoadSetup(loaded, host, loaded.gScopeNumber, loaded.gSetupNumber));
    EXPECT_EQ(loaded.gSettings.Channel[1].VdivIndex, 3);
    EXPECT_EQ(loaded.Run.gRunState, zc::kRunStopped);
    EXPECT_FALSE(loaded.PanelRefreshing || loaded.RedrawSuspended);
    EXPECT_FALSE(loaded.HasScopeControl());
}

TEST(Instrument, TwoInstrumentsShareNothing) {
    ts::TempHome home;
    zc::Instrument a;
    zc::Instrument b;
    DisplayRecorder displayA{a};
    a.gSettings.Channel[1].VdivIndex = 3;
    a.Run.gRunMode = zc::kModeContinuous;
    a.PanelRefreshing = true;
    const std::vector<float> samples{1, 2, 3};
    a.Waveforms.StoreChannelData(1, samples, 3, 0, 1e-3F, 1, 12);
    EXPECT_EQ(a.Waveforms.GetWaveformLength(0), 3);
    EXPECT_EQ(displayA.measured, std::vector<std::int16_t>{0});

    EXPECT_EQ(b.gSettings.Channel[1].VdivIndex, 0);
    EXPECT_EQ(b.Run.gRunMode, zc::kModeIdle);
    EXPECT_FALSE(b.PanelRefreshing);
    EXPECT_EQ(b.Waveforms.GetWaveformLength(0), 0);
    EXPECT_NE(&b.Display(), static_cast<zc::DisplayHooks*>(&displayA)) << "a port plugged into one is not the other's";

    // Each settings file keeps its own snapshot: one open on a leaves b
    // reading the file as it is now.
    ASSERT_TRUE(zc::WriteIniInt(a.IniFile, "S", "K", 1));
    {
        zc::SettingsSnapshot snapshot(a.IniFile);
        EXPECT_EQ(zc::ReadIniInt(a.IniFile, "S", "K", 0), 1);
        ASSERT_TRUE(zc::WriteIniInt(b.IniFile, "S", "K", 2));
        EXPECT_EQ(zc::ReadIniInt(b.IniFile, "S", "K", 0), 2);
        EXPECT_EQ(zc::ReadIniInt(a.IniFile, "S", "K", 0), 1) << "a reads its copy while its snapshot is open";
    }
    EXPECT_EQ(zc::ReadIniInt(a.IniFile, "S", "K", 0), 2);
}

TEST(Instrument, PortsFallBackToTheDefaultsWhenUnplugged) {
    zc::Instrument inst;
    zc::WindowHooks* const headless = &inst.Window();
    {
        WindowRecorder window{inst};
        EXPECT_EQ(&inst.Window(), &window);
        zc::ShowHardwareNotInitialised(inst);
        EXPECT_EQ(window.boxes.size(), 1u);
    }
    EXPECT_EQ(&inst.Window(), headless);
    inst.SetWindow(nullptr);
    EXPECT_EQ(&inst.Window(), headless);
    zc::ShowHardwareNotInitialised(inst); // goes nowhere, fails nowhere
}

TEST(Instrument, AnUnsetControlIsObjectNotSet) {
    zc::Instrument inst;
    try {
        inst.ScopeControl();
        ADD_FAILURE() << "no error";
    } catch (const zp::AutomationError& e) {
        EXPECT_EQ(e.number(), zp::kErrObjectNotSet);
    }
    auto scope = std::make_shared<FakeScope>();
    inst.SetScopeControl(scope);
    EXPECT_TRUE(inst.HasScopeControl());
    inst.SetScopeControl(nullptr);
    EXPECT_FALSE(inst.HasScopeControl());
}

TEST(Instrument, MeasurementTopicsAreRefreshedInTheClientsOrder) {
    zc::Instrument inst;
    LinkRecorder links{inst};
    zc::RefreshMeasurementTopics(inst.Links());
    EXPECT_EQ(links.topics, (std::vector<std::string>{"Statistics", "Measures", "Cursors", "Readout"}));
}

// Every field of the model away from its factory value: the saved ones and
// those a setup does not carry.
zc::ScopeSettings Marked() {
    zc::ScopeSettings s = Distinct(1);
    for (int n = 1; n <= zc::kChannelCount; ++n) s.Channel[n].UserGainSelected = 1;
    s.Timebase.MainWindowStart = 0.25F;
    s.Timebase.MainWindowEnd = 0.5F;
    s.Timebase.ZoomWindowStart = 0.3F;
    s.Timebase.ZoomWindowEnd = 0.4F;
    s.Timebase.UserTb = zc::kTrue;
    s.Trigger.Gain = 4;
    s.Display.DualDisplay = zc::kTrue;
    return s;
}

TEST(FactoryReset, SetsOnlyThePanelFieldsAndKeepsTheRest) {
    const zc::ScopeSettings before = Marked();
    const zc::ScopeSettings f = zc::FactorySettings();
    zc::ScopeSettings s = before;
    zc::SetFactoryDefaults(s);

    // What the reset sets equals the factory record ...
    zc::ScopeSettings expected = before;
    expected.CursorTraces = f.CursorTraces;
    for (int n = 1; n <= zc::kChannelCount; ++n) {
        zc::ChannelSettings& c = expected.Channel[n];
        const zc::ChannelSettings& d = f.Channel[n];
        c.VdivIndex = d.VdivIndex;
        c.Coupling = d.Coupling;
        c.OffsetOn = d.OffsetOn;
        c.OffsetValue = d.OffsetValue;
        c.Colour = d.Colour;
        c.Enabled = d.Enabled;
        c.PhysicalChannel = d.PhysicalChannel;
    }
    expected.Timebase.TimeDivIndex = 9;
    expected.Timebase.DualTimebase = zc::kFalse;
    expected.Timebase.DualTimeDivIndex = 1;
    expected.Timebase.DualPosition = 50;
    expected.Timebase.XYMode = zc::kFalse;
    expected.Trigger.State = zc::kTrue;
    expected.Trigger.Channel = 0;
    expected.Trigger.Mode = 0;
    expected.Trigger.Type = 4;
    expected.Trigger.Upper = 0;
    expected.Trigger.Lower = 0;
    expected.Trigger.Method = 0;
    expected.Display.nScreens = 1;
    expected.Display.Frame = expected.Display.Axes = expected.Display.Grid = expected.Display.Lines = zc::kTrue;
    expected.Display.DualDisplay = zc::kFalse;
    // ... and everything else is what it was.
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.Channel[3].GainCode, before.Channel[3].GainCode);
    EXPECT_NE(s.Channel[3].GainCode, f.Channel[3].GainCode);
    EXPECT_EQ(s.Timebase.SweepTime, 0.375F);
    EXPECT_EQ(s.Trigger.Delay, 0.002F);
    EXPECT_EQ(s.Trigger.Gain, 4);
    EXPECT_EQ(s.Display.ChnOnDisp, (std::array<std::int16_t, 4>{1, 2, 3, 4}));

    // The whole-record reset leaves nothing of the old values.
    zc::ScopeSettings whole = before;
    zc::ApplyFactorySettings(whole);
    EXPECT_EQ(whole, f);
    // From a zero record, as at start-up, both resets give the factory record.
    zc::ScopeSettings zero{};
    zc::SetFactoryDefaults(zero);
    EXPECT_EQ(zero, f);
}

class TypedWrappers : public ::testing::Test {
protected:
    zc::Instrument inst;
    FakeScopeInstalled installed{inst};
    FakeScope& scope() { return *installed.scope; }
};

TEST_F(TypedWrappers, CallTheControlByItsPublishedIdentifiers) {
    namespace id = zc::scopeid;
    scope().properties[id::MinTriggerLevel] = zp::Variant(-2.5F);
    scope().properties[id::MaxSampleRate] = zp::Variant(2.5e5F);
    EXPECT_FLOAT_EQ(zc::ReadMinTriggerLevel(inst), -2.5F);
    EXPECT_FLOAT_EQ(zc::ReadMaxSampleRate(inst), 2.5e5F);

    zc::SetSaveFile(inst, "/data/run.dat");
    zc::SetSaveFormat(inst, 1);
    zc::SetSaveMode(inst, 2);
    zc::SetInstrumentName(inst, "Bench");
    EXPECT_EQ(scope().properties[id::Save_file].ToString(), "/data/run.dat");
    EXPECT_EQ(scope().properties[id::Save_format].ToI2(), 1);
    EXPECT_EQ(scope().properties[id::Save_mode].ToI2(), 2);
    EXPECT_EQ(scope().properties[id::Instrument].ToString(), "Bench");

    zc::InitTimeDivTable(inst);
    EXPECT_EQ(scope().calls.back().id, id::InitTDiv);
    EXPECT_EQ(scope().calls.back().kind, zp::InvokeKind::Method);
    zc::InitVoltsDivTable(inst);
    EXPECT_EQ(scope().calls.back().id, id::InitVDiv);
}

TEST_F(TypedWrappers, DataTableCountsTheWavesGiven) {
    const float w0[2] = {1, 2};
    const float w1[2] = {3, 4};
    zc::DataTableRequest r;
    r.window = 7;
    r.startT = 0.5F;
    r.deltaT = 1e-3F;
    r.nPoints = 2;
    r.nMaxPoints = 2;
    r.nBits = 12;
    r.tableKind = 3;
    r.waves = {w0, w1, nullptr, nullptr};
    zc::SetDataTable(inst, r);
    const ScopeCall& call = scope().calls.back();
    EXPECT_EQ(call.id, zc::scopeid::SetDataTable);
    ASSERT_EQ(call.args.size(), 13u);
    EXPECT_EQ(call.args[0].ToI4(), 7);
    EXPECT_EQ(call.args[1].ToI2(), 2) << "two waves";
    EXPECT_FLOAT_EQ(call.args[2].ToR4(), 0.5F);
    EXPECT_EQ(call.args[8].ToI2(), 3);
    EXPECT_EQ(call.args[9].ToAddress(), reinterpret_cast<std::uintptr_t>(w0));
    EXPECT_EQ(call.args[10].ToAddress(), reinterpret_cast<std::uintptr_t>(w1));
    EXPECT_EQ(call.args[11].ToAddress(), 0u);
}

TEST_F(TypedWrappers, WaveTableGivesEachWaveItsOwnDescriptor) {
    float a[3] = {1, 2, 3};
    float b[2] = {4, 5};
    WaveVector waves[5] = {};
    waves[0] = WaveVector{0.0F, 1e-3F, 3, 3, 12, a, 1};
    waves[1] = WaveVector{0.5F, 2e-3F, 2, 4, 8, b, 1};
    for (int i = 2; i < 5; ++i) waves[i] = waves[0];
    struct Case {
        std::size_t given;
        std::int16_t counted;
    } const cases[] = {{2, 2}, {5, 4}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        zc::SetWaveTable(inst, 9, std::span<const WaveVector>(waves, c.given), 1);
        const ScopeCall& call = scope().calls.back();
        EXPECT_EQ(call.id, zc::scopeid::SetWaveTable);
        EXPECT_EQ(call.id, 57);
        ASSERT_EQ(call.args.size(), 31u);
        EXPECT_EQ(call.args[0].ToI4(), 9);
        EXPECT_EQ(call.args[1].ToI2(), c.counted);
        EXPECT_EQ(call.args[2].ToI2(), 1);
        if (c.given < 2) continue;
        // The second wave's own fields, seven after the first's.
        EXPECT_FLOAT_EQ(call.args[10].ToR4(), 0.5F);
        EXPECT_FLOAT_EQ(call.args[11].ToR4(), 2e-3F);
        EXPECT_EQ(call.args[12].ToI4(), 2);
        EXPECT_EQ(call.args[13].ToI4(), 4);
        EXPECT_EQ(call.args[14].ToI2(), 8);
        EXPECT_EQ(call.args[16].ToAddress(), reinterpret_cast<std::uintptr_t>(b));
        EXPECT_EQ(call.args[9].ToAddress(), reinterpret_cast<std::uintptr_t>(a));
    }
    // Missing waves are all zero.
    zc::SetWaveTable(inst, 0, std::span<const WaveVector>(waves, 1), 0);
    const ScopeCall& last = scope().calls.back();
    EXPECT_EQ(last.args[3 + 7 + 2].ToI4(), 0);
    EXPECT_EQ(last.args[3 + 7 + 6].ToAddress(), 0u);
}

} // namespace
} // namespace coretest
