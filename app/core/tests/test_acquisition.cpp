// The acquisition control against a recording stand-in of the scope control:
// back-end selection, load and initialisation failures, the exact order and
// values of the settings push, re-arming, start errors, trigger entry.
#include <gtest/gtest.h>

#include <span>
#include <tuple>

#include "recorders.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"

namespace coretest {
namespace {

namespace id = zc::scopeid;

// Each case gets a new fixture, so the instrument, the recorders and the scope's logged calls
// never carry over between tests. Within one test, the loops clear `scope().calls` themselves
// because the logs keep accumulating.
class Acquisition : public ::testing::Test {
protected:
    // Every case starts from the factory settings, so each test sets only the fields it checks,
    // and the expected put values follow from those defaults plus the test's own edits.
    Acquisition() { inst.gSettings = zc::FactorySettings(); }
    // Returns a reference to the scope held by `installed`, so the tests read and edit its calls,
    // properties and failure maps in place.
    FakeScope& scope() { return *installed.scope; }

    // Declared first because the three members after it are built from it. Members are initialised
    // in declaration order and destroyed in reverse, so the recorders always refer to a live
    // instrument.
    zc::Instrument inst; // a fresh instrument for every case
    WindowRecorder window{inst};
    DisplayRecorder display{inst};
    FakeScopeInstalled installed{inst};
};

TEST_F(Acquisition, SettingsPushFollowsTheControlsOrder) {
    auto& ch2 = inst.gSettings.Channel[2];
    ch2.Enabled = zc::kFalse;
    ch2.VdivIndex = 4;
    ch2.Coupling = 1;
    ch2.PhysicalChannel = 6;
    inst.gSettings.Channel[3].VdivIndex = 9; // channels 3 and 4 never reach the hardware
    inst.gSettings.Trigger.Upper = 1.5F;
    EXPECT_EQ(zc::ApplySettingsToHardware(inst), 0);
    // The expected order is Emulate and ChnNum, then one five-put block (ChnThis, ChnEnabled,
    // ChnPhyMapping, ChnSensitivity, ChnCoupling) for each pushed channel, then four timebase
    // puts, then seven trigger puts. The two channel blocks match the ChnNum value of 2 checked
    // below.
    const std::vector<zp::DispId> expected{id::Emulate,       id::ChnNum,         id::ChnThis,        id::ChnEnabled,
                                           id::ChnPhyMapping, id::ChnSensitivity, id::ChnCoupling,    id::ChnThis,
                                           id::ChnEnabled,    id::ChnPhyMapping,  id::ChnSensitivity, id::ChnCoupling,
                                           id::Timebase,      id::SamplesPerChn,  id::SamplePeriod,   id::SweepTime,
                                           id::TriggerMode,   id::TriggerType,    id::TriggerChannel, id::TriggerMethod,
                                           id::TriggerDelay,  id::TriggerLevelHi, id::TriggerLevelLo};
    EXPECT_EQ(scope().PutOrder(), expected);
    EXPECT_EQ(scope().PutsOf(id::ChnNum)[0].ToI2(), 2);
    EXPECT_EQ(scope().PutsOf(id::ChnEnabled)[0].ToI2(), 1);
    // Index [1] is the second block, which carries channel 2's edits: Enabled kFalse goes out as
    // 0, with sensitivity 4, mapping 6 and coupling 1. The first block keeps the factory enable of
    // 1.
    EXPECT_EQ(scope().PutsOf(id::ChnEnabled)[1].ToI2(), 0);
    EXPECT_EQ(scope().PutsOf(id::ChnSensitivity)[1].ToI2(), 4);
    EXPECT_EQ(scope().PutsOf(id::ChnPhyMapping)[1].ToI2(), 6);
    EXPECT_EQ(scope().PutsOf(id::ChnCoupling)[1].ToI2(), 1);
    EXPECT_EQ(scope().PutsOf(id::Timebase)[0].ToI2(), inst.gSettings.Timebase.TimeDivIndex);
    // The upper trigger level goes out as a float and is read back with ToR4.
    EXPECT_FLOAT_EQ(scope().PutsOf(id::TriggerLevelHi)[0].ToR4(), 1.5F);
}

// Only UserTb -1 switches the user time base on. With any other value, the three puts come in
// SamplesPerChn, SamplePeriod, SweepTime order, with 1 sample and a zero period and sweep,
// whatever is stored.
TEST_F(Acquisition, SamplingPropertiesByTheUserTimeBase) {
    struct Case {
        std::int16_t userTb, autoRate, autoSample, useNumber;
        std::vector<zp::DispId> order;
        double period;
        std::int32_t samples;
        double sweep;
    };
    // Traced from the rows with UserTb -1: AutoRate -1 sends period 0 instead of 0.004, and
    // AutoSample -1 sends 1 sample and sweep 0 with the sweep put ahead of the samples. Otherwise
    // UseNumber -1 sends the stored 250 samples and sweep 0. With neither flag set, samples go out
    // as 0 and the stored 0.5 sweep is sent.
    const std::vector<Case> cases{
        {0, 0, 0, 0, {id::SamplesPerChn, id::SamplePeriod, id::SweepTime}, 0.0, 1, 0.0},
        {1, 0, 0, 0, {id::SamplesPerChn, id::SamplePeriod, id::SweepTime}, 0.0, 1, 0.0}, // only -1 is on
        {-1, -1, -1, 0, {id::SamplePeriod, id::SweepTime, id::SamplesPerChn}, 0.0, 1, 0.0},
        {-1, 0, -1, 0, {id::SamplePeriod, id::SweepTime, id::SamplesPerChn}, 0.004, 1, 0.0},
        {-1, 0, 0, -1, {id::SamplePeriod, id::SamplesPerChn, id::SweepTime}, 0.004, 250, 0.0},
        {-1, 0, 0, 0, {id::SamplePeriod, id::SamplesPerChn, id::SweepTime}, 0.004, 0, 0.5},
        {-1, -1, 0, 0, {id::SamplePeriod, id::SamplesPerChn, id::SweepTime}, 0.0, 0, 0.5},
    };
    for (const auto& c : cases) {
        auto& tb = inst.gSettings.Timebase;
        tb.UserTb = c.userTb;
        tb.AutoRate = c.autoRate;
        tb.AutoSample = c.autoSample;
        tb.UseNumber = c.useNumber;
        // The stored values are reset on every pass, so each row starts from 0.004, 250 and 0.5,
        // and any 0 or 1 in the expectations comes from the flags alone.
        tb.SamplePeriod = 0.004F;
        tb.SamplesPerChn = 250;
        tb.SweepTime = 0.5F;
        // Clearing the log makes `PutsOf(...).at(0)` the put of this pass rather than one left
        // over from the previous row.
        scope().calls.clear();
        zc::ApplySettingsToHardware(inst);
        std::vector<zp::DispId> order;
        // Keeps only the three sampling puts, so the order check ignores the channel and trigger
        // puts around them.
        for (auto i : scope().PutOrder())
            if (i == id::SamplePeriod || i == id::SamplesPerChn || i == id::SweepTime) order.push_back(i);
        // Labels each failure with the four flags, because every row runs under one test name.
        const auto where = ::testing::Message()
                           << c.userTb << "/" << c.autoRate << "/" << c.autoSample << "/" << c.useNumber;
        EXPECT_EQ(order, c.order) << where;
        EXPECT_NEAR(scope().PutsOf(id::SamplePeriod).at(0).ToR8(), c.period, 1e-9) << where;
        EXPECT_EQ(scope().PutsOf(id::SamplesPerChn).at(0).ToI4(), c.samples) << where;
        EXPECT_NEAR(scope().PutsOf(id::SweepTime).at(0).ToR8(), c.sweep, 1e-9) << where;
    }
}

TEST_F(Acquisition, UserInputRangeSensitivityOnlyOnRealBackEnds) {
    auto& ch1 = inst.gSettings.Channel[1];
    ch1.UserGainOn = zc::kTrue;
    ch1.GainCode = 3;
    ch1.VdivIndex = 5;
    // GainCode 3 is sent with user gain on. Driver types 3 and 21 send -32765, which is the gain
    // code offset by -32768. Driver type 0 ignores the user gain and sends VdivIndex 5.
    for (auto [driverType, expected] : {std::pair<std::int16_t, std::int16_t>{3, -32765}, {0, 5}, {21, -32765}}) {
        inst.gHwConfig.DriverType = driverType;
        scope().calls.clear();
        zc::ApplySettingsToHardware(inst);
        EXPECT_EQ(scope().PutsOf(id::ChnSensitivity).at(0).ToI2(), expected) << driverType;
    }
}

TEST_F(Acquisition, UserInputRangeSendsTheDriverCodeOfTheListPosition) {
    auto& ch1 = inst.gSettings.Channel[1];
    ch1.UserGainOn = zc::kTrue;
    inst.gHwConfig.DriverType = 1;
    // Each expected value below is the code that is sent, offset by -32768. Position 1 maps to
    // driver code 2 and gives -32766, and position 2 maps to code 7 and gives -32761. Position 3
    // is past the three-entry table and gives -32765, and with no table position 1 gives -32767.
    const std::int16_t codes[] = {0, 2, 7};
    // Position 1 is the driver's code 2; outside the table, or without one,
    // the position is sent as it stands.
    for (auto [table, position, expected] : {std::tuple{true, 1, -32766}, std::tuple{true, 2, -32761},
                                             std::tuple{true, 3, -32765}, std::tuple{false, 1, -32767}}) {
        // An empty span leaves no table in use, as the last row's -32767 shows.
        zc::SetUserGainCodes(inst, table ? std::span<const std::int16_t>(codes) : std::span<const std::int16_t>());
        ch1.GainCode = static_cast<std::int16_t>(position);
        scope().calls.clear();
        zc::ApplySettingsToHardware(inst);
        EXPECT_EQ(scope().PutsOf(id::ChnSensitivity).at(0).ToI2(), expected) << table << " " << position;
    }
}

// The fake control refuses any non-zero trigger delay or lower level. The push still returns 0: it
// stores 0 in the settings and resends it, so TriggerDelay is put twice, first the refused 9.0 and
// then the repaired 0.
TEST_F(Acquisition, RejectedTriggerValuesAreRepairedOtherErrorsReachTheCaller) {
    inst.gSettings.Trigger.Delay = 9.0F;
    inst.gSettings.Trigger.Lower = -3.0F;
    scope().failPut[id::TriggerDelay] = [](const zp::Variant& v) { return v.ToR4() != 0.0F; };
    scope().failPut[id::TriggerLevelLo] = [](const zp::Variant& v) { return v.ToR4() != 0.0F; };
    EXPECT_EQ(zc::ApplySettingsToHardware(inst), 0);
    EXPECT_EQ(inst.gSettings.Trigger.Delay, 0.0F);
    EXPECT_EQ(inst.gSettings.Trigger.Lower, 0.0F);
    EXPECT_EQ(scope().PutsOf(id::TriggerDelay).size(), 2u);
    // `properties` holds the last value the control accepted, so this shows that the repaired 0
    // reached it.
    EXPECT_EQ(scope().properties[id::TriggerLevelLo].ToR4(), 0.0F);

    // A refused coupling has no repair path and reaches the caller as an AutomationError rather
    // than as a return code.
    scope().failPut[id::ChnCoupling] = [](const zp::Variant&) { return true; };
    EXPECT_THROW(zc::ApplySettingsToHardware(inst), zp::AutomationError);
}

TEST_F(Acquisition, ReapplyReArmsOrStopsARunningAcquisition) {
    // Idle: one push, the state untouched.
    zc::ReapplySettings(inst);
    // Emulate opens every push, so one Emulate put means exactly one push.
    EXPECT_EQ(scope().PutsOf(id::Emulate).size(), 1u);
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);

    for (std::int16_t mode : {zc::kModeSingle, zc::kModeContinuous}) {
        scope().calls.clear();
        // Drops the refusal set in the previous pass, so the re-arm half of each pass sees a
        // control that accepts every value.
        scope().failPut.clear();
        inst.Run.gRunMode = mode;
        inst.Run.gRunState = zc::kRunRunning;
        zc::ReapplySettings(inst);
        // One call gives two Emulate puts while a run is active. The state then moves to waiting
        // for a trigger, with the matching status text.
        EXPECT_EQ(scope().PutsOf(id::Emulate).size(), 2u);
        EXPECT_EQ(inst.Run.gRunState, zc::kRunWaitingTrigger);
        EXPECT_EQ(window.status, "Waiting trig");

        // The control keeps refusing a value: stopped, idle, "&Run".
        scope().failPut[id::ChnCoupling] = [](const zp::Variant&) { return true; };
        // Clearing the action log lets the next check require act_Stop as the only action.
        scope().actions.clear();
        // The caption is put in its running form, so the later check proves that the stop path
        // restores "&Run".
        window.caption = "S&top";
        zc::ReapplySettings(inst);
        EXPECT_EQ(scope().actions, (std::vector<std::int16_t>{zc::act_Stop}));
        EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
        EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
        EXPECT_EQ(window.caption, "&Run");
        EXPECT_EQ(window.status, "Stopped");
    }
}

// Kind 0 puts seven configuration properties in a fixed order. The file name, board values and
// expansion count come from gHwConfig, and the polling interval is 20.
TEST_F(Acquisition, SelectBackEndByKind) {
    inst.gHwConfig.ConfigFile = "Demo";
    inst.gHwConfig.BaseAddress = 768;
    inst.gHwConfig.Device = 2;
    inst.gHwConfig.BoardType = 4;
    inst.gHwConfig.NumEXP = zp::Variant("3");
    zc::SelectBackEnd(inst, 0);
    EXPECT_EQ(scope().PutOrder(), (std::vector<zp::DispId>{id::CfgFileName, id::NumExp, id::BoardType, id::BaseAddr,
                                                           id::Device, id::DriverType, id::PollingInterval}));
    EXPECT_EQ(scope().properties[id::CfgFileName].ToString(), "Demo");
    EXPECT_EQ(scope().properties[id::NumExp].ToString(), "3");
    EXPECT_EQ(scope().properties[id::PollingInterval].ToI2(), 20);
    EXPECT_EQ(inst.gHwConfig.DriverName, "ZMBHDEMO32");
    EXPECT_EQ(inst.gHwConfig.InstrumentName, "Zembra");
    // A recognised kind selects the post-trigger setting once. The loop below resets the counter
    // so that each kind is checked on its own.
    EXPECT_EQ(window.postTriggerSelections, 1);

    // Kinds 1, 3 and 9 share one driver name. Each kind in this table also becomes
    // gHwConfig.DriverType and the DriverType property.
    const std::pair<std::int16_t, const char*> names[] = {{1, "ZKAVONET"},  {3, "ZKAVONET"},  {9, "ZKAVONET"},
                                                          {21, "ZMBHTALA"}, {22, "ZMBHKELO"}, {23, "ZMBHPIRN"},
                                                          {24, "ZMBHSODE"}, {25, "ZMBHMUTA"}};
    for (auto [kind, name] : names) {
        inst.gHwConfig.DriverName.clear();
        window.postTriggerSelections = 0;
        zc::SelectBackEnd(inst, kind);
        EXPECT_EQ(inst.gHwConfig.DriverName, name) << kind;
        EXPECT_EQ(inst.gHwConfig.DriverType, kind);
        EXPECT_EQ(window.postTriggerSelections, 1) << kind;
        EXPECT_EQ(scope().properties[id::DriverType].ToI2(), kind);
    }
    // A kind outside the table: properties and the name of the product, nothing else.
    scope().calls.clear();
    window.postTriggerSelections = 0;
    inst.gHwConfig.InstrumentName.clear();
    zc::SelectBackEnd(inst, 10);
    // Kind 10 is not in the table, so DriverName still holds the name left by the loop's last row,
    // kind 25. InstrumentName is filled again after being cleared, but no polling interval is put
    // and no post-trigger selection follows.
    EXPECT_EQ(inst.gHwConfig.DriverName, "ZMBHMUTA");
    EXPECT_EQ(inst.gHwConfig.InstrumentName, "Zembra");
    EXPECT_EQ(window.postTriggerSelections, 0);
    EXPECT_EQ(scope().properties[id::DriverType].ToI2(), 10);
    EXPECT_TRUE(scope().PutsOf(id::PollingInterval).empty());
}

// The test starts from a running continuous acquisition. LoadDriver stops it first, so the actions
// run Stop then LoadDLL, and the run state, mode, caption and status end in their stopped form.
TEST_F(Acquisition, LoadAndInitialiseFailures) {
    // Loading while acquiring stops first.
    window.caption = "S&top";
    inst.Run.gRunState = zc::kRunRunning;
    inst.Run.gRunMode = zc::kModeContinuous;
    EXPECT_TRUE(zc::LoadDriver(inst));
    EXPECT_EQ(scope().actions, (std::vector<std::int16_t>{zc::act_Stop, zc::act_LoadDLL}));
    EXPECT_EQ(window.caption, "&Run");
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(window.status, "Stopped");
    EXPECT_TRUE(inst.gHwConfig.DriverLoaded);
    EXPECT_TRUE(zc::InitialiseHardware(inst));

    // A failing load shows the control's error text in an error box and clears DriverLoaded. The
    // InitialiseHardware call that follows then refuses with its own box.
    scope().failAction.emplace(zc::act_LoadDLL, zp::AutomationError::FromNumber(1004, "Cannot load libzmbhdemo32.so"));
    EXPECT_FALSE(zc::LoadDriver(inst));
    EXPECT_FALSE(inst.gHwConfig.DriverLoaded);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "Cannot load libzmbhdemo32.so");
    EXPECT_EQ(window.boxes[0].title, "Failed to Load DLL");
    EXPECT_EQ(window.boxes[0].icon, zc::MessageIcon::Error);
    EXPECT_FALSE(zc::InitialiseHardware(inst));
    EXPECT_EQ(window.boxes.back().text, "Kavonet DLLs Not found!");
    EXPECT_EQ(window.boxes.back().title, "Hardware Configuration");

    // DriverLoaded is forced back on, so the reinitialise reaches act_Init and reports that
    // failure instead of the load failure.
    inst.gHwConfig.DriverLoaded = true;
    scope().failAction.emplace(zc::act_Init, zp::AutomationError::FromNumber(1033, "engine failure"));
    EXPECT_FALSE(zc::ReinitialiseHardware(inst));
    EXPECT_EQ(window.boxes.back().text, "Initialization failed. Check hardware settings please");
    EXPECT_EQ(window.boxes.back().title, "Failed To Initialize");
    // The lists and windows are refreshed whatever the result.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"FillTimeDivList", "UpdateTimeWindows"}));
    // Each view gets a deferred offset update followed by a span update, the zoom view before the
    // main view.
    EXPECT_EQ(display.calls, (std::vector<std::string>{"Offsets(zoom,defer)", "Span(zoom,noredraw)",
                                                       "Offsets(main,defer)", "Span(main)"}));
}

// DsoStart reports failure by returning false. An act_Acquire error shows a box with the error
// text, except number 65535, which fails without a box, so the box count stays at 1.
TEST_F(Acquisition, StartErrorsAreShownExceptTheSilentOne) {
    EXPECT_TRUE(zc::DsoStart(inst));
    scope().failAction.emplace(zc::act_Acquire,
                               zp::AutomationError::FromNumber(1003, "Hardware driver must be initialized"));
    EXPECT_FALSE(zc::DsoStart(inst));
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].title, "Failed to start acquisition");
    EXPECT_EQ(window.boxes[0].text, "Hardware driver must be initialized");
    scope().failAction.clear();
    scope().failAction.emplace(zc::act_Acquire, zp::AutomationError::FromNumber(65535, "busy"));
    EXPECT_FALSE(zc::DsoStart(inst));
    EXPECT_EQ(window.boxes.size(), 1u);
    // A failing stop is ignored.
    scope().failAction.emplace(zc::act_Stop, zp::AutomationError::FromNumber(1001, "x"));
    EXPECT_NO_THROW(zc::DsoStop(inst));
}

// Level entry parses the text and clamps it to the control's -5..5 range with a beep. For trigger
// types 2 and 6 it also keeps the pair ordered: an upper level below the lower, or a lower level
// above the upper, takes the other level's value, again with a beep.
TEST_F(Acquisition, TriggerLevelEntry) {
    scope().properties[id::MinTriggerLevel] = zp::Variant(-5.0F);
    scope().properties[id::MaxTriggerLevel] = zp::Variant(5.0F);
    struct Case {
        const char* text;
        std::int16_t lower, type;
        float upperBefore, lowerBefore;
        bool accepted;
        float stored;
        int beeps;
    };
    // Traced rows: "7" becomes 5 with one beep. "0.5" as the upper level with lower 1.0 becomes
    // 1.0 under type 2 but stays 0.5 under type 4. "3" as the lower level with upper 2.0 becomes
    // 2.0 under type 6 but stays 3 under type 5. Unparsable or empty text is refused and leaves
    // the old level.
    const Case cases[] = {
        {"abc", 0, 4, 0.25F, 0.0F, false, 0.25F, 0}, {"", 1, 4, 0.0F, 0.75F, false, 0.75F, 0},
        {"7", 0, 4, 0.0F, 0.0F, true, 5.0F, 1},      {"-9", 0, 4, 0.0F, 0.0F, true, -5.0F, 1},
        {"0.5", 0, 2, 0.0F, 1.0F, true, 1.0F, 1},    {"0.5", 0, 4, 0.0F, 1.0F, true, 0.5F, 0},
        {"3", 1, 6, 2.0F, 0.0F, true, 2.0F, 1},      {"3", 1, 5, 2.0F, 0.0F, true, 3.0F, 0},
        {"-1.5", 1, 3, 2.0F, 0.0F, true, -1.5F, 0},
    };
    for (const auto& c : cases) {
        auto& tr = inst.gSettings.Trigger;
        tr.Type = c.type;
        tr.Upper = c.upperBefore;
        tr.Lower = c.lowerBefore;
        // Beeps and scope calls are reset on each row, so both counts belong to that row alone.
        window.beeps = 0;
        scope().calls.clear();
        EXPECT_EQ(zc::EnterTriggerLevel(inst, c.text, c.lower), c.accepted) << c.text;
        EXPECT_EQ(c.lower ? tr.Lower : tr.Upper, c.stored) << c.text << " type " << c.type;
        EXPECT_EQ(window.beeps, c.beeps) << c.text << " type " << c.type;
        // An accepted level reaches the control at once.
        EXPECT_EQ(scope().PutsOf(c.lower ? id::TriggerLevelLo : id::TriggerLevelHi).size(), c.accepted ? 1u : 0u);
    }
}

// Delay entry bounds the value to 0..MainWindowEnd. A negative delay becomes 0 without a beep, and
// 0.5 is cut to 0.01 with a beep. Unparsable text is refused and keeps the 0.002 stored by the row
// before it, so the row order matters.
TEST_F(Acquisition, TriggerDelayEntry) {
    inst.gSettings.Timebase.MainWindowEnd = 0.01F;
    struct Case {
        const char* text;
        bool accepted;
        float stored;
        int beeps;
    };
    const Case cases[] = {
        {"-1", true, 0.0F, 0}, {"0.5", true, 0.01F, 1}, {"0.002", true, 0.002F, 0}, {"x", false, 0.002F, 0}};
    for (const auto& c : cases) {
        window.beeps = 0;
        EXPECT_EQ(zc::EnterTriggerDelay(inst, c.text), c.accepted) << c.text;
        EXPECT_FLOAT_EQ(inst.gSettings.Trigger.Delay, c.stored) << c.text;
        EXPECT_EQ(window.beeps, c.beeps) << c.text;
    }
}

// With this control, VoltsPerDiv index 7 is 1 V and TimePerDiv index 2 is 5 µs. When the volts
// table reports an error, VoltsPerDiv returns 0 instead of throwing.
TEST_F(Acquisition, TablesOfTheControl) {
    EXPECT_FLOAT_EQ(zc::VoltsPerDiv(inst, 7), 1.0F);
    EXPECT_FLOAT_EQ(zc::TimePerDiv(inst, 2), 5e-6F);
    scope().vdivError = true;
    EXPECT_EQ(zc::VoltsPerDiv(inst, 7), 0.0F);
    scope().properties[id::MaxTriggerLevel] = zp::Variant(2.5F);
    EXPECT_FLOAT_EQ(zc::DsoMaxTriggerLevel(inst), 2.5F);
    // Starting from -1, DsoApplySettings returns 0 and leaves ApplyFlag at 0.
    inst.gHwConfig.ApplyFlag = -1;
    EXPECT_EQ(zc::DsoApplySettings(inst), 0);
    EXPECT_EQ(inst.gHwConfig.ApplyFlag, 0);
    zc::ShowHardwareNotInitialised(inst);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].title, "Hardware Not Initialized");
    EXPECT_EQ(window.boxes[0].icon, zc::MessageIcon::Information);
}

// Outside the fixture, a plain instrument has no control installed. The push then throws
// AutomationError number 91, while VoltsPerDiv and DsoStart return 0 and false without throwing.
TEST(AcquisitionWithoutControl, CallsRaiseObjectNotSet) {
    zc::Instrument inst;
    try {
        zc::ApplySettingsToHardware(inst);
        ADD_FAILURE() << "no error";
    } catch (const zp::AutomationError& e) {
        EXPECT_EQ(e.number(), 91);
    }
    EXPECT_EQ(zc::VoltsPerDiv(inst, 0), 0.0F);
    EXPECT_FALSE(zc::DsoStart(inst));
}

} // namespace
} // namespace coretest
