// The main window's keyboard map as one table of key, shift state, focus in
// an entry, calculator entry and dual time base against what it does: the
// list stepped, the panel shown, the calculator key pressed and whether the
// key was swallowed; and the map seen through the forms layer's key path
// (F1 help, menu shortcuts first).
#include <functional>
#include <string>
#include <vector>

#include "menus_fixture.h"
#include "zembra/forms/keys.h"
#include "zembra/window/keyboard_map.h"
#include "zembra/window/panel_sync.h"

namespace menustest {
namespace {

namespace fk = zembra::forms::keys;

// Modifier masks combined with | in the rows' shift column, for example C | A for Ctrl+Alt.
constexpr int S = zf::kShiftMask;
constexpr int C = zf::kCtrlMask;
constexpr int A = zf::kAltMask;

// Which list a row expects to step; Ch1 to Ch4 are in order so subtracting Ch1 gives the channel
// index 0 to 3.
enum class List { None, Ch1, Ch2, Ch3, Ch4, Time, Dual };

// One keystroke and what it must do; the defaults let a row give only the columns it needs, and
// swallowed need not be set when a list steps or a key is pressed because the test derives that.
struct Row {
    const char* what;
    int key, shift;
    // Copied into the panels' EntryHasFocus flag before the key is sent, as a focused level box
    // would set it.
    bool entryFocus = false;
    // The calculator readout's caption before the key; empty means no entry, which changes what
    // Enter, E and Backspace do.
    const char* entry = "";
    // The dual time-base check box's value before the key; the dual list only steps when it is on.
    bool dual = false;
    List list = List::None;
    int listFrom = 0;         // the list's index before (-1 none; 99 its last entry)
    int listTo = 0;           // after (99 its last entry)
    const char* pressed = ""; // the calculator keys pressed, "," between
    bool swallowed = false;   // also true whenever a list stepped or a key was pressed
    int panel = 0;            // Alt+n: only channel panel n shown
};

class KeyMap : public MenusFixture {
protected:
    // Maps a List to its combo box: Ch1 to Ch4 give channel lists 0 to 3, Time the
    // time-per-division list, and the default the dual one; None is never passed, since rows
    // without a list step nothing.
    zf::ComboBox& ListOf(zw::ScopePanel& w, List list) {
        switch (list) {
        case List::Ch1:
        case List::Ch2:
        case List::Ch3:
        case List::Ch4:
            return w.ChanVdivCombo(static_cast<int>(list) - static_cast<int>(List::Ch1));
        case List::Time:
            return w.TimeDivCombo;
        default:
            return w.DualTimeDivCombo;
        }
    }
};

TEST_F(KeyMap, StagesOfTheMap) {
    // Each row is traced with the lists padded to eight entries, so 99 means index 7; for example
    // "Ctrl+F1 at the last entry" starts channel 1's list at 7 and expects 0, while "Ctrl+F6 with
    // dual off" starts the dual list at 1, expects 1, presses no key and leaves the key code
    // unswallowed.
    const Row rows[] = {
        {"Ctrl+F1 at the last entry wraps to the first", fk::kF1, C, false, "", false, List::Ch1, 99, 0},
        {"Ctrl+F1 steps forwards", fk::kF1, C, false, "", false, List::Ch1, 2, 3},
        {"Ctrl+Alt+F1 at the first goes to the last", fk::kF1, C | A, false, "", false, List::Ch1, 0, 99},
        {"Ctrl+Shift+F1 at the first goes to the last", fk::kF1, C | S, false, "", false, List::Ch1, 0, 99},
        {"Ctrl+Shift+F1 with none selected goes to the last", fk::kF1, C | S, false, "", false, List::Ch1, -1, 99},
        {"Ctrl+Alt+F2 steps back", fk::kF1 + 1, C | A, false, "", false, List::Ch2, 3, 2},
        {"Ctrl+F3, channel 3", fk::kF1 + 2, C, false, "", false, List::Ch3, 1, 2},
        {"Ctrl+F4, channel 4", fk::kF1 + 3, C, false, "", false, List::Ch4, 1, 2},
        {"Ctrl+F5, time per division", fk::kF1 + 4, C, false, "", false, List::Time, 5, 6},
        {"Ctrl+Shift+F5 back", fk::kF1 + 4, C | S, false, "", false, List::Time, 5, 4},
        {"Ctrl+F6 with dual off: nothing at all", fk::kF1 + 5, C, false, "12", false, List::Dual, 1, 1},
        {"Ctrl+Alt+F6 with dual off: nothing at all", fk::kF1 + 5, C | A, false, "12", false, List::Dual, 1, 1},
        {"Ctrl+F6 with dual on", fk::kF1 + 5, C, false, "", true, List::Dual, 1, 2},
        {"F1 alone steps nothing", fk::kF1, 0, false, "", false, List::Ch1, 2, 2},
        {"Ctrl+F2 still steps with an entry focused", fk::kF1 + 1, C, true, "", false, List::Ch2, 1, 2},
        {"Alt+3 shows channel 3 only", fk::k0 + 3, A, false, "", false, List::None, 0, 0, "", true, 3},
        {"Ctrl+Alt+1 shows channel 1 only", fk::k0 + 1, C | A, false, "", false, List::None, 0, 0, "", true, 1},
        {"Alt+4 with an entry focused", fk::k0 + 4, A, true, "", false, List::None, 0, 0, "", true, 4},
        {"digit 1", fk::k0 + 1, 0, false, "", false, List::None, 0, 0, "Digit1"},
        {"digit 7 shifted is still 7", fk::k0 + 7, S, false, "", false, List::None, 0, 0, "Digit7"},
        {"digit 8", fk::k0 + 8, 0, false, "", false, List::None, 0, 0, "Digit8"},
        {"Shift+8 multiplies", fk::k0 + 8, S, false, "", false, List::None, 0, 0, "BinOp2"},
        {"keypad * multiplies", fk::kMultiply, 0, false, "", false, List::None, 0, 0, "BinOp2"},
        {"Shift+9 opens a parenthesis", fk::k0 + 9, S, false, "", false, List::None, 0, 0, "LParenCmd"},
        {"Shift+0 closes it", fk::k0, S, false, "", false, List::None, 0, 0, "RParenCmd"},
        {"digit 0", fk::k0, 0, false, "", false, List::None, 0, 0, "Digit0"},
        {"keypad 5", fk::kNumpad0 + 5, 0, false, "", false, List::None, 0, 0, "Digit5"},
        {"keypad +", fk::kAdd, 0, false, "", false, List::None, 0, 0, "PlusCmd"},
        {"keypad -", fk::kSubtract, 0, false, "", false, List::None, 0, 0, "MinusCmd"},
        {"main -", 189, 0, false, "", false, List::None, 0, 0, "MinusCmd"},
        {"keypad .", fk::kDecimal, 0, false, "", false, List::None, 0, 0, "DecimalCmd"},
        {"main .", 190, 0, false, "", false, List::None, 0, 0, "DecimalCmd"},
        {"keypad /", fk::kDivide, 0, false, "", false, List::None, 0, 0, "UnOp"},
        {"main /", 191, 0, false, "", false, List::None, 0, 0, "UnOp"},
        {"Enter with an entry evaluates", fk::kReturn, 0, false, "1+2", false, List::None, 0, 0, "OpCmd", true},
        {"= with an entry evaluates", 187, 0, false, "1+2", false, List::None, 0, 0, "OpCmd", true},
        {"Enter with no entry does nothing", fk::kReturn, 0, false, "", false, List::None, 0, 0, "", false},
        {"Shift+Enter adds", fk::kReturn, S, false, "", false, List::None, 0, 0, "PlusCmd", false},
        {"Shift+= adds", 187, S, false, "1", false, List::None, 0, 0, "PlusCmd", false},
        {"E with an entry", fk::kA + 4, 0, false, "1", false, List::None, 0, 0, "ExponentCmd", true},
        {"E without an entry", fk::kA + 4, 0, false, "", false, List::None, 0, 0, "", false},
        {"Backspace with an entry clears", fk::kBack, 0, false, "12", false, List::None, 0, 0, "ClrCmd", true},
        {"Backspace without an entry", fk::kBack, 0, false, "", false, List::None, 0, 0, "", false},
        {"Ctrl+X", fk::kA + ('X' - 'A'), C, false, "", false, List::None, 0, 0, "BinOp3"},
        {"Ctrl+C is the channel key, not a copy", fk::kA + 2, C, false, "", false, List::None, 0, 0, "ChnCmd"},
        {"Ctrl+M", fk::kA + ('M' - 'A'), C, false, "", false, List::None, 0, 0, "MemCmd"},
        {"Ctrl+F", fk::kA + ('F' - 'A'), C, false, "", false, List::None, 0, 0, "FnCmd"},
        {"Ctrl+D", fk::kA + ('D' - 'A'), C, false, "", false, List::None, 0, 0, "DspCmd"},
        {"Ctrl+F7", fk::kF1 + 6, C, false, "", false, List::None, 0, 0, "SelCmd"},
        {"Ctrl+F8", fk::kF1 + 7, C, false, "", false, List::None, 0, 0, "DefFnCmd"},
        {"Ctrl+F9", fk::kF1 + 8, C, false, "", false, List::None, 0, 0, "MeasureCmd"},
        {"C without Ctrl", fk::kA + 2, 0, false, "", false, List::None, 0, 0, ""},
        {"F9 without Ctrl", fk::kF1 + 8, 0, false, "", false, List::None, 0, 0, ""},
        {"typing 1 in a level box reaches no key", fk::k0 + 1, 0, true, "", false, List::None, 0, 0, ""},
        {"typing 2 in a level box reaches no key", fk::k0 + 2, 0, true, "", false, List::None, 0, 0, ""},
        {"Enter in a box with an entry", fk::kReturn, 0, true, "12", false, List::None, 0, 0, "", false},
        {"Ctrl+C in a box", fk::kA + 2, C, true, "", false, List::None, 0, 0, ""},
    };
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    std::string pressed;
    // Each button's OnClick is replaced by one that appends its name, comma-separated, so pressed
    // records which calculator keys the map pressed and in what order.
    auto record = [&pressed](zf::CommandButton& key, std::string name) {
        key.OnClick = [&pressed, name] { pressed += (pressed.empty() ? "" : ",") + name; };
    };
    // The ten digit buttons are recorded as Digit0 to Digit9.
    for (int d = 0; d < 10; ++d) record(w.Digit(d), "Digit" + std::to_string(d));
    for (auto [key, name] :
         std::initializer_list<std::pair<zf::CommandButton*, const char*>>{{&w.PlusCmd, "PlusCmd"},
                                                                           {&w.MinusCmd, "MinusCmd"},
                                                                           {&w.BinOp2, "BinOp2"},
                                                                           {&w.UnOp, "UnOp"},
                                                                           {&w.DecimalCmd, "DecimalCmd"},
                                                                           {&w.ExponentCmd, "ExponentCmd"},
                                                                           {&w.LParenCmd, "LParenCmd"},
                                                                           {&w.RParenCmd, "RParenCmd"},
                                                                           {&w.OpCmd, "OpCmd"},
                                                                           {&w.ClrCmd, "ClrCmd"},
                                                                           {&w.BinOp3, "BinOp3"},
                                                                           {&w.ChnCmd, "ChnCmd"},
                                                                           {&w.MemCmd, "MemCmd"},
                                                                           {&w.FnCmd, "FnCmd"},
                                                                           {&w.DspCmd, "DspCmd"},
                                                                           {&w.SelCmd, "SelCmd"},
                                                                           {&w.DefFnCmd, "DefFnCmd"},
                                                                           {&w.MeasureCmd, "MeasureCmd"}})
        record(*key, name);
    // Every list the map steps has entries to step through.
    for (List list : {List::Ch1, List::Ch2, List::Ch3, List::Ch4, List::Time, List::Dual}) {
        zf::ComboBox& box = ListOf(w, list);
        while (box.ListCount() < 8) box.AddItem("entry " + std::to_string(box.ListCount()));
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        pressed.clear();
        shell.Panels().EntryHasFocus = r.entryFocus;
        w.KbdReadout.SetCaption(r.entry);
        w.DualTimeCheck.SetValue(r.dual);
        // All four channel panels are shown before each key, so the Alt+n rows can prove the other
        // three were hidden.
        for (int i = 0; i < 4; ++i) w.ChanFrame(i).SetVisible(true);
        // The lists not under test start at 1, so a wrong list's step shows.
        for (List list : {List::Ch1, List::Ch2, List::Ch3, List::Ch4, List::Time, List::Dual})
            ListOf(w, list).SetListIndex(1);
        zf::ComboBox* stepped = r.list == List::None ? nullptr : &ListOf(w, r.list);
        // 99 becomes the last index; -1 passes through unchanged for the row with no entry
        // selected.
        if (stepped) stepped->SetListIndex(r.listFrom == 99 ? stepped->ListCount() - 1 : r.listFrom);

        int key = r.key;
        // The map takes the key by reference and sets it to 0 when it swallows it, which is what
        // the key check below reads.
        zw::PanelKeyDown(w, shell.Panels().EntryHasFocus, key, r.shift);

        EXPECT_EQ(pressed, r.pressed);
        // A row acted when it expects a pressed key or a list change; "Ctrl+F1 steps forwards" (2
        // to 3) acted, so its key must be 0, while "F1 alone" (2 to 2) keeps kF1.
        const bool acted = *r.pressed != 0 || (r.list != List::None && r.listFrom != r.listTo);
        EXPECT_EQ(key, r.swallowed || acted ? 0 : r.key);
        for (List list : {List::Ch1, List::Ch2, List::Ch3, List::Ch4, List::Time, List::Dual}) {
            zf::ComboBox& box = ListOf(w, list);
            // The stepped list must end at listTo (99 meaning its last index); every other list
            // must still be at 1.
            const int want = &box == stepped ? (r.listTo == 99 ? box.ListCount() - 1 : r.listTo) : 1;
            EXPECT_EQ(box.ListIndex(), want) << static_cast<int>(list);
        }
        // With panel 0 every channel panel stays shown; with Alt+n only panel n, frame n-1.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w.ChanFrame(i).Visible(), r.panel == 0 || r.panel == i + 1) << i;
        if (r.panel != 0) {
            // Showing a single channel also moves the focus to that channel's scale list.
            EXPECT_EQ(w.ActiveControl(), &w.ChanVdivCombo(r.panel - 1));
        }
    }
}

// Through the forms layer: the key preview, F1's help by the focused
// control's topic, menu shortcuts before the map, an entry's own keys.
TEST_F(KeyMap, KeysFromAControlPassTheMap) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    // Key preview lets the window's map see a control's keys before the control does.
    ASSERT_TRUE(w.KeyPreview());
    int multiplied = 0;
    w.BinOp2.OnClick = [&] { ++multiplied; };
    w.SetActiveControl(&w.Readout);
    // KeyDown returns the key left after handling; 0 means the multiply key was taken by the map
    // and pressed BinOp2 once.
    EXPECT_EQ(w.Readout.KeyDown(fk::kMultiply, 0), 0) << "done with: the controls around see it no more";
    EXPECT_EQ(multiplied, 1);

    // F1: the window's help context is the focused control's topic, opened
    // once; each command key opens its own topic, not the command bar's that
    // it carries, with Shift or Alt and on a second press as well (Ctrl+F1
    // steps a list instead).
    const std::string helpFile = zf::Application::Instance().HelpFile();
    // Each command key paired with the help topic F1 must open while it has the focus.
    const struct {
        zf::Control* key;
        int topic;
    } commandKeys[] = {
        {&w.RunStopCmd, 3041}, {&w.SingleCmd, 3042}, {&w.ZeroCmd, 3043}, {&w.EraseCmd, 3044}, {&w.SaveCmd, 3045}};
    for (const auto& k : commandKeys) {
        // No modifier, Shift, Alt, then no modifier again, the last checking that a repeated press
        // opens the topic once more.
        for (int shift : {0, zf::kShiftMask, zf::kAltMask, 0}) {
            w.SetActiveControl(k.key);
            const std::size_t asked = m_help->History().size();
            EXPECT_EQ(k.key->KeyDown(fk::kF1, shift), 0) << k.topic;
            EXPECT_EQ(w.HelpContextID(), k.topic);
            // Exactly one help request per press, written as the help file, a space and the topic.
            ASSERT_EQ(m_help->History().size(), asked + 1) << k.topic << " shift " << shift;
            EXPECT_EQ(m_help->History().back(), helpFile + " " + std::to_string(k.topic)) << "shift " << shift;
        }
    }
    // A control without a topic of its own: the window's context goes to 0
    // and the nearest context opens (the time-base panel's).
    ASSERT_EQ(w.TimeDivCombo.WhatsThisHelpID(), 0);
    w.SetActiveControl(&w.TimeDivCombo);
    const std::size_t asked = m_help->History().size();
    EXPECT_EQ(w.TimeDivCombo.KeyDown(fk::kF1, 0), 0);
    EXPECT_EQ(w.HelpContextID(), 0);
    ASSERT_EQ(m_help->History().size(), asked + 1);
    EXPECT_EQ(m_help->History().back(), helpFile + " 3006");

    // F12 is the Save As item's: the map never sees it.
    int seen = 0;
    // The existing map is kept and called through a wrapper that counts its calls, so the test can
    // tell whether a key ever reached it.
    auto map = w.OnFormKeyDown;
    w.OnFormKeyDown = [&](int& key, int shift) {
        ++seen;
        map(key, shift);
    };
    Acquire(shell);
    // The Save As file chooser gets a scripted answer with no choice.
    m_files->Answer(std::nullopt);
    EXPECT_EQ(w.Readout.KeyDown(fk::kF1 + 11, 0), 0);
    EXPECT_EQ(seen, 0);
    // One file request with no call to the map shows that F12 went to the Save As item first and
    // never reached the map.
    EXPECT_EQ(m_files->History().size(), 1U);
}

} // namespace
} // namespace menustest
