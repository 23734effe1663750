// What the remote command tests share: a private home with the parser
// control registered, a headless stand-in of the main window's controls the
// commands use (recording SubDispatcher commands), and ports over plain
// fields.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/lang/remote_commands.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace remotetest {

namespace zl = zembra::lang;
namespace zf = zembra::forms;
namespace zp = zembra::platform;

inline void RegisterParser() {
    std::string error;
    static std::unique_ptr<zp::DynamicLibrary> module = zp::DynamicLibrary::Load("libmxparser.so", &error);
    ASSERT_NE(module, nullptr) << error;
    auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), zp::kS_OK);
}

// The board's time-base table: 23 entries, 200 ns .. 5 s in 1-2-5 steps.
inline std::vector<double> BoardTimeTable() {
    std::vector<double> t;
    // Decades start at 100 ns and each is multiplied by 1, 2 and 5; 100 ns falls below the 200 ns
    // floor and is skipped, and the 1e-12 slack keeps a product that rounds just under 2e-7 in the
    // table. That leaves 200 ns and 500 ns, then seven full decades from 1 us to 1 s, which is 2 +
    // 3 × 7 = 23 entries ending at 5 s.
    for (double decade = 1e-7; t.size() < 23; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (decade * m >= 2e-7 - 1e-12 && t.size() < 23) t.push_back(decade * m);
    return t;
}
// The simulated instrument's: 11 entries from 10 us.
inline std::vector<double> SimulatedTimeTable() {
    std::vector<double> t;
    // Starting at 10 us, three full decades give 9 entries and the size check stops after 10 ms
    // and 20 ms, so the table ends at 20 ms.
    for (double decade = 1e-5; t.size() < 11; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (t.size() < 11) t.push_back(decade * m);
    return t;
}
// Ten volts/div steps; index 7 is 1 V, the list index and stored VdivIndex each channel starts
// with.
inline const std::vector<double> kVolts{0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5};

// The controls of a main window, headless.
struct Panel {
    zf::Form form{"ScopePanel"};
    zf::ControlArray<zf::Ribbon> pbtChanEnable{"pbtChanEnable"};
    zf::RibbonGroup coupleA{false};
    zf::RibbonGroup coupleB{false};
    zf::ControlArray<zf::Ribbon> ChanCouple{"ChanCouple"};
    zf::ControlArray<zf::ComboBox> ChanVdivCombo{"ChanVdivCombo"};
    zf::ControlArray<zf::TextBox> ChanOffsetDsp{"ChanOffsetDsp"};
    zf::ComboBox TimeDivCombo{"TimeDivCombo"};
    zf::ComboBox TrigChanCombo{"TrigChanCombo"};
    zf::ControlArray<zf::TextBox> TrigHiDsp{"TrigHiDsp"};
    zf::RibbonGroup TrigOptGroup{true};
    zf::ControlArray<zf::Ribbon> TrigOpt{"TrigOpt"};
    zf::Ribbon TrigPolarityBut{"TrigPolarityBut"};
    zf::HiddenLabel SubDispatcher{"SubDispatcher"};
    zf::CommandButton RunStopCmd{"RunStopCmd"};
    zf::MenuItem* GridMenu = nullptr;

    std::vector<double> timeTable = BoardTimeTable();
    // What reached the scope control and the window.
    std::vector<std::string> commands; // SubDispatcher digit, with its tag
    std::string saveFile = "Zembra.dat";
    int saveFormat = 0;
    int saveMode = 0;
    bool hasData = true;
    std::vector<std::string> written; // "path mode format"
    std::string writeFailure;
    bool grid = false;
    bool shown = true;
    int triggerType = 4;
    // Indexed by channel number directly, so channelOffsetVolts(1) reads offsets[1] and offsets[0]
    // is never read by the port.
    double offsets[3] = {0, 0, 0};
    // The stored settings: VdivIndex of channels 1 and 2 (the list's handler
    // stores its choice), the trigger channel and the first level.
    int vdivIndex[2] = {7, 7};
    int triggerChannel = -1; // nothing stored yet
    float triggerLevel = 0;
    float triggerMin = -39.98f, triggerMax = 39.98f; // the instrument's range

    Panel() {
        for (int i = 0; i < 2; ++i) {
            pbtChanEnable.Load(i);
            ChanVdivCombo.Load(i);
            ChanOffsetDsp.Load(i);
            TrigOpt.Load(i);
            for (double v : kVolts) ChanVdivCombo(i).AddItem(std::to_string(v));
            ChanVdivCombo(i).SetListIndex(7);
            // The stored VdivIndex follows the list only when this click handler runs, so code
            // that changes the list without a click leaves vdivIndex as it was.
            ChanVdivCombo(i).OnClick = [this, i] { vdivIndex[i] = ChanVdivCombo(i).ListIndex(); };
        }
        // Indices 0 to 2 form the first channel's coupling group and 3 to 5 the second's, so
        // ChanCouple(1) and ChanCouple(4) below preselect the same position in each group.
        for (int i = 0; i < 6; ++i) (i < 3 ? coupleA : coupleB).Add(ChanCouple.Load(i));
        for (int i = 0; i < 2; ++i) TrigOptGroup.Add(TrigOpt(i));
        TrigOpt(1).SetValue(true);
        ChanCouple(1).SetValue(true);
        ChanCouple(4).SetValue(true);
        TrigHiDsp.Load(0);
        TrigHiDsp.Load(1);
        FillTime(timeTable);
        for (const char* s : {"A", "B", "Ext"}) TrigChanCombo.AddItem(s);
        TrigChanCombo.SetListIndex(0);
        pbtChanEnable(0).SetValue(true);
        GridMenu = &form.Menu().Add("GridMenu", "&Grid");
        RunStopCmd.SetCaption("&Run");
        // Each non-empty caption is logged as "caption:tag" in commands. Caption "3" also flips
        // the Run/Stop caption: "&Run" becomes "S&top" and back, which is the only thing Running()
        // reads.
        SubDispatcher.OnChange = [this] {
            if (!SubDispatcher.Caption().empty()) commands.push_back(SubDispatcher.Caption() + ":" + SubDispatcher.Tag());
            if (SubDispatcher.Caption() == "3") RunStopCmd.SetCaption(Running() ? "&Run" : "S&top");
        };
    }
    bool Running() const { return RunStopCmd.Caption() == "S&top"; }
    void FillTime(const std::vector<double>& table) {
        timeTable = table;
        TimeDivCombo.Clear();
        for (double t : table) TimeDivCombo.AddItem(std::to_string(t));
        // Every refill resets the selection to the first entry, so a test that swaps tables also
        // starts at the fastest time base.
        TimeDivCombo.SetListIndex(0);
    }
    // The struct holds raw addresses of this Panel's members, and the port lambdas capture this,
    // so the Panel must stay in place and outlive the parser built from them.
    zl::RemoteControls Controls() {
        zl::RemoteControls c;
        c.chanEnable = &pbtChanEnable;
        c.chanCouple = &ChanCouple;
        c.chanVdiv = &ChanVdivCombo;
        c.chanOffset = &ChanOffsetDsp;
        c.timeDiv = &TimeDivCombo;
        c.trigChan = &TrigChanCombo;
        c.trigLevel = &TrigHiDsp;
        c.trigOpt = &TrigOpt;
        c.trigPolarity = &TrigPolarityBut;
        c.gridMenu = GridMenu;
        c.subDispatcher = &SubDispatcher;
        c.runStop = &RunStopCmd;
        return c;
    }
    zl::RemotePorts Ports() {
        zl::RemotePorts p;
        // An index outside the current table yields 0.0 instead of indexing past it.
        p.timeDivSeconds = [this](int i) { return i >= 0 && i < static_cast<int>(timeTable.size()) ? timeTable[static_cast<std::size_t>(i)] : 0.0; };
        p.voltsDivVolts = [](int i) { return i >= 0 && i < static_cast<int>(kVolts.size()) ? kVolts[static_cast<std::size_t>(i)] : 0.0; };
        p.channelOffsetVolts = [this](int n) { return n >= 1 && n <= 2 ? offsets[n] : 0.0; };
        // Channel n maps to vdivIndex[n - 1], unlike offsets, which is indexed by n itself.
        p.storedVdivIndex = [this](int n) { return n >= 1 && n <= 2 ? vdivIndex[n - 1] : 0; };
        p.triggerType = [this] { return triggerType; };
        p.storeTriggerChannel = [this](int c) { triggerChannel = c; };
        // As the instrument takes a typed level: clamped to its range.
        p.enterTriggerLevel = [this](const std::string& text, std::string* shownText) {
            double v = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
                if (shownText) *shownText = std::to_string(triggerLevel) + "V";
                return false;
            }
            triggerLevel = std::clamp(static_cast<float>(v), triggerMin, triggerMax);
            return true;
        };
        p.triggerLevel = [this] { return static_cast<double>(triggerLevel); };
        // Dereferences GridMenu, which the constructor always sets from the form's menu.
        p.setGrid = [this](bool on) {
            grid = on;
            GridMenu->SetChecked(on);
        };
        p.saveFile = [this] { return saveFile; };
        p.setSaveFile = [this](const std::string& f) { saveFile = f; };
        p.saveFormat = [this] { return saveFormat; };
        p.setSaveFormat = [this](int f) { saveFormat = f; };
        p.saveMode = [this] { return saveMode; };
        p.setSaveMode = [this](int m) { saveMode = m; };
        p.hasData = [this] { return hasData; };
        // Each call logs "file mode format" from the current fields, for example "Zembra.dat 0 0",
        // and returns whatever text a test placed in writeFailure.
        p.writeData = [this] {
            written.push_back(saveFile + " " + std::to_string(saveMode) + " " + std::to_string(saveFormat));
            return writeFailure;
        };
        p.showPanel = [this] { shown = true; };
        p.hidePanel = [this] { shown = false; };
        return p;
    }
};

class RemoteTest : public ::testing::Test {
protected:
    // The parser component must be registered before DDEParser is built. panel is already fully
    // constructed here because members are initialised before SetUp runs.
    void SetUp() override {
        RegisterParser();
        parser = std::make_unique<zl::DDEParser>(panel.Controls(), panel.Ports());
        ASSERT_TRUE(parser->Load()) << parser->Failure();
    }
    // Releases the parser, which holds pointers into panel, while panel still exists.
    void TearDown() override { parser.reset(); }
    zp::LinkExecuteResult Exec(const std::string& text) { return parser->Execute(text); }

    // Declared first, so it is created before panel and the parser and destroyed after them.
    zembra::testsupport::TempHome home;
    Panel panel;
    std::unique_ptr<zl::DDEParser> parser;
};

} // namespace remotetest
