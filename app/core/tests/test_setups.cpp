// Tests of setup save and load: the exact file a factory setup gives, round
// trips, damaged and missing values, setups 0..10 of two instruments, the
// load's guards, the menu options and the board model index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "distinct_settings.h"
#include "recorders.h"
#include "setup_recorder.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/settings_schema.h"
#include "zembra/core/setups.h"
#include "zembra/platform/profile.h"
#include "zembra/testsupport/decimal_separator.h"
#include "zembra/platform/scoped_flag.h"
#include "zembra/testsupport/temp_home.h"

namespace zc = zembra::core;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
using coretest::Distinct;
using coretest::DistinctMeasurements;
using zc::testing::RecordingSetupHost;

namespace {

// Compares only the measurement fields a setup saves: every delay and threshold parameter, the
// V1/V2 quantity and channel, and the first four readouts. Readout statistics such as Count and
// the readouts from index 4 on are left out, so a load that restarts statistics still compares
// equal to the saved model.
bool SameMeasurements(const zc::MeasurementSetup& a, const zc::MeasurementSetup& b) {
    const auto& p = a.Parameters;
    const auto& q = b.Parameters;
    bool same = p.UpperThreshold == q.UpperThreshold && p.MidThreshold == q.MidThreshold &&
                p.LowerThreshold == q.LowerThreshold && p.WidthPlus == q.WidthPlus && p.WidthMinus == q.WidthMinus &&
                p.DelayFromSlope == q.DelayFromSlope && p.DelayFromNumber == q.DelayFromNumber &&
                p.DelayFromThreshold == q.DelayFromThreshold && p.DelayFromChannel == q.DelayFromChannel &&
                p.DelayToSlope == q.DelayToSlope && p.DelayToNumber == q.DelayToNumber &&
                p.DelayToThreshold == q.DelayToThreshold && p.DelayToChannel == q.DelayToChannel &&
                a.V1V2Quantity == b.V1V2Quantity && a.V1V2Channel == b.V1V2Channel;
    // Only readouts 0..3 are compared; the readouts after them are not written by a save.
    for (std::size_t i = 0; i < 4; ++i) {
        same = same && a.MeasureItems[i].Quantity == b.MeasureItems[i].Quantity &&
               a.MeasureItems[i].EdgeNum == b.MeasureItems[i].EdgeNum &&
               a.MeasureItems[i].Source == b.MeasureItems[i].Source;
    }
    // True only when every compared field matched; the && chain stops at the first readout that
    // differs.
    return same;
}

// What a load of a setup saved from `s` and `m` must give: the cursor
// attachments decide the delay and V1/V2 sources.
void ApplyCursorSources(zc::MeasurementSetup& m, const zc::ScopeSettings& s) {
    // The load takes the delay and V1/V2 sources from the cursor attachments rather than from
    // their stored keys: cursor traces 1 and 2 give the delay's from and to channels, and traces 3
    // and 4 give the two voltage cursor channels. In the round trip below, time cursor 1 on trace
    // 3 gives a delay-from slot of 2.
    m.Parameters.DelayFromChannel = static_cast<std::int16_t>(zc::TraceSlot(s.CursorTraces[1]));
    m.Parameters.DelayToChannel = static_cast<std::int16_t>(zc::TraceSlot(s.CursorTraces[2]));
    // Index 0 of V1V2Channel follows cursor trace 3 and index 1 follows trace 4.
    m.V1V2Channel[0] = static_cast<std::int16_t>(zc::TraceSlot(s.CursorTraces[3]));
    m.V1V2Channel[1] = static_cast<std::int16_t>(zc::TraceSlot(s.CursorTraces[4]));
}

// home is declared before inst and host, so the temporary home exists before the instrument is
// built, and host holds a reference to inst. Each test therefore starts from a fresh instrument
// and an empty configuration folder.
class SetupTest : public ::testing::Test {
protected:
    // A fixed '.' keeps real values written and parsed the same way whatever the machine's locale,
    // so byte comparisons against golden text hold.
    void SetUp() override { zembra::testsupport::ForceDecimalSeparator('.'); }
    // Passing 0 clears the forced separator so it does not carry over into other tests.
    void TearDown() override { zembra::testsupport::ForceDecimalSeparator(0); }

    // The file the instrument's IniFile writes by default; the tests read it back as raw text.
    std::filesystem::path IniPath() const { return home.zembraConfig() / "Zembra2.ini"; }

    ts::TempHome home;
    zc::Instrument inst; // a fresh instrument for every case
    RecordingSetupHost host{inst};
};

} // namespace

// A factory model saved as setup 0 of instrument 1 must match the checked-in golden file byte for
// byte. Any change to key order, spelling or number formatting shows here first.
TEST_F(SetupTest, FactorySetupWritesTheGoldenFile) {
    host.measurements = zc::FactoryMeasurements();
    ASSERT_TRUE(zc::SaveSetup(inst, host, zc::FactorySettings(), 1, 0, "Default"));
    const std::string golden = ts::ReadFile(ts::SourceDir() / "app/core/tests/data/settings_factory_setup.ini");
    // Makes sure the golden text was actually read before it is compared.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ts::ReadFile(IniPath()), golden);
    // The recording host logs every host call and yield, so an empty log shows the save only reads
    // the model and the host's measurements.
    EXPECT_TRUE(host.calls.empty()) << "a save touches neither the display nor the hardware";
    EXPECT_EQ(host.yields, 0);

    // Reading it back over a different model gives the factory model again.
    zc::ScopeSettings loaded = Distinct(1);
    // The load starts from a model unlike the factory one, so any field the load does not write
    // would show as a difference.
    host.measurements = DistinctMeasurements(1);
    // Setup 0 is reloaded over the Distinct model to read back what was just saved.
    ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 1, 0));
    zc::ScopeSettings expected = zc::FactorySettings();
    // Not saved: the in-memory values stay.
    for (int n = 1; n <= 4; ++n) {
        // UserGainSelected has no key, so the load keeps what the model held before; expected
        // copies those values rather than the factory ones.
        expected.Channel[n].UserGainSelected = loaded.Channel[n].UserGainSelected;
    }
    // A stored record length of 0 always reads as 100.
    expected.Timebase.SamplesPerChn = 100;
    // After those two adjustments, the loaded model must equal the factory model field for field.
    EXPECT_EQ(loaded, expected);
    EXPECT_TRUE(SameMeasurements(host.measurements, zc::FactoryMeasurements()));
    // The golden file holds the fresh instrument's window positions, and the load gives every one
    // back as {0, 0}.
    for (const auto& p : inst.FormPositions) {
        EXPECT_EQ(p, (zc::FormPosition{0, 0}));
    }
}

// Saves a model in which every field differs from the factory model, then loads it over a factory
// model with some unsaved fields moved. Saved fields must come back, and unsaved ones must stay as
// the load found them.
TEST_F(SetupTest, RoundTripOfEveryField) {
    const zc::ScopeSettings saved = Distinct(2);
    host.measurements = DistinctMeasurements(2);
    const zc::MeasurementSetup savedMeasurements = host.measurements;
    for (std::size_t w = 0; w < inst.FormPositions.size(); ++w) {
        // Window w is stored as Left 100w+1 and Top -7w; for example window 2 gives {201, -14}.
        // Each window gets its own value, and negative tops check that signed values survive.
        inst.FormPositions[w] = {static_cast<std::int16_t>(100 * w + 1), static_cast<std::int16_t>(-7 * w)};
    }
    const auto savedPositions = inst.FormPositions;
    // The lock base address is written under the instrument's Lock_Base_Address key in the system
    // section, not in the setup section.
    inst.gLockBaseAddress = 0x2A0;
    zc::ScopeSettings withUserTb = saved;
    // UserTb is saved as true only to show that a load never restores it.
    withUserTb.Timebase.UserTb = zc::kTrue;
    ASSERT_TRUE(zc::SaveSetup(inst, host, withUserTb, 1, 3, "Bench 3"));
    // The setup's name is read back from the section before any load.
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 1, 3), "Bench 3");

    zc::ScopeSettings loaded = zc::FactorySettings();
    // These five fields have no key in a setup, so their non-factory values must survive the load
    // untouched.
    loaded.Channel[2].UserGainSelected = 5;
    loaded.Trigger.Gain = 9;
    loaded.Display.DualDisplay = zc::kTrue;
    loaded.Timebase.MainWindowStart = -1.5F;
    loaded.Timebase.ZoomWindowEnd = 2.5F;
    // Positions and the lock address are cleared, so only the load can bring the saved values
    // back.
    inst.FormPositions = {};
    inst.gLockBaseAddress = 0;
    host.measurements = zc::FactoryMeasurements();
    ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 1, 3));

    // The saved model, with UserTb forced false and the five unsaved fields carried over from the
    // model the load started from.
    zc::ScopeSettings expected = saved;
    expected.Timebase.UserTb = zc::kFalse; // never restored
    expected.Channel[2].UserGainSelected = 5;
    expected.Trigger.Gain = 9;
    expected.Display.DualDisplay = zc::kTrue;
    expected.Timebase.MainWindowStart = -1.5F;
    expected.Timebase.ZoomWindowEnd = 2.5F;
    EXPECT_EQ(loaded, expected);
    zc::MeasurementSetup expectedMeasurements = savedMeasurements;
    // The measurements a load gives use the saved cursor attachments for the delay and V1/V2
    // sources.
    ApplyCursorSources(expectedMeasurements, saved);
    EXPECT_TRUE(SameMeasurements(host.measurements, expectedMeasurements));
    for (std::size_t i = 0; i < 4; ++i) {
        // Count is excluded from SameMeasurements, so the restart of statistics is checked here
        // instead.
        EXPECT_EQ(host.measurements.MeasureItems[i].Count, 0) << "statistics restart after a load";
    }
    EXPECT_EQ(inst.FormPositions, savedPositions);
    EXPECT_EQ(inst.gLockBaseAddress, 0x2A0);
    EXPECT_EQ(host.measurements.Parameters.DelayFromChannel, 2); // time cursor 1 on trace 3
    EXPECT_EQ(host.measurements.Parameters.DelayToChannel, 1);   // time cursor 2 on trace 6
    EXPECT_EQ(host.measurements.V1V2Channel[1], 3);              // voltage cursor 2 on trace 8
}

// Each case saves the full Distinct(3) setup, overwrites one key with a damaged value and loads
// the result. The loaded model must equal the saved one except where the case's lambda sets the
// value a damaged key reads as.
TEST_F(SetupTest, DamagedValuesTakeTheFactoryValueAndNothingElseChanges) {
    using Fix = std::function<void(zc::ScopeSettings&, zc::MeasurementSetup&)>;
    // The lambdas capture these factory values by reference, for fields whose factory value
    // depends on the channel or readout.
    const zc::ScopeSettings f = zc::FactorySettings();
    const zc::MeasurementSetup fm = zc::FactoryMeasurements();
    const struct {
        const char* key;
        const char* value;
        Fix fix;
    } cases[] = {
        {"Vdiv_Channel1", "99", [&](auto& s, auto&) { s.Channel[1].VdivIndex = f.Channel[1].VdivIndex; }},
        {"Vdiv_Channel3", "-1", [&](auto& s, auto&) { s.Channel[3].VdivIndex = f.Channel[3].VdivIndex; }},
        {"Coupling_Channel2", "3", [&](auto& s, auto&) { s.Channel[2].Coupling = f.Channel[2].Coupling; }},
        {"OffsetValue_Channel4", "81", [&](auto& s, auto&) { s.Channel[4].OffsetValue = 0; }},
        {"OffsetValue_Channel1", "-200", [&](auto& s, auto&) { s.Channel[1].OffsetValue = 0; }},
        {"OffsetOn_Channel2", "5", [&](auto& s, auto&) { s.Channel[2].OffsetOn = zc::kFalse; }},
        {"GainCode3", "256", [&](auto& s, auto&) { s.Channel[3].GainCode = 0; }},
        {"Physical_Channel2", "-4", [&](auto& s, auto&) { s.Channel[2].PhysicalChannel = 1; }},
        {"Enabled_Channel1", "2", [&](auto& s, auto&) { s.Channel[1].Enabled = zc::kTrue; }},
        {"Color_Channel3", "Purple", [&](auto& s, auto&) { s.Channel[3].Colour = zc::kColourCyan; }},
        {"Current_Channel0", "0", [&](auto& s, auto&) { s.CursorTraces[0] = 1; }},
        {"Current_Channel2", "9",
         [&](auto& s, auto& m) {
             // A damaged Current_Channel2 reads as trace 1, and delay-to follows cursor trace 2,
             // so the expected delay-to channel becomes slot 0 as well.
             s.CursorTraces[2] = 1;
             m.Parameters.DelayToChannel = 0;
         }},
        {"Timebase_TimeDiv", "400", [&](auto& s, auto&) { s.Timebase.TimeDivIndex = 9; }},
        {"Timebase_Offset", "51", [&](auto& s, auto&) { s.Timebase.Offset = 0; }},
        {"Timebase_Base", "7", [&](auto& s, auto&) { s.Timebase.DualTimeDivIndex = 1; }},
        {"Timebase_Dual_Position", "1025", [&](auto& s, auto&) { s.Timebase.DualPosition = 50; }},
        {"Timebase_SamplesPerChn", "-5", [&](auto& s, auto&) { s.Timebase.SamplesPerChn = 100; }},
        {"Timebase_SamplesPerChn", "0", [&](auto& s, auto&) { s.Timebase.SamplesPerChn = 100; }},
        {"Timebase_SamplePeriod", "abc", [&](auto& s, auto&) { s.Timebase.SamplePeriod = 0.001F; }},
        {"Timebase_SamplePeriod", "-1", [&](auto& s, auto&) { s.Timebase.SamplePeriod = 0.001F; }},
        {"Timebase_SweepTime", "1e400", [&](auto& s, auto&) { s.Timebase.SweepTime = 0.1F; }},
        {"Trigger_Type", "8", [&](auto& s, auto&) { s.Trigger.Type = 4; }},
        {"Trigger_Channel", "3", [&](auto& s, auto&) { s.Trigger.Channel = 0; }},
        {"Trigger_Mode", "-1", [&](auto& s, auto&) { s.Trigger.Mode = 0; }},
        {"Trigger_Method", "2", [&](auto& s, auto&) { s.Trigger.Method = 0; }},
        {"Trigger_Upper", "abc", [&](auto& s, auto&) { s.Trigger.Upper = 0; }},
        {"Trigger_Delay", "nan", [&](auto& s, auto&) { s.Trigger.Delay = 0; }},
        {"Trigger_State", "40000", [&](auto& s, auto&) { s.Trigger.State = -1; }},
        {"CRT_nScreens", "0", [&](auto& s, auto&) { s.Display.nScreens = 1; }},
        {"CRT_nScreens", "3", [&](auto& s, auto&) { s.Display.nScreens = 1; }},
        {"CRT_Grid", "7", [&](auto& s, auto&) { s.Display.Grid = zc::kTrue; }},
        {"UserGain_TopMost", "12", [&](auto& s, auto&) { s.UserGainTopMost = zc::kFalse; }},
        {"Meas_WidthPlus", "3", [&](auto&, auto& m) { m.Parameters.WidthPlus = fm.Parameters.WidthPlus; }},
        {"Delay_To_Numer", "0", [&](auto&, auto& m) { m.Parameters.DelayToNumber = fm.Parameters.DelayToNumber; }},
        {"Meas_UpperThreshold", "abc", [&](auto&, auto& m) { m.Parameters.UpperThreshold = 0; }},
        {"CursorV1Value1", "15", [&](auto&, auto& m) { m.V1V2Quantity[1] = fm.V1V2Quantity[1]; }},
        {"Quantity_Measurement2", "-1",
         [&](auto&, auto& m) { m.MeasureItems[2].Quantity = fm.MeasureItems[2].Quantity; }},
        {"EdgeNum_Measurement0", "0", [&](auto&, auto& m) { m.MeasureItems[0].EdgeNum = 1; }},
        {"Channel_Measurement3", "99", [&](auto&, auto& m) { m.MeasureItems[3].Source = 0; }},
    };
    const zc::ScopeSettings saved = Distinct(3);
    const zc::MeasurementSetup savedMeasurements = DistinctMeasurements(3);
    // Instrument 2, setup 7: a section other than the one most other tests use.
    const std::string section = zc::SetupSectionName(2, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The file is removed for every case, so each load sees one clean save plus a single
        // damaged key.
        std::filesystem::remove(IniPath());
        // A save reads the measurements from the host, so they are set before it.
        host.measurements = savedMeasurements;
        ASSERT_TRUE(zc::SaveSetup(inst, host, saved, 2, 7, "Damaged"));
        // Only the one key is overwritten in the saved section; every other key keeps its saved
        // text.
        ASSERT_TRUE(zp::WriteProfileString(section, c.key, c.value, inst.IniFile.Name()));

        // Loading over a factory model shows that every other key still carries its saved value.
        zc::ScopeSettings loaded = zc::FactorySettings();
        host.measurements = zc::FactoryMeasurements();
        ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 2, 7));

        zc::ScopeSettings expected = saved;
        zc::MeasurementSetup expectedMeasurements = savedMeasurements;
        ApplyCursorSources(expectedMeasurements, saved);
        // The case's lambda runs last, so it overrides what ApplyCursorSources set for the same
        // field.
        c.fix(expected, expectedMeasurements);
        EXPECT_EQ(loaded, expected);
        EXPECT_TRUE(SameMeasurements(host.measurements, expectedMeasurements));
    }
}

// Checks the exact key text in the file: a key with a trailing blank before '=', the short
// spelling "Numer", and a key with a blank inside.
TEST_F(SetupTest, KeySpellingsTheFileUses) {
    zc::ScopeSettings s = zc::FactorySettings();
    // DualTimebase is set true so its line can be looked for with the boolean value -1.
    s.Timebase.DualTimebase = zc::kTrue;
    host.measurements.Parameters.DelayToNumber = 5;
    ASSERT_TRUE(zc::SaveSetup(inst, host, s, 1, 1, "Keys"));
    const std::string text = ts::ReadFile(IniPath());
    EXPECT_NE(text.find("\nTimebase_Dual_Timebase =-1\n"), std::string::npos);
    EXPECT_NE(text.find("\nDelay_To_Numer=5\n"), std::string::npos);
    EXPECT_NE(text.find("\nCRT_Chn on Disp0=0\n"), std::string::npos);

    // A file edited to drop the trailing blank still reads; the full word
    // "Number" is not the delay end's key.
    std::string edited = text;
    // The 24 characters replaced are "Timebase_Dual_Timebase" (22), the blank and '='.
    edited.replace(edited.find("Timebase_Dual_Timebase ="), 24, "Timebase_Dual_Timebase=");
    // The 16 characters replaced are "Delay_To_Numer=5". The replacement puts a different value,
    // 3, under the full spelling.
    edited.replace(edited.find("Delay_To_Numer=5"), 16, "Delay_To_Number=3");
    ASSERT_TRUE(ts::WriteFile(IniPath(), edited));
    zc::ScopeSettings loaded = zc::FactorySettings();
    host.measurements = zc::FactoryMeasurements();
    // The in-memory 9 differs from both 5 and 3, so the check below shows neither value was read.
    host.measurements.Parameters.DelayToNumber = 9;
    ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 1, 1));
    // The key without its trailing blank is still found.
    EXPECT_EQ(loaded.Timebase.DualTimebase, zc::kTrue);
    // The load leaves the 9 in place, so "Delay_To_Number" was not taken for "Delay_To_Numer".
    EXPECT_EQ(host.measurements.Parameters.DelayToNumber, 9);
}

// Loads setup 9 when no settings file exists at all. Only the fields listed below change; every
// other field keeps what the model held before the load.
TEST_F(SetupTest, NeverSavedSlot) {
    zc::ScopeSettings s = Distinct(4);
    // UserTb starts true so the load's reset of it to false is visible.
    s.Timebase.UserTb = zc::kTrue;
    host.checks[zc::SetupOption::CursorOn] = true;
    // Windows whose positions are missing are placed from the host's main window position.
    host.mainWindow = {300, 400};
    ASSERT_TRUE(zc::LoadSetup(inst, host, s, 1, 9));

    zc::ScopeSettings expected = Distinct(4);
    for (int n = 1; n <= 4; ++n) {
        // A missing colour key reads as cyan on every channel.
        expected.Channel[n].Colour = zc::kColourCyan;
    }
    expected.UserGainTopMost = expected.UserGainDisp = zc::kFalse;
    expected.Timebase.UserTb = zc::kFalse;
    expected.Timebase.UserTbDisp = expected.Timebase.UserTbTopMost = zc::kFalse;
    expected.Timebase.AutoRate = expected.Timebase.AutoSample = zc::kFalse;
    expected.Timebase.SamplePeriod = 0.001F;
    expected.Timebase.UseNumber = zc::kTrue;
    expected.Timebase.SweepTime = 0.1F;
    EXPECT_EQ(s, expected);
    // Window 0 takes the main window's position as it is.
    EXPECT_EQ(inst.FormPositions[0], (zc::FormPosition{300, 400}));
    for (std::size_t w = 1; w < inst.FormPositions.size(); ++w) {
        // Every other window sits 50 to the right of and 50 below the main window: 300 + 50 and
        // 400 + 50.
        EXPECT_EQ(inst.FormPositions[w], (zc::FormPosition{350, 450})) << w;
    }
    // With no option keys, CursorOn keeps its earlier check and MeasureOn stays unchecked.
    EXPECT_TRUE(host.OptionChecked(zc::SetupOption::CursorOn));
    EXPECT_FALSE(host.OptionChecked(zc::SetupOption::MeasureOn));
    EXPECT_EQ(host.toggles, 6) << "the toggles run again for missing options";
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "a load writes nothing";
}

// Each option's check starts opposite to the state its stored text should give, so every option
// must change. "True" and "-1" read as checked; "False", "0" and "yes" read as unchecked.
TEST_F(SetupTest, MenuOptions) {
    const struct {
        zc::SetupOption option;
        const char* key;
        const char* value;
        bool before;
        bool after;
    } cases[] = {
        {zc::SetupOption::MeasureOn, "Measure_On", "True", false, true},
        {zc::SetupOption::StatisticsOn, "Statistics_On", "-1", false, true},
        {zc::SetupOption::CursorOn, "Cursor_On", "False", true, false},
        {zc::SetupOption::CursorAuto, "Cursor_Auto", "0", true, false},
        {zc::SetupOption::CursorCoupled, "Cursor_Coupled", "yes", true, false},
        {zc::SetupOption::AnnotateDataOn, "AnnotateData_On", "True", false, true},
    };
    const std::string section = zc::SetupSectionName(1, 2);
    for (const auto& c : cases) {
        ASSERT_TRUE(zp::WriteProfileString(section, c.key, c.value, inst.IniFile.Name()));
        // All six keys go into the same section before a single load reads them.
        host.checks[c.option] = c.before;
    }
    zc::ScopeSettings s = zc::FactorySettings();
    ASSERT_TRUE(zc::LoadSetup(inst, host, s, 1, 2));
    for (const auto& c : cases) {
        EXPECT_EQ(host.OptionChecked(c.option), c.after) << c.key;
    }
    // "&Reset Statistics" and the statistics panel follow "St&atistics".
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "EnableResetStatistics 1"), host.calls.end());
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "ShowStatisticsPanel 1"), host.calls.end());

    // Saved as True/False in the save order (Coupled before Auto).
    std::filesystem::remove(IniPath());
    ASSERT_TRUE(zc::SaveSetup(inst, host, s, 1, 2, "Opts"));
    const std::string text = ts::ReadFile(IniPath());
    // The save writes "True"/"False" whatever text was read, and puts Cursor_Coupled before
    // Cursor_Auto, unlike the case table's order.
    EXPECT_NE(text.find("Measure_On=True\nStatistics_On=True\nCursor_On=False\nCursor_Coupled=False\n"
                        "Cursor_Auto=False\nAnnotateData_On=True\n"),
              std::string::npos)
        << text;
}

// All 22 slots of two instruments are saved, then each is loaded back. No slot may take another's
// values, and instrument 2's slots must not touch instrument 1's names.
TEST_F(SetupTest, SetupsOfTwoInstruments) {
    // Every slot 0..10 of instruments 1 and 2 holds its own values.
    for (int scope = 1; scope <= 2; ++scope) {
        for (int setup = 0; setup <= 10; ++setup) {
            // seed = scope * 11 + setup gives seeds 11..21 for instrument 1 and 22..32 for
            // instrument 2, so every slot has its own model.
            const int seed = scope * 11 + setup;
            host.measurements = DistinctMeasurements(seed);
            inst.gScopeNumber = static_cast<std::int16_t>(scope);
            // Lock addresses 0x201 and 0x202 tell the two instruments apart in the system section.
            inst.gLockBaseAddress = static_cast<std::int16_t>(0x200 + scope);
            ASSERT_TRUE(zc::SaveSetup(inst, host, Distinct(seed), scope, setup, "Setup " + std::to_string(seed)));
        }
    }
    for (int scope = 1; scope <= 2; ++scope) {
        // Slot 0 reads as "Default_Setup" even though it was saved under "Setup 11" or "Setup 22",
        // which is why the name check below skips slot 0.
        EXPECT_EQ(zc::ReadSetupName(inst.IniFile, scope, 0), "Default_Setup");
        for (int setup = 0; setup <= 10; ++setup) {
            SCOPED_TRACE(std::to_string(scope) + "/" + std::to_string(setup));
            const int seed = scope * 11 + setup;
            if (setup > 0) {
                EXPECT_EQ(zc::ReadSetupName(inst.IniFile, scope, setup), "Setup " + std::to_string(seed));
            }
            // The lock address key carries gScopeNumber, so it is set before each load to read the
            // right instrument's address.
            inst.gScopeNumber = static_cast<std::int16_t>(scope);
            zc::ScopeSettings loaded = zc::FactorySettings();
            host.measurements = zc::FactoryMeasurements();
            ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, scope, setup));
            EXPECT_EQ(loaded, Distinct(seed));
            zc::MeasurementSetup expected = DistinctMeasurements(seed);
            ApplyCursorSources(expected, Distinct(seed));
            EXPECT_TRUE(SameMeasurements(host.measurements, expected));
            // Each instrument's own lock address comes back, even though both were written to the
            // system section.
            EXPECT_EQ(inst.gLockBaseAddress, 0x200 + scope);
        }
    }
    // Deleting instrument 2: its ten user setups are renamed "Unnamed"; instrument 1 keeps its names.
    for (int setup = 1; setup <= 10; ++setup) {
        // Saving the factory model as "Unnamed" over slots 1..10 is how the test removes
        // instrument 2.
        ASSERT_TRUE(zc::SaveSetup(inst, host, zc::FactorySettings(), 2, setup, "Unnamed"));
    }
    for (int setup = 1; setup <= 10; ++setup) {
        EXPECT_TRUE(zc::IsUnnamed(zc::ReadSetupName(inst.IniFile, 2, setup)));
        EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 1, setup), "Setup " + std::to_string(11 + setup));
    }
    // Numbers outside 1..8 and 0..10 are refused and touch nothing.
    const std::string before = ts::ReadFile(IniPath());
    zc::ScopeSettings s = zc::FactorySettings();
    // Instruments 0 and 9 lie outside 1..8, and setups -1 and 11 lie outside 0..10.
    for (const auto& [scope, setup] : std::vector<std::pair<int, int>>{{0, 1}, {9, 1}, {1, -1}, {1, 11}}) {
        EXPECT_FALSE(zc::SaveSetup(inst, host, s, scope, setup, "x"));
        EXPECT_FALSE(zc::LoadSetup(inst, host, s, scope, setup));
    }
    // A refused save must not write the file, and a refused load must not change the model.
    EXPECT_EQ(ts::ReadFile(IniPath()), before);
    EXPECT_EQ(s, zc::FactorySettings());
}

// A load of setup 0 must make its host calls in exactly this order. It opens the redraw batch,
// sets the four readouts, pushes to the hardware, shows statistics and status, refreshes the
// panel, redraws the channels and closes the batch.
TEST_F(SetupTest, LoadOrderAndGuards) {
    zc::ScopeSettings s = zc::FactorySettings();
    ASSERT_TRUE(zc::LoadSetup(inst, host, s, 1, 0));
    const std::vector<std::string> expected{
        "OpenRedrawBatch",    "SetReadout 0 0 8 1",      "SetReadout 1 0 5 1",      "SetReadout 2 0 0 1",
        "SetReadout 3 0 1 1", "ApplySettingsToHardware", "EnableResetStatistics 0", "ShowStatisticsPanel 0",
        "Status Stopped",     "UpdateSettings",          "RefreshPanelControls",    "RedrawChannels",
        "CloseRedrawBatch"};
    EXPECT_EQ(host.calls, expected);
    // RedrawChannels comes after the panel-refresh guard is lowered, so the redraw does not see a
    // refresh still in progress.
    EXPECT_FALSE(host.panelRefreshingAtRedraw) << "the channels redraw after the guard is cleared";
    EXPECT_FALSE(inst.PanelRefreshing);
    EXPECT_FALSE(inst.RedrawSuspended);
    // The load yields at least 40 times while it works.
    EXPECT_GE(host.yields, 40);

    // A batch that was already open stays open.
    host.calls.clear();
    // When the batch is already suspended, the load neither opens nor closes one; the batch's
    // owner closes it.
    inst.RedrawSuspended = true;
    ASSERT_TRUE(zc::LoadSetup(inst, host, s, 1, 0));
    EXPECT_TRUE(inst.RedrawSuspended);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "OpenRedrawBatch"), 0);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "CloseRedrawBatch"), 0);
}

// PanelRefreshing is a shared flag; a load only lowers it when the load raised it itself.
TEST_F(SetupTest, ALoadInsideAnOuterRefreshLeavesTheGuardToTheOuterOne) {
    zc::ScopeSettings s = zc::FactorySettings();
    {
        // ScopedFlag raises the flag for this block, standing for an outer refresh.
        zembra::platform::ScopedFlag outer(inst.PanelRefreshing);
        ASSERT_TRUE(zc::LoadSetup(inst, host, s, 1, 0));
        EXPECT_TRUE(host.panelRefreshingAtRedraw) << "the outer refresh is still writing the controls";
        EXPECT_TRUE(inst.PanelRefreshing);
        // A failing inner load does not clear it either (it throws, so no result to look at).
        host.throwOn = "RefreshPanelControls";
        EXPECT_THROW(static_cast<void>(zc::LoadSetup(inst, host, s, 1, 0)), std::runtime_error);
        EXPECT_TRUE(inst.PanelRefreshing);
        host.throwOn.clear();
    }
    // Leaving the block ends the outer ScopedFlag, and only then is the flag lowered.
    EXPECT_FALSE(inst.PanelRefreshing) << "the outermost refresh ends it";
}

// Whichever step throws, the load must lower PanelRefreshing and close the batch it opened before
// the exception leaves.
TEST_F(SetupTest, AFailingLoadReleasesBothGuards) {
    for (const char* failing : {"SetReadout 2", "ApplySettingsToHardware", "Status", "UpdateSettings",
                                "RefreshPanelControls", "RedrawChannels", "CloseRedrawBatch"}) {
        SCOPED_TRACE(failing);
        // A fresh host per case keeps the call log to this load alone. inst is shared across
        // cases, so a flag left raised would also spoil the next case.
        RecordingSetupHost h{inst};
        h.throwOn = failing;
        zc::ScopeSettings s = zc::FactorySettings();
        EXPECT_THROW(static_cast<void>(zc::LoadSetup(inst, h, s, 1, 0)), std::runtime_error);
        EXPECT_FALSE(inst.PanelRefreshing);
        EXPECT_FALSE(inst.RedrawSuspended);
        // Even when a step inside the batch throws, the last recorded call is the batch's close.
        EXPECT_EQ(h.calls.back(), "CloseRedrawBatch") << "the batch this load opened is closed";
    }
    {
        RecordingSetupHost h{inst};
        // When opening the batch itself throws, there is no batch to close; only the flags are
        // checked.
        h.throwOn = "OpenRedrawBatch";
        zc::ScopeSettings s = zc::FactorySettings();
        EXPECT_THROW(static_cast<void>(zc::LoadSetup(inst, h, s, 1, 0)), std::runtime_error);
        EXPECT_FALSE(inst.PanelRefreshing);
        EXPECT_FALSE(inst.RedrawSuspended);
    }
    // When the batch was open before, a failing load leaves it to its owner.
    RecordingSetupHost h{inst};
    h.throwOn = "UpdateSettings";
    // A batch suspended before the load belongs to its owner, so a failing load must not close it.
    inst.RedrawSuspended = true;
    zc::ScopeSettings s = zc::FactorySettings();
    EXPECT_THROW(static_cast<void>(zc::LoadSetup(inst, h, s, 1, 0)), std::runtime_error);
    EXPECT_FALSE(inst.PanelRefreshing);
    EXPECT_TRUE(inst.RedrawSuspended);
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "CloseRedrawBatch"), 0);
}

// A regular file stands where the configuration folder should be, so the settings file inside it
// cannot be created and the save returns false.
TEST_F(SetupTest, SaveReportsAFileThatCannotBeWritten) {
    const auto blocked = home.root() / "blocked";
    ASSERT_TRUE(ts::WriteFile(blocked, "not a folder"));
    inst.IniFile.SetName((blocked / "Zembra2.ini").string());
    EXPECT_FALSE(zc::SaveSetup(inst, host, zc::FactorySettings(), 1, 0, "Default"));
}

namespace {

// The core's own host with the window-side calls left empty.
class CoreHostForTest : public zc::CoreSetupHost {
public:
    using CoreSetupHost::CoreSetupHost;
    // The measurements that Measurements() hands to the core during a load.
    zc::MeasurementSetup m = zc::FactoryMeasurements();
    // Every window-side call is a no-op; each call not overridden here keeps CoreSetupHost's own
    // behaviour, which the test below checks.
    void OpenRedrawBatch() override {}
    void CloseRedrawBatch() override {}
    zc::MeasurementSetup& Measurements() override { return m; }
    // Accepts every readout it is given.
    bool SetReadout(int, int, int, int) override { return true; }
    // Every option reads as unchecked.
    bool OptionChecked(zc::SetupOption) const override { return false; }
    void SetOptionChecked(zc::SetupOption, bool) override {}
    void ToggleOption(zc::SetupOption) override {}
    zc::FormPosition MainWindowPosition() const override { return {}; }
    void EnableResetStatistics(bool) override {}
    void ShowStatisticsPanel(bool) override {}
    void RefreshPanelControls() override {}
    void RedrawChannels() override {}
};

} // namespace

// The setup is saved through the recording host, then loaded through the core's own host into
// inst.gSettings. The loaded time base must reach the scope control as a put with value 13.
TEST_F(SetupTest, LoadThroughTheCorePushesTheLoadedSettingsToTheControl) {
    zc::ScopeSettings s = zc::FactorySettings();
    s.Timebase.TimeDivIndex = 13;
    ASSERT_TRUE(zc::SaveSetup(inst, host, s, 1, 0, "Default"));

    auto scope = std::make_shared<coretest::FakeScope>();
    coretest::WindowRecorder window{inst};
    // The fake control is attached before the load, so the core's pushes land in its log.
    inst.SetScopeControl(scope);
    inst.gSettings = zc::FactorySettings();
    CoreHostForTest core{inst};
    ASSERT_TRUE(zc::LoadSetup(inst, core, inst.gSettings, 1, 0));
    EXPECT_EQ(inst.gSettings.Timebase.TimeDivIndex, 13);
    const auto timebases = scope->PutsOf(zc::scopeid::Timebase);
    ASSERT_FALSE(timebases.empty());
    // The last time base put carries the loaded index; earlier puts in the log are not checked.
    EXPECT_EQ(timebases.back().ToI2(), 13);
    EXPECT_GE(window.yields, 40);
    // The core host shows the run state through the window recorder.
    EXPECT_FALSE(window.status.empty()) << "the run state is shown";
}

// Each driver type maps model names to board indices. A name the type does not know gives that
// type's first index (0 for type 2, 10 for type 3). Types outside 2, 3, 21, 22 and 24 give 0
// whatever the name: "ZS-108" is 9 under type 2 but 0 under type 23.
TEST(BoardModel, IndexFromModelName) {
    const struct {
        int driverType;
        const char* model;
        int expected;
    } cases[] = {
        {2, "ZS-1612", 0}, {21, "ZS-1612PCI", 1}, {2, "ZS-108", 9},   {2, "zs-1612pci", 0}, {2, "Unknown", 0},
        {3, "HV-812", 10}, {3, "HV-216", 19},     {3, "Unknown", 10}, {3, "hv-816", 10},    {22, "ZP-1616", 1},
        {22, "ZP-216", 9}, {24, "ZU-24", 2},      {24, "ZU-99", 0},   {0, "ZS-1612PCI", 0}, {23, "ZS-108", 0},
        {25, "HV-216", 0}, {-1, "HV-216", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zc::BoardTypeFromModel(c.driverType, c.model), c.expected) << c.driverType << " " << c.model;
    }
}

namespace {

// Bytes this process has read through read() so far; -1 where the system
// does not count them.
long long BytesReadSoFar() {
    // On Linux, /proc/self/io lists "name: value" lines; rchar counts the bytes this process has
    // read through read-like calls, including the bytes of /proc/self/io itself.
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = -1;
    // The stream reads a label and a number per line; the loop stops at the first line it cannot
    // read this way.
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    // The file is missing or has no rchar line.
    return -1;
}

} // namespace

// A save of a setup into a file of many setups reads the file once.
TEST_F(SetupTest, SaveReadsTheFileOnce) {
    // Eleven saved slots make the file large, so reading it twice would clearly show in the count.
    for (int setup = 0; setup <= 10; ++setup) {
        ASSERT_TRUE(zc::SaveSetup(inst, host, zc::FactorySettings(), 1, setup, "Setup"));
    }
    const auto size = static_cast<long long>(std::filesystem::file_size(IniPath()));
    const long long before = BytesReadSoFar();
    // Where the system keeps no read counts, the test is skipped rather than failed.
    if (before < 0) {
        GTEST_SKIP() << "no read counts in /proc/self/io";
    }
    zc::ScopeSettings s = zc::FactorySettings();
    s.Trigger.Lower = 0.25F;
    s.Channel[2].VdivIndex = 4;
    ASSERT_TRUE(zc::SaveSetup(inst, host, s, 1, 5, "Changed"));
    const long long read = BytesReadSoFar() - before;
    // The save must read at least the whole file once, but less than twice its size. For a
    // 40000-byte file, the count must fall in 40000..79999; the small read of /proc/self/io fits
    // within that margin.
    EXPECT_GE(read, size);
    EXPECT_LT(read, 2 * size);

    zc::ScopeSettings back = zc::FactorySettings();
    ASSERT_TRUE(zc::LoadSetup(inst, host, back, 1, 5));
    // The values come back on load, so the single read did not stop the save from writing them.
    EXPECT_EQ(back.Trigger.Lower, 0.25F);
    EXPECT_EQ(back.Channel[2].VdivIndex, 4);
}

// Every way the file can refuse a save is reported, and the file stays as it was.
// A setup saved again under the name its slot holds is saved, also when that
// name, read from the file, holds a character no write can store: the key
// already says it.
TEST_F(SetupTest, SaveUnderTheNameTheSlotHoldsNeedsNoWriteOfIt) {
    const zc::ScopeSettings s = Distinct(4);
    // Three names: a plain one, one with a NUL byte and one with a carriage return, the last two
    // holding characters a write refuses to store.
    for (const std::string& name : {std::string("plain"), std::string("nul\0inside", 11), std::string("cr\rinside")}) {
        SCOPED_TRACE(name);
        // Each round first saves under "first" so the Setup_Name line is known and can be found.
        ASSERT_TRUE(zc::SaveSetup(inst, host, s, 1, 2, "first"));
        std::string text = ts::ReadFile(IniPath());
        const std::string line = "Setup_Name=first";
        const std::size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        // The name is written into the raw text, past the checks a save makes on a name.
        text.replace(at, line.size(), "Setup_Name=" + name);
        ASSERT_TRUE(ts::WriteFile(IniPath(), text));
        // The name reads back exactly, NUL or carriage return included.
        ASSERT_EQ(zc::ReadSetupName(inst.IniFile, 1, 2), name);

        // Saving the same model under the name the slot already holds succeeds without writing the
        // name, and leaves the file byte for byte as it was.
        EXPECT_TRUE(zc::SaveSetup(inst, host, s, 1, 2, name));
        EXPECT_EQ(ts::ReadFile(IniPath()), text);
        // Another name that no write can store is still refused.
        EXPECT_FALSE(zc::SaveSetup(inst, host, s, 1, 2, std::string("other\0", 6)));
        EXPECT_EQ(ts::ReadFile(IniPath()), text);
    }
}

// Slot 0 is saved first. Each case then tries to save Distinct(3) into slot 1, which would change
// the file; every refusal must return false and leave the file exactly as saved.
TEST_F(SetupTest, SaveReportsEveryRefusedWrite) {
    ASSERT_TRUE(zc::SaveSetup(inst, host, zc::FactorySettings(), 1, 0, "Default"));
    const std::string saved = ts::ReadFile(IniPath());
    zc::ScopeSettings s = Distinct(3);
    const std::filesystem::path folder = home.root() / "afolder";
    rlimit sizeLimit{};
    const struct {
        const char* name;
        const char* setupName;
        std::function<void()> arrange;
        std::function<void()> restore;
    } cases[] = {
        // The process may write no file larger than the one saved: the new
        // file's temporary copy is cut short (EFBIG) before its rename.
        {"replacement cut short by the file size limit", "Refused",
         [&] {
             ::signal(SIGXFSZ, SIG_IGN);
             ::getrlimit(RLIMIT_FSIZE, &sizeLimit);
             // The limit is set to the current file's size. Adding slot 1 makes the new file
             // larger, so its write fails with EFBIG. SIGXFSZ is ignored first, so the process is
             // not killed at the limit.
             rlimit cut = sizeLimit;
             cut.rlim_cur = static_cast<rlim_t>(saved.size());
             ::setrlimit(RLIMIT_FSIZE, &cut);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &sizeLimit);
             ::signal(SIGXFSZ, SIG_DFL);
         }},
        {"settings path is a folder", "Refused",
         [&] {
             std::filesystem::create_directories(folder);
             // Pointing the settings file at a folder makes every write to it fail; the restore
             // points it back at the usual file.
             inst.IniFile.SetName(folder.string());
         },
         [&] { inst.IniFile.SetName(IniPath().string()); }},
        {"name that would break the file", "two\nlines", [] {}, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_FALSE(zc::SaveSetup(inst, host, s, 1, 1, c.setupName));
        c.restore();
        EXPECT_EQ(ts::ReadFile(IniPath()), saved);
    }
    // The folder is still a folder, so the failed save did not replace it with a file.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Each group writer reports a file that did not take its values.
TEST_F(SetupTest, GroupWritersReportAFileThatCannotBeWritten) {
    // A folder at the path makes each writer's file impossible to write.
    const std::filesystem::path folder = home.root() / "afolder";
    std::filesystem::create_directories(folder);
    const zc::ScopeSettings s = zc::FactorySettings();
    const zc::MeasurementSetup m = zc::FactoryMeasurements();
    const zc::FormPosition position{10, 20};
    const struct {
        const char* name;
        std::function<bool(zc::SettingsFile&)> write;
    } writers[] = {
        {"channel", [&](zc::SettingsFile& f) { return zc::WriteChannelSettings(f, s.Channel[1], 1, "S"); }},
        {"time base", [&](zc::SettingsFile& f) { return zc::WriteTimebaseSettings(f, s.Timebase, "S"); }},
        {"user time base", [&](zc::SettingsFile& f) { return zc::WriteUserTimebaseSettings(f, s.Timebase, "S"); }},
        {"trigger", [&](zc::SettingsFile& f) { return zc::WriteTriggerSettings(f, s.Trigger, "S"); }},
        {"display", [&](zc::SettingsFile& f) { return zc::WriteDisplaySettings(f, s.Display, "S"); }},
        {"measurement", [&](zc::SettingsFile& f) { return zc::WriteMeasureParameters(f, m, "S"); }},
        {"readout", [&](zc::SettingsFile& f) { return zc::WriteMeasureItem(f, m.MeasureItems[0], 0, "S"); }},
        {"window", [&](zc::SettingsFile& f) { return zc::WriteFormPosition(f, position, 0, "S"); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        // The same writer succeeds on a writable file and returns false on the folder, so a false
        // result comes from the file and not from the values.
        zc::SettingsFile good(IniPath().string());
        EXPECT_TRUE(w.write(good));
        zc::SettingsFile bad(folder.string());
        EXPECT_FALSE(w.write(bad));
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

namespace {

// Setup sections as a load and a save meet them: damaged headers, the
// section twice, keys in another case or with blanks, a key twice, quoted
// values, values longer than a reader takes (each reader cuts at its own
// length: an integer at 1023 characters, a real at 99, a colour at 14),
// window positions outside 16 bits, line ends of every kind.
std::vector<std::pair<std::string, std::string>> DamagedSetupFiles() {
    // Each case is a name and a file text; the text made of one NUL character means "no file". In
    // "long values", "2.5" plus 96 blanks is 99 characters, so a real cut at 99 sees no junk, and
    // "MAGENTAMAGENTA1" cut at 14 loses its final "1". The CR LF case ends on a bare CR.
    const std::string s = "User_Defined_Setup2_of_Scope1";
    return {
        {"no file", std::string(1, '\0')},
        {"empty", ""},
        {"damaged header", "[" + s + "\nVdiv_Channel1=3\nMeasure_On=True\n"},
        {"case and blanks", "[ user_defined_setup2_of_scope1 ]\n vdiv_channel1 = 3 \nTrigger_Upper=\"1.5\"\n"
                            "Color_Channel2 = MAGENTA\nCURSOR_ON=-1\n"},
        {"section twice", "[" + s + "]\nVdiv_Channel1=4\n\n[" + s + "]\nVdiv_Channel2=5\nTrigger_Mode=1\n"},
        {"key twice", "[" + s + "]\nVdiv_Channel2=1\nvdiv_channel2=5\nScope_Form_Left=12\nscope_form_left=13\n"},
        {"long values",
         "[" + s + "]\nVdiv_Channel1=-" + std::string(1100, '0') + "1\nTrigger_Delay=2.5" + std::string(96, ' ') +
             "junk\nTrigger_Upper=" + std::string(120, '1') +
             "\nColor_Channel1=MAGENTAMAGENTA1\nColor_Channel3=BLUE\nSetup_Name=" + std::string(200, 'n') + "\n"},
        {"out of range", "[" + s +
                             "]\nScope_Form_Left=99999\nConfig_Form_Top=-5\nTrigger_Type=77\n"
                             "Statistics_On=\"True\"\nCursor_Auto=1\nTimebase_SamplesPerChn=0\n"},
        {"CR LF", "[Other]\r\na=1\r\n[" + s + "]\r\nVdiv_Channel4=2\r\nMeas_MidThreshold=40\r"},
    };
}

} // namespace

// A load gives what the group readers give key by key, and a save writes the
// bytes the same keys written one at a time give, over every damaged file.
TEST_F(SetupTest, LoadAndSaveOfDamagedFilesAsKeyByKey) {
    // Every damaged text is read through the section for instrument 1, setup 2.
    const std::string section = zc::SetupSectionName(1, 2);
    const std::filesystem::path refPath = home.zembraConfig() / "reference.ini";
    for (const auto& [name, text] : DamagedSetupFiles()) {
        SCOPED_TRACE(name);
        // C++17 lambdas cannot capture a structured binding, so text is captured through a named
        // reference. The file is removed, and written only when the case is not the no-file
        // marker.
        const auto lay = [&, &text = text](const std::filesystem::path& path) {
            std::filesystem::remove(path);
            if (text != std::string(1, '\0')) {
                ASSERT_TRUE(ts::WriteFile(path, text));
            }
        };
        lay(IniPath());
        // The load starts from Distinct(3) with options cleared and positions zeroed, and the
        // reference below starts from the same state.
        zc::ScopeSettings loaded = Distinct(3);
        host.measurements = DistinctMeasurements(3);
        host.checks.clear();
        inst.FormPositions = {};
        ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 1, 2));

        zc::ScopeSettings want = Distinct(3);
        zc::MeasurementSetup wantMeasurements = DistinctMeasurements(3);
        zc::SettingsFile& file = inst.IniFile;
        for (int i = 0; i < zc::kCursorTraceCount; ++i) {
            // Cursor traces are read before the measurement parameters, because
            // ReadMeasureParameters takes want.CursorTraces to set the delay and V1/V2 sources.
            zc::ReadRows(file, section, zc::kCursorTraceRows, want, i, i);
        }
        for (int n = 1; n <= zc::kChannelCount; ++n) {
            zc::ReadChannelSettings(file, want.Channel[n], n, section);
        }
        // The panel flag rows carry no number in their keys, so they are read with nullopt.
        zc::ReadRows(file, section, zc::kPanelFlagRows, want, std::nullopt, 0);
        zc::ReadTimebaseSettings(file, want.Timebase, section);
        zc::ReadUserTimebaseSettings(file, want.Timebase, section);
        zc::ReadTriggerSettings(file, want.Trigger, section);
        zc::ReadDisplaySettings(file, want.Display, section);
        zc::ReadMeasureParameters(file, wantMeasurements, want.CursorTraces, section);
        for (int i = 0; i < zc::kSavedReadoutCount; ++i) {
            zc::ReadMeasureItem(file, wantMeasurements.MeasureItems[static_cast<std::size_t>(i)], i, section);
        }
        EXPECT_EQ(loaded, want);
        EXPECT_TRUE(SameMeasurements(host.measurements, wantMeasurements));
        for (const zc::OptionKey& o : zc::kOptionsLoadOrder) {
            // Each option compares with its stored value, or with false where the key is missing
            // or unreadable.
            EXPECT_EQ(host.OptionChecked(o.option), zc::ReadIniOption(file, section, o.key, false)) << o.key;
        }
        for (const int w : zc::kFormOrder) {
            zc::FormPosition position{};
            // A position is read with the host's main window as the base for a missing key, as the
            // load does.
            zc::ReadFormPosition(file, position, w, host.mainWindow, section);
            EXPECT_EQ(inst.FormPositions[static_cast<std::size_t>(w)], position) << "window " << w;
        }

        // Saved again as loaded (most keys hold their values) and as another
        // model (every key changes).
        for (const zc::ScopeSettings& model : {loaded, Distinct(4)}) {
            // Both files start from the same damaged text, so keys outside the setup's own lines
            // carry through alike.
            lay(IniPath());
            lay(refPath);
            ASSERT_TRUE(zc::SaveSetup(inst, host, model, 1, 2, "Damaged"));
            zc::SettingsFile ref(refPath.string());
            {
                // The batch gathers the reference writes and commits them at Close, which reports
                // whether they reached the file.
                zp::ProfileBatch batch(ref.Path());
                // The reference writes in the save's order: name, schema rows, lock address,
                // options, then window positions.
                ASSERT_TRUE(zc::WriteIniText(ref, section, zc::kSetupNameKey, "Damaged"));
                zc::ScopeSettings s = model;
                // The measurements the load just gave, the same ones the save read from the host.
                zc::MeasurementSetup m = host.measurements;
                for (const std::vector<zc::SetupField>& fields : {zc::SettingsFields(s), zc::MeasurementFields(m)}) {
                    for (const zc::SetupField& f : fields) {
                        ASSERT_TRUE(zc::WriteSetting(ref, section, f.key, *f.info, f.field)) << f.key;
                    }
                }
                // The lock address goes to the system section under a key that carries the
                // instrument number.
                ASSERT_TRUE(zc::WriteIniInt(ref, zc::kSystemSetupSection,
                                            "Lock_Base_Address" + std::to_string(inst.gScopeNumber),
                                            inst.gLockBaseAddress));
                for (const zc::OptionKey& o : zc::kOptionsSaveOrder) {
                    ASSERT_TRUE(zc::WriteIniOption(ref, section, o.key, host.OptionChecked(o.option)));
                }
                for (const int w : zc::kFormOrder) {
                    ASSERT_TRUE(
                        zc::WriteFormPosition(ref, inst.FormPositions[static_cast<std::size_t>(w)], w, section));
                }
                ASSERT_TRUE(batch.Close());
            }
            // The save must leave the same bytes as the key-by-key writes over the same damaged
            // text.
            EXPECT_EQ(ts::ReadFile(IniPath()), ts::ReadFile(refPath));
        }
    }
}
