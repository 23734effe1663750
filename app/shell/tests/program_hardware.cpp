// Hardware... OK on the real program, in process on the manual clock: the
// registry, the settings file and the engine's catalogue in a private home,
// the scope-hardware, parser, driver-product and engine modules registered
// with zembra-regsvr first. The program starts on the simulated instrument;
// the dialog chooses the catalogue's board, device 0, inputs 0 and 1, OK; the
// settings file holds the instrument's keys, the program re-initialises on
// the real back end over the engine stand-in, Run acquires and channel 1
// follows the board's simulated input; started again on that file the
// program comes up on the real back end, and DEMO, OK takes it back to the
// simulated instrument. Each time the panels offer what the instrument has.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "menus_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/waveform_store.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/forms/controls.h"
#include "zembra/window/scope_panel.h"

namespace programtest {
namespace {

using namespace menustest;
namespace eng = zembra::engine;

constexpr const char* kBoard = "BENCH2";
constexpr double kChannel1Volts = 1.5;  // the board's input 0
constexpr double kChannel2Volts = -0.5; // input 1

int RegSvr(const char* module) {
    const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" \"" +
                                (ts::LibDir() / module).string() + "\" > /dev/null";
    return std::system(command.c_str());
}

class ProgramHardware : public MenusFixture {
protected:
    void SetUp() override {
        MenusFixture::SetUp();
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
        for (const char* module : {"libzmbhscope.so", "libmxparser.so", "libkvxocx32.so", "libkavonet32.so"})
            ASSERT_EQ(RegSvr(module), 0) << "zembra-regsvr " << module;
        std::filesystem::create_directories(m_home.zembraConfig());
        // One board with two inputs, each on a constant level, behind a
        // one-input driver the dialog hides (a level is amplitude + offset).
        std::ofstream(m_home.zembraConfig() / "engine.ini")
            << "[Driver1]\nName=" << kBoard << "\nChannels=2\nModel=ZS-202\n"
            << "[Driver2]\nName=SINGLE\nChannels=1\n"
            << "[Signal0]\nShape=dc\nAmplitude=0\nOffset=" << kChannel1Volts << "\n"
            << "[Signal1]\nShape=dc\nAmplitude=0\nOffset=" << kChannel2Volts << "\n";
        ASSERT_EQ(KvSimReloadCatalogue(), 2);
        KvSimUseManualClock(1);
    }
    void TearDown() override {
        MenusFixture::TearDown();
        std::filesystem::remove(m_home.zembraConfig() / "engine.ini");
        KvSimUseManualClock(0);
        KvSimReloadCatalogue();
    }

    std::string Key(zs::Shell& shell, const std::string& key) {
        return shell.inst.IniFile.ReadRaw(zc::kSystemSetupSection, key, 255).value_or("<missing>");
    }
    std::int16_t ControlDriverType(zs::Shell& shell) {
        return shell.inst.ScopeControl().Get<std::int16_t>(zc::scopeid::DriverType);
    }
    // Run/Stop pressed on a run; true once the program says Stopped.
    bool Stop(zs::Shell& shell) {
        shell.Panel().RunStopCmd.Press();
        for (int i = 0; i < 50 && shell.inst.Run.gRunState != zc::kRunStopped; ++i) {
            KvSimAdvance(20'000'000);
            Tick(20);
            shell.LoopPass();
        }
        return shell.inst.Run.gRunState == zc::kRunStopped && shell.Panel().ConfigMenu->Enabled();
    }
    // Runs until new samples of channel 1 are in the store (the engine's and
    // the program's clocks moved together); the samples of `slot` then, or
    // none after 200 passes.
    std::vector<float> NextSamples(zs::Shell& shell, std::int16_t slot = 0) {
        shell.inst.Waveforms.ClearWaveform(0);
        for (int i = 0; i < 200 && shell.inst.Waveforms.GetWaveformLength(0) <= 0; ++i) {
            KvSimAdvance(20'000'000);
            Tick(20);
            shell.LoopPass();
        }
        std::vector<float> samples(static_cast<std::size_t>(std::max(0, shell.inst.Waveforms.GetWaveformLength(slot))));
        shell.inst.Waveforms.GetWaveformSamples(slot, samples);
        return samples;
    }
};

// What the panels offer for an instrument: the V/div lists of channels 1
// and 2, the time/div list, the trigger sources; and whether the user input
// ranges are offered.
struct PanelLists {
    std::vector<std::string> vdiv1, vdiv2, timeDiv, trigger;
    bool userGain = false;
    bool operator==(const PanelLists&) const = default;
};

std::vector<std::string> Entries(zf::ComboBox& box) {
    std::vector<std::string> out;
    for (int i = 0; i < box.ListCount(); ++i) out.push_back(box.List(i));
    return out;
}

PanelLists ListsOf(zs::Shell& shell) {
    zw::ScopePanel& w = shell.Panel();
    return {Entries(w.ChanVdivCombo(0)), Entries(w.ChanVdivCombo(1)), Entries(w.TimeDivCombo), Entries(w.TrigChanCombo),
            w.SelUserGn->Enabled()};
}

std::ostream& operator<<(std::ostream& out, const PanelLists& l) {
    auto list = [&out](const char* name, const std::vector<std::string>& v) {
        out << name << " [";
        for (const std::string& e : v) out << e << "|";
        out << "] ";
    };
    list("V/div 1", l.vdiv1);
    list("V/div 2", l.vdiv2);
    list("time/div", l.timeDiv);
    list("trigger", l.trigger);
    return out << "user gain " << l.userGain;
}

// Chooses the board in the dialog, device 0, inputs 0 and 1, and presses OK.
void ChooseTheBoard(zf::Form& dialog, std::string* failure) {
    auto& driver = Get<zf::ComboBox>(dialog, "DriverSelect");
    int row = -1;
    for (int i = 0; i < driver.ListCount(); ++i)
        if (driver.List(i).rfind(kBoard, 0) == 0) row = i; // "<key> <model>"
    if (row < 0) {
        *failure = "the board is not listed";
        Get<zf::CommandButton>(dialog, "cmdCancel").Press();
        return;
    }
    driver.UserSelect(row);
    auto& device = Get<zf::ComboBox>(dialog, "DeviceSelect");
    if (device.ListCount() < 1 || device.List(0) != "Device0") *failure = "device 0 is not listed";
    device.UserSelect(0);
    Get<zf::ComboBox>(dialog, "ChnSelect", 0).UserSelect(0);
    Get<zf::ComboBox>(dialog, "ChnSelect", 1).UserSelect(1);
    Get<zf::CommandButton>(dialog, "cmdOK").Press();
}

TEST_F(ProgramHardware, OkMovesTheProgramOntoTheBoardAndARestartComesUpThere) {
    zs::Shell& shell = Started();
    ASSERT_EQ(shell.inst.gHwConfig.DriverType, zc::kDriverTypeSimulated) << "the program starts simulated";
    ASSERT_EQ(ControlDriverType(shell), zc::kDriverTypeSimulated);
    ASSERT_EQ(shell.state.gHardwareReady, zc::kTrue);
    const int scope = shell.inst.gScopeNumber;
    const std::string n = std::to_string(scope);
    const PanelLists simulated = ListsOf(shell);

    std::string failure;
    bool shown = false;
    Answer("fmConfigZembra", [&](zf::Form& dialog) {
        shown = true;
        ChooseTheBoard(dialog, &failure);
    });
    const std::size_t boxes = m_messages->History().size();
    ASSERT_TRUE(shell.Panel().ConfigMenu->Choose());
    ASSERT_TRUE(shown);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(m_messages->History().size(), boxes) << "no box: " << (Prompts().empty() ? "" : Prompts().back());

    // The settings file holds the instrument's keys.
    EXPECT_EQ(Key(shell, "DriverType" + n), "1");
    EXPECT_EQ(Key(shell, "ConfigFile" + n), kBoard);
    EXPECT_EQ(Key(shell, "Device " + n), "0");
    EXPECT_EQ(Key(shell, "Chn0" + n), "0");
    EXPECT_EQ(Key(shell, "Chn1" + n), "1");
    // Re-initialised on the real back end.
    EXPECT_EQ(shell.inst.gHwConfig.DriverType, 1);
    EXPECT_EQ(shell.inst.gHwConfig.DriverName, "ZKAVONET");
    EXPECT_EQ(ControlDriverType(shell), 1);
    EXPECT_EQ(shell.state.gHardwareReady, zc::kTrue) << "the board initialised";
    EXPECT_TRUE(shell.Panel().SelUserGn->Enabled()) << "the board has user input ranges";
    const PanelLists afterOk = ListsOf(shell);
    EXPECT_NE(afterOk, simulated) << afterOk;

    // Run acquires; channel 1 shows the board's input 0, channel 2 input 1,
    // and channel 1 follows a change of its input.
    shell.Panel().RunStopCmd.Press();
    auto near = [](const std::vector<float>& samples, double volts) {
        return !samples.empty() &&
               std::all_of(samples.begin(), samples.end(), [&](float v) { return std::abs(v - volts) < 0.01; });
    };
    const std::vector<float> first = NextSamples(shell);
    ASSERT_FALSE(first.empty()) << "a record arrived from the board";
    EXPECT_TRUE(near(first, kChannel1Volts)) << first.front() << " .. " << first.back();
    const std::vector<float> second = NextSamples(shell, 1);
    EXPECT_TRUE(near(second, kChannel2Volts)) << (second.empty() ? 0.0F : second.back());
    ASSERT_EQ(KvSimSetSignal(0, eng::kSignalDc, 0.0, 0.0, 0.75), 1);
    std::vector<float> later;
    for (int i = 0; i < 20 && (later.empty() || std::abs(later.back() - 0.75) > 0.01); ++i) later = NextSamples(shell);
    ASSERT_FALSE(later.empty());
    EXPECT_NEAR(later.back(), 0.75, 0.01) << "channel 1 follows its input";
    ASSERT_TRUE(Stop(shell));

    // Started again on that file: the real back end from the start.
    shell.Panel().Unload();
    m_shell.reset();
    zs::Shell& again = Started();
    EXPECT_EQ(again.inst.gScopeNumber, scope);
    EXPECT_EQ(again.inst.gHwConfig.DriverType, 1);
    EXPECT_EQ(again.inst.gHwConfig.DriverName, "ZKAVONET");
    EXPECT_EQ(again.inst.gHwConfig.ConfigFile, kBoard);
    EXPECT_EQ(ControlDriverType(again), 1);
    EXPECT_EQ(again.state.gHardwareReady, zc::kTrue);
    EXPECT_EQ(ListsOf(again), afterOk) << "the panels offer after OK what they offer on a start on the board";
    again.Panel().RunStopCmd.Press();
    const std::vector<float> restarted = NextSamples(again);
    ASSERT_FALSE(restarted.empty()) << "a record arrived after the restart";
    EXPECT_NEAR(restarted.back(), 0.75, 0.01) << "from the board's input 0";
    ASSERT_TRUE(Stop(again)) << "Stop ends the run on the board";

    // And back: DEMO, OK puts the program on the simulated instrument, with
    // what it offers there.
    Answer("fmConfigZembra", [&](zf::Form& dialog) {
        Get<zf::ComboBox>(dialog, "DriverSelect").UserSelect(0);
        Get<zf::CommandButton>(dialog, "cmdOK").Press();
    });
    ASSERT_TRUE(again.Panel().ConfigMenu->Choose());
    EXPECT_EQ(Key(again, "DriverType" + n), "0");
    EXPECT_EQ(again.inst.gHwConfig.DriverType, zc::kDriverTypeSimulated);
    EXPECT_EQ(again.inst.gHwConfig.DriverName, "ZMBHDEMO32");
    EXPECT_EQ(ControlDriverType(again), zc::kDriverTypeSimulated);
    EXPECT_EQ(again.state.gHardwareReady, zc::kTrue);
    EXPECT_EQ(ListsOf(again), simulated) << ListsOf(again);
    again.Panel().RunStopCmd.Press();
    const std::vector<float> demo = NextSamples(again);
    ASSERT_FALSE(demo.empty()) << "a record arrived from the simulated instrument";
    EXPECT_FALSE(near(demo, 0.75)) << "not the board's level";
    EXPECT_TRUE(Stop(again));
}

// Cancel on an instrument that starts on the board: the file keeps its keys,
// the live instrument stays on the simulated back end the dialog's load put
// it on (until the next OK or start), and the panels offer what it has: no
// external trigger, no user input ranges.
TEST_F(ProgramHardware, CancelOnTheBoardLeavesTheFileAndThePanelsFollowTheSimulatedInstrument) {
    zs::Shell& simulatedShell = Started();
    const PanelLists simulated = ListsOf(simulatedShell);
    simulatedShell.Panel().Unload();
    m_shell.reset();
    zc::SettingsFile file; // the program's, Zembra2.ini
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"DriverType1", "1"}, {"ConfigFile1", kBoard}, {"Device 1", "0"}, {"Chn01", "0"}, {"Chn11", "1"}})
        ASSERT_TRUE(file.WriteRaw(zc::kSystemSetupSection, key, value));
    zs::Shell& shell = Started();
    ASSERT_EQ(shell.inst.gHwConfig.DriverType, 1);
    const PanelLists board = ListsOf(shell);
    ASSERT_NE(board, simulated);
    const std::string before = ts::ReadFile(m_home.zembraConfig() / "Zembra2.ini");

    Answer("fmConfigZembra", [&](zf::Form& dialog) {
        Get<zf::ComboBox>(dialog, "DriverSelect").UserSelect(0); // a click on DEMO, then Cancel
        Get<zf::CommandButton>(dialog, "cmdCancel").Press();
    });
    ASSERT_TRUE(shell.Panel().ConfigMenu->Choose());
    EXPECT_EQ(ts::ReadFile(m_home.zembraConfig() / "Zembra2.ini"), before) << "Cancel writes nothing";
    EXPECT_EQ(shell.inst.gHwConfig.DriverType, zc::kDriverTypeSimulated);
    EXPECT_EQ(ControlDriverType(shell), zc::kDriverTypeSimulated);
    EXPECT_EQ(shell.state.gHardwareReady, zc::kTrue);
    EXPECT_EQ(ListsOf(shell), simulated) << ListsOf(shell);
    EXPECT_TRUE(shell.inst.UserGainCodes.empty());
    // The simulated instrument's key and inputs, in the program and the control.
    EXPECT_EQ(shell.inst.gHwConfig.ConfigFile, "Demo");
    EXPECT_EQ(shell.inst.gHwConfig.Channels, 2);
    EXPECT_EQ(shell.inst.ScopeControl().Get<std::string>(zc::scopeid::CfgFileName), "Demo");

    // Cancel straight away does the same.
    shell.Panel().Unload();
    m_shell.reset();
    zs::Shell& again = Started();
    ASSERT_EQ(again.inst.gHwConfig.DriverType, 1) << "the next start reads the unchanged file";
    Answer("fmConfigZembra", [&](zf::Form& dialog) { Get<zf::CommandButton>(dialog, "cmdCancel").Press(); });
    ASSERT_TRUE(again.Panel().ConfigMenu->Choose());
    EXPECT_EQ(ListsOf(again), simulated) << ListsOf(again);
    EXPECT_EQ(again.inst.gHwConfig.ConfigFile, "Demo");
    EXPECT_EQ(again.inst.ScopeControl().Get<std::string>(zc::scopeid::CfgFileName), "Demo");
}

} // namespace
} // namespace programtest
