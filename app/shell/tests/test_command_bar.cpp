// The command bar's run protocol as one table of state, key and outcome, on
// the real scope-hardware control (simulated back end, manual clock); the
// remote command label; the grey Save key; the keys' pop-up help.
#include <stdexcept>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/run_state.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace zc = zembra::core;

// Input picks the route a row takes into the run logic: the Run/Stop key, the Single key, the
// dispatcher's caption written as "3" or "4", or a caption write followed by a lone tag write.
enum class Input { Run, Single, Dispatch3, Dispatch4, TagOnly };

// One case of the run protocol: the state, mode and Run/Stop caption before the input, the
// back-end kind, the trigger-only start option, the trigger source index and the input, then the
// state, mode and caption expected after it.
struct Row {
    const char* name;
    std::int16_t state, mode;
    const char* caption;
    std::int16_t kind;
    bool startOnTriggerOnly;
    int source;
    Input input;
    std::int16_t stateAfter, modeAfter;
    const char* captionAfter;
};

// The run-protocol cases get ShellFixture's private home, scripted boxes and manual clock
// unchanged.
class CommandBar : public ShellFixture {};

TEST_F(CommandBar, RunProtocol) {
    // For example, the "deferred stop" row starts running at state 1, mode 2 on kind 23, and a Run
    // press leaves state 6, mode 4 with the caption still "S&top". The same press with source 2 or
    // with trigger-only start stops at once, giving state 0, mode 0 and "&Run".
    const Row rows[] = {
        {"run from stopped", 0, 0, "&Run", 0, false, 0, Input::Run, 2, 2, "S&top"},
        {"single from stopped", 0, 0, "&Run", 0, false, 0, Input::Single, 2, 1, "S&top"},
        {"deferred stop on a real kind", 1, 2, "S&top", 23, false, 0, Input::Run, 6, 4, "S&top"},
        {"second stop while stopping", 6, 4, "S&top", 23, false, 0, Input::Run, 6, 4, "S&top"},
        {"stop while waiting: immediate", 2, 2, "S&top", 23, false, 0, Input::Run, 0, 0, "&Run"},
        {"stop with Ext: immediate", 1, 2, "S&top", 23, false, 2, Input::Run, 0, 0, "&Run"},
        {"stop on trigger only: immediate", 1, 2, "S&top", 23, true, 0, Input::Run, 0, 0, "&Run"},
        {"stop on the simulated kind", 1, 2, "S&top", 0, false, 0, Input::Run, 0, 0, "&Run"},
        {"printing ignores Run", 5, 0, "&Run", 0, false, 0, Input::Run, 5, 0, "&Run"},
        {"printing ignores Single", 5, 0, "&Run", 0, false, 0, Input::Single, 5, 0, "&Run"},
        {"single while running", 1, 2, "S&top", 0, false, 0, Input::Single, 1, 2, "S&top"},
        {"remote 3 is Run", 0, 0, "&Run", 0, false, 0, Input::Dispatch3, 2, 2, "S&top"},
        {"remote 4 while running", 1, 2, "S&top", 0, false, 0, Input::Dispatch4, 1, 2, "S&top"},
        {"a tag write alone runs nothing", 0, 0, "&Run", 0, false, 0, Input::TagOnly, 0, 0, "&Run"},
    };
    // Each row builds and starts its own shell, so no run state carries over from the previous
    // row; SCOPED_TRACE tags any failure with the row's name.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        zs::Shell& shell = MakeShell();
        ASSERT_EQ(shell.Start(), 0);
        zw::ScopePanel& w = shell.Panel();
        // "Ext" is appended so that a row's source index can select it; the row named for Ext uses
        // index 2.
        w.TrigChanCombo.AddItem("Ext");
        w.TrigChanCombo.SetListIndex(r.source);
        w.TrigOpt(0).SetValue(r.startOnTriggerOnly);
        // Kind, state and mode are written straight into the instance after Start, so each case
        // begins from exactly the row's values rather than from whatever Start left. The caption
        // is set too because it is part of the row's starting state.
        shell.inst.gHwConfig.DriverType = r.kind;
        shell.inst.Run.gRunState = r.state;
        shell.inst.Run.gRunMode = r.mode;
        w.RunStopCmd.SetCaption(r.caption);
        switch (r.input) {
        case Input::Run:
            w.RunStopCmd.Press();
            break;
        case Input::Single:
            w.SingleCmd.Press();
            break;
        case Input::Dispatch3:
        case Input::Dispatch4:
            // The caption is cleared first, so the following write is always a change from an
            // empty value.
            w.SubDispatcher.SetCaption("");
            w.SubDispatcher.SetCaption(r.input == Input::Dispatch3 ? "3" : "4");
            break;
        case Input::TagOnly:
            // "3" starts a run, and Run/Stop then stops it; the stop is asserted, so the tag write
            // that follows begins from a stopped shell. The row expects that write alone to leave
            // state 0 and "&Run".
            w.SubDispatcher.SetCaption("");
            w.SubDispatcher.SetCaption("3");
            // Stop what that started, then write only the argument.
            w.RunStopCmd.Press();
            ASSERT_EQ(shell.inst.Run.gRunState, zc::kRunStopped);
            w.SubDispatcher.SetTag("2");
            break;
        }
        EXPECT_EQ(shell.inst.Run.gRunState, r.stateAfter);
        EXPECT_EQ(shell.inst.Run.gRunMode, r.modeAfter);
        EXPECT_EQ(w.RunStopCmd.Caption(), r.captionAfter);
        // The instance is put back to stopped and idle and auto-save is unchecked before the panel
        // unloads. The shell is then released, so the next row's MakeShell starts with none alive.
        shell.inst.Run.gRunState = zc::kRunStopped;
        shell.inst.Run.gRunMode = zc::kModeIdle;
        w.AutoSaveMenu->SetChecked(false);
        w.Unload();
        m_shell.reset();
    }
}

// A grey fore color (kLightGrey, no data yet) makes Press do nothing and makes a left mouse-down
// beep once. With fore color 0 the key reaches the Save File handler, and a mouse-down adds no
// beep.
TEST_F(CommandBar, SaveKeyGreyOrBlack) {
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    zw::ScopePanel& w = shell.Panel();
    int saves = 0;
    bool fail = false;
    // The menu handler is replaced so the test can count saves; with fail set, the handler throws,
    // so the test can check what happens to an error that escapes a save.
    w.SaveFileMenu->OnClick = [&] {
        ++saves;
        if (fail) throw std::runtime_error("no file");
    };
    auto& loop = App().Loop();
    ASSERT_EQ(w.SaveCmd.ForeColor(), zf::kLightGrey) << "no data yet";
    const int beeps = loop.Beeps();
    w.SaveCmd.Press();
    EXPECT_EQ(saves, 0) << "a grey key does nothing";
    w.SaveCmd.MouseDown(zf::kLeftButton, 0, 10, 10);
    EXPECT_EQ(loop.Beeps(), beeps + 1) << "a press on the grey key beeps once";

    // Fore color 0 turns the key black; the next press reaches the handler (saves becomes 1).
    w.SaveCmd.SetForeColor(0);
    w.SaveCmd.Press();
    EXPECT_EQ(saves, 1);
    w.SaveCmd.MouseDown(zf::kLeftButton, 0, 10, 10);
    EXPECT_EQ(loop.Beeps(), beeps + 1);
    // A failure that escapes the save: the "Hardware Not Initialized" box.
    fail = true;
    // Remote command "2" takes the same save path: saves reaches 2, and the thrown error shows up
    // as a box titled "Hardware Not Initialized".
    w.SubDispatcher.SetCaption("");
    w.SubDispatcher.SetCaption("2");
    EXPECT_EQ(saves, 2);
    ASSERT_FALSE(m_messages->History().empty());
    EXPECT_EQ(m_messages->History().back().title, "Hardware Not Initialized");
    w.AutoSaveMenu->SetChecked(false);
    w.Unload();
}

// Alt with a letter opens the menu whose title has it: a key that takes the
// same letter would take the first press for itself (the focus moves to the
// key, no menu opens). Run's caption while a run is on counts too.
TEST_F(CommandBar, KeysTakeNoLetterOfAMenuTitle) {
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    zw::ScopePanel& w = shell.Panel();
    std::string titles;
    // Each menu title's mnemonic is gathered into one string, and every title must have one, so a
    // missing letter fails here instead of passing the check below unnoticed.
    for (zf::MenuItem* menu : w.MenuBar) {
        ASSERT_TRUE(menu);
        ASSERT_NE(menu->Mnemonic(), 0) << menu->Caption();
        titles += menu->Mnemonic();
    }
    std::vector<std::string> captions;
    for (zf::CommandButton* key : {&w.RunStopCmd, &w.SingleCmd, &w.ZeroCmd, &w.EraseCmd, &w.SaveCmd})
        captions.push_back(key->Caption());
    // Run is pressed so that the key's running caption joins the list, then pressed again to stop.
    // The first press must leave the shell running, or the captured caption would just be the idle
    // one again.
    w.RunStopCmd.Press();
    ASSERT_NE(shell.inst.Run.gRunState, zc::kRunStopped);
    captions.push_back(w.RunStopCmd.Caption());
    w.RunStopCmd.Press();
    for (const std::string& caption : captions) {
        SCOPED_TRACE(caption);
        // A temporary MenuItem reads each key caption's mnemonic, the same way the titles' letters
        // were read; that letter must appear in no title.
        const char letter = zf::MenuItem("key", caption).Mnemonic();
        EXPECT_NE(letter, 0) << "every key has a letter";
        EXPECT_EQ(titles.find(letter), std::string::npos) << "a menu title has the letter " << letter;
    }
    w.AutoSaveMenu->SetChecked(false);
    w.Unload();
}

// Right presses go to the help service instead of clicking. Each one is recorded as the help file
// followed by either "popup" and the control's WhatsThisHelpID, or by a bare topic number.
TEST_F(CommandBar, RightPressesAskForHelp) {
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    zw::ScopePanel& w = shell.Panel();
    const std::string file = zf::Application::Instance().HelpFile();
    w.RunStopCmd.MouseDown(zf::kRightButton, 0, 5, 5);
    ASSERT_FALSE(m_help->History().empty());
    EXPECT_EQ(m_help->History().back(), file + " popup " + std::to_string(w.RunStopCmd.WhatsThisHelpID()));
    EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunStopped) << "a right press is no click";
    // A right press on the key panel at this position records the plain topic 3004, with no
    // "popup".
    w.CmdButtonPanel.MouseDown(zf::kRightButton, 0, 390 * 15, 5);
    EXPECT_EQ(m_help->History().back(), file + " 3004");
    // Every key has a topic of its own, and the installed help holds them all.
    for (zf::CommandButton* key : {&w.RunStopCmd, &w.SingleCmd, &w.ZeroCmd, &w.EraseCmd, &w.SaveCmd}) {
        EXPECT_NE(key->WhatsThisHelpID(), 0) << key->Name();
        EXPECT_TRUE(zf::HelpTopicPath(file, key->WhatsThisHelpID()).has_value()) << key->Name();
    }
    // The chart and the readout box: their own topics; a click on the chart
    // names what Copy takes; its focus shows in its borders.
    const auto& events = w.Chart().Events();
    // A plot mouse-down with Button 2 asks for topic 3001, just as the readout box's right press
    // asks for 3002.
    zembra::chart::PlotMouseArgs press;
    press.Button = 2;
    events.PlotMouseDown(press);
    EXPECT_EQ(m_help->History().back(), file + " 3001");
    w.Readout.MouseDown(zf::kRightButton, 0, 5, 5);
    EXPECT_EQ(m_help->History().back(), file + " 3002");
    // A plot click relabels Copy as "&Copy CRT". Gaining focus sets the chart's second focus
    // border color to green, and losing it sets the third to the given value.
    events.PlotClick();
    EXPECT_EQ(w.CopyMenu->Caption(), "&Copy CRT");
    events.GotFocus();
    EXPECT_EQ(w.Chart().FocusBorderColor2(), 0x00FF00);
    events.LostFocus();
    EXPECT_EQ(static_cast<std::uint32_t>(w.Chart().FocusBorderColor3()), 0x8000000FU);
    // These topics, which other parts of the panel ask for, must also resolve in the help file.
    for (int topic : {3004, 49, 52, 54, 55, 83})
        EXPECT_TRUE(zf::HelpTopicPath(file, topic).has_value()) << topic;
    w.AutoSaveMenu->SetChecked(false);
    w.Unload();
}

} // namespace
} // namespace shelltest
