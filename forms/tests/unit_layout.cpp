// Dialog units, the tab control and the editable combo box by their rules,
// without a display.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "zembra/forms/combo_edit.h"
#include "zembra/forms/dialog_units.h"
#include "zembra/forms/form.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/services.h"
#include "zembra/forms/tab_control.h"
#include "zembra/platform/automation_error.h"
#include "zembra/testsupport/raises.h"

using namespace zembra::forms;
namespace platform = zembra::platform;

namespace {

using zembra::testsupport::ErrorNumberOf;

// Tests in the tab and combo groups start and end with a reset application and log events into
// this shared vector.
struct Fixture : ::testing::Test {
    Fixture() { Application::Instance().Reset(); }
    ~Fixture() override { Application::Instance().Reset(); }
    std::vector<std::string> log;
};

// ---- Dialog units ----------------------------------------------------------

TEST(DialogUnitsTest, ConvertWithTheFontsBaseUnitsRoundingHalvesAway) {
    // An 8-point sans-serif dialog font at 96 dpi: 6 x 13 pixels.
    const DialogUnits du(DialogFont{6, 13});
    // One row per unit count; with base units 6 x 13, horizontal pixels are units * 6 / 4 and
    // vertical pixels are units * 13 / 8, each rounded half away from zero.
    struct Case {
        int units;
        int pixelsX;
        int pixelsY;
    };
    const Case cases[] = {
        {0, 0, 0},       {1, 2, 2}, // 1.5 -> 2 and 1.625 -> 2
        {4, 6, 7},                  // 6 and 6.5 -> 7
        {110, 165, 179},            // 178.75 -> 179
        {250, 375, 406},            // 406.25 -> 406
        {-1, -2, -2},               // halves away from zero on the negative side too
        {-4, -6, -7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(du.ToPixelsX(c.units), c.pixelsX) << c.units;
        EXPECT_EQ(du.ToPixelsY(c.units), c.pixelsY) << c.units;
        // Twips are the rounded pixels times the default 15, so rounding happens once, in pixels.
        EXPECT_EQ(du.ToTwipsX(c.units), c.pixelsX * 15) << c.units;
        EXPECT_EQ(du.ToTwipsY(c.units), c.pixelsY * 15) << c.units;
    }
    // Back from pixels and twips.
    EXPECT_EQ(du.FromPixelsX(375), 250);
    // 179 * 8 / 13 is about 110.15, which rounds to 110.
    EXPECT_EQ(du.FromPixelsY(179), 110);
    // 3 * 4 / 6 is exactly 2.
    EXPECT_EQ(du.FromPixelsX(3), 2);
    EXPECT_EQ(du.FromTwipsX(375 * 15), 250);
    // 179 * 15 + 7 = 2692 twips is about 179.47 pixels, which rounds to 179 and then to 110 units.
    EXPECT_EQ(du.FromTwipsY(179 * 15 + 7), 110) << "twips round to the nearest pixel first";
}

TEST(DialogUnitsTest, ThePageGrowsWithItsFontAndScale) {
    // The same 250 x 110 page in a larger font and on a finer screen.
    const DialogUnits large(DialogFont{8, 16}, 10, 12);
    // 45, 50, 250, 110 units become 90, 100, 500, 220 pixels, then are multiplied by 10 across and
    // 12 down.
    const DialogRect page = large.ToTwips(DialogRect{45, 50, 250, 110});
    EXPECT_EQ(page.x, 90 * 10);
    EXPECT_EQ(page.y, 100 * 12);
    EXPECT_EQ(page.width, 500 * 10);
    EXPECT_EQ(page.height, 220 * 12);
    Label label("lbl");
    // Place writes the converted rectangle into the label's Left, Top, Width and Height in twips.
    large.Place(label, DialogRect{45, 35, 53, 8});
    EXPECT_EQ(label.Left(), 90 * 10);
    EXPECT_EQ(label.Top(), 70 * 12);
    EXPECT_EQ(label.Width(), 106 * 10);
    EXPECT_EQ(label.Height(), 16 * 12);
}

TEST(DialogUnitsTest, RefusesEmptyMetricsAndSaturatesInsteadOfOverflowing) {
    // A zero or negative base unit, or a zero scale, is refused with std::invalid_argument.
    EXPECT_THROW(DialogUnits(DialogFont{0, 13}), std::invalid_argument);
    EXPECT_THROW(DialogUnits(DialogFont{6, -1}), std::invalid_argument);
    EXPECT_THROW(DialogUnits(DialogFont{6, 13}, 0, 15), std::invalid_argument);
    const DialogUnits du(DialogFont{6, 13});
    // Results beyond the range of int stop at INT_MAX or INT_MIN instead of wrapping.
    EXPECT_EQ(du.ToTwipsX(INT_MAX), INT_MAX);
    EXPECT_EQ(du.ToTwipsY(INT_MIN), INT_MIN);
    EXPECT_EQ(MulDivRound(INT_MAX, INT_MAX, 1), INT_MAX);
    // 7 * 1 / -2 = -3.5, rounded away from zero to -4.
    EXPECT_EQ(MulDivRound(7, 1, -2), -4);
}

// ---- Tab control -----------------------------------------------------------

using Tabs = Fixture;

// A two-page dialog: a box on the first tab, a button on the second.
struct PagedForm {
    // Members are built in declaration order, form first; the tabs and the outside button join the
    // form, and the two inner controls go onto pages 0 and 1.
    PagedForm() : form("dlgPages"), tabs("tabPages"), driver("txtDriver"), browse("cmdBrowse"), outside("cmdOK") {
        tabs.SetParent(&form);
        outside.SetParent(&form);
        tabs.AddTab("&General");
        tabs.AddTab("&Device");
        tabs.PlaceOnTab(driver, 0);
        tabs.PlaceOnTab(browse, 1);
    }
    Form form;
    TabControl tabs;
    TextBox driver;
    CommandButton browse;
    CommandButton outside;
};

TEST_F(Tabs, OnlyTheSelectedTabsControlsAreShown) {
    PagedForm p;
    p.form.Show();
    EXPECT_EQ(p.tabs.Tabs(), 2);
    EXPECT_EQ(p.tabs.Tab(), 0) << "the first tab added is selected";
    EXPECT_EQ(p.tabs.TabCaption(1), "&Device");
    EXPECT_TRUE(p.driver.IsShown());
    EXPECT_FALSE(p.browse.IsShown());
    EXPECT_TRUE(p.browse.Visible()) << "its own flag stays";
    EXPECT_EQ(ErrorNumberOf([&] { p.browse.SetFocus(); }), 5) << "a control on a hidden tab takes no focus";
    // Selecting tab 1 swaps which inner control is shown; the outside button is shown either way.
    p.tabs.SetTab(1);
    EXPECT_FALSE(p.driver.IsShown());
    EXPECT_TRUE(p.browse.IsShown());
    EXPECT_TRUE(p.outside.IsShown());
    EXPECT_EQ(p.tabs.TabOf(p.browse), 1);
    EXPECT_EQ(p.tabs.TabOf(p.outside), -1);
    // PlaceOnTab reparents the control to its page, so Page(1) is browse's parent, and TabOf gives
    // -1 for a control on no page.
    EXPECT_EQ(&p.tabs.Page(1), p.browse.Parent());
}

TEST_F(Tabs, ClickFiresOnEachChangeOfTheSelection) {
    PagedForm p;
    // PreviousTab is read inside the handler, so each entry shows the selection before and after
    // the change.
    p.tabs.OnClick = [&] { log.push_back(std::to_string(p.tabs.PreviousTab()) + "->" + std::to_string(p.tabs.Tab())); };
    p.tabs.SetTab(1);
    // Selecting the tab that is already selected fires no Click; UserSelect fires one just as
    // SetTab does.
    p.tabs.SetTab(1);
    p.tabs.UserSelect(0);
    EXPECT_EQ(log, (std::vector<std::string>{"0->1", "1->0"}));
    // Refusals change nothing.
    EXPECT_EQ(ErrorNumberOf([&] { p.tabs.SetTab(2); }), 380);
    EXPECT_EQ(ErrorNumberOf([&] { p.tabs.SetTab(-1); }), 380);
    EXPECT_EQ(ErrorNumberOf([&] { p.tabs.TabCaption(5); }), 381);
    EXPECT_EQ(ErrorNumberOf([&] { p.tabs.PlaceOnTab(p.outside, 2); }), 381);
    EXPECT_EQ(p.tabs.Tab(), 0);
    // The user cannot choose a disabled tab or use a disabled control; code can.
    p.tabs.SetTabEnabled(1, false);
    p.tabs.UserSelect(1);
    EXPECT_EQ(p.tabs.Tab(), 0);
    p.tabs.SetTabEnabled(1, true);
    p.tabs.SetEnabled(false);
    p.tabs.UserSelect(1);
    EXPECT_EQ(p.tabs.Tab(), 0);
    p.tabs.SetTab(1);
    EXPECT_EQ(log.back(), "0->1");
}

TEST_F(Tabs, TheFocusLeavesAPageAsItIsHidden) {
    PagedForm p;
    p.form.Show();
    p.driver.OnLostFocus = [&] { log.push_back("driver lost"); };
    p.tabs.OnGotFocus = [&] { log.push_back("tabs got"); };
    p.tabs.OnClick = [&] { log.push_back("click"); };
    p.driver.SetFocus();
    // Hiding the page that holds the focus moves the focus to the tab control before Click fires,
    // so the log reads lost, got, click.
    p.tabs.SetTab(1);
    EXPECT_EQ(log, (std::vector<std::string>{"driver lost", "tabs got", "click"}));
    EXPECT_EQ(p.form.ActiveControl(), &p.tabs);
    // A focus outside the pages stays where it is.
    p.outside.SetFocus();
    p.tabs.SetTab(0);
    EXPECT_EQ(p.form.ActiveControl(), &p.outside);
    // A tab control that cannot take the focus: it goes nowhere.
    p.driver.SetFocus();
    // The disabled tab control cannot take the focus, so hiding driver's page leaves the form with
    // no active control.
    p.tabs.SetEnabled(false);
    p.tabs.SetTab(1);
    EXPECT_EQ(p.form.ActiveControl(), nullptr);
}

TEST_F(Tabs, F1OnAPagesControlOpensThatPagesTopic) {
    // The reference cast throws std::bad_cast unless the reset application installed a
    // ScriptedHelp as the help service.
    auto& help = dynamic_cast<ScriptedHelp&>(Services::Help());
    PagedForm p;
    Application::Instance().SetHelpFile("kvvbref.hlp");
    p.form.SetHelpContextID(42);
    p.tabs.Page(1).SetHelpContextID(85);
    p.form.Show();
    p.tabs.SetTab(1);
    p.browse.SetFocus();
    // F1 on browse is consumed, and the context 85 of its page is used ahead of the form's 42.
    EXPECT_EQ(p.browse.KeyDown(kF1Key, 0), 0);
    ASSERT_FALSE(help.History().empty());
    EXPECT_EQ(help.History().back(), "kvvbref.hlp 85");
    p.tabs.SetTab(0); // the focus moves to the tabs; the first page has no topic of its own
    EXPECT_EQ(p.tabs.KeyDown(kF1Key, 0), 0);
    EXPECT_EQ(help.History().back(), "kvvbref.hlp 42");
}

TEST_F(Tabs, AReloadedFormStartsFromTheFirstLoadsTab) {
    PagedForm p;
    // The first Load records the tab control's state; the tab and caption changes made after it
    // are dropped by Unload and the next Load.
    p.form.Load();
    p.tabs.SetTab(1);
    p.tabs.SetTabCaption(0, "Changed");
    ASSERT_TRUE(p.form.Unload());
    // A handler set before the second Load would log any Click the restore fired, and none is
    // expected.
    p.tabs.OnClick = [&] { log.push_back("click"); };
    p.form.Load();
    EXPECT_EQ(p.tabs.Tab(), 0);
    EXPECT_EQ(p.tabs.TabCaption(0), "&General");
    EXPECT_TRUE(p.tabs.Page(0).Visible());
    EXPECT_FALSE(p.tabs.Page(1).Visible());
    EXPECT_TRUE(log.empty()) << "restoring fires no event";
}

// ---- Editable combo box ----------------------------------------------------

using Combo = Fixture;

// The instrument list of the configuration dialog.
struct Instruments {
    // The handlers log the text and the list index at each event; the list and item data are
    // filled after the handlers are set, so the test can check that filling fires nothing.
    explicit Instruments(std::vector<std::string>& log) : box("combInstrumentName") {
        box.OnChange = [this, &log] { log.push_back("Change " + box.Text() + " @" + std::to_string(box.ListIndex())); };
        box.OnClick = [this, &log] { log.push_back("Click " + box.Text() + " @" + std::to_string(box.ListIndex())); };
        for (const char* name : {"Bench", "Field", "Unnamed"}) box.AddItem(name);
        // Only the first two entries get item data.
        box.SetItemData(0, 1);
        box.SetItemData(1, 2);
    }
    ComboEdit box;
};

TEST_F(Combo, ChoosingAnEntryClicksAndSetsTheTextWithoutAChange) {
    Instruments in(log);
    EXPECT_TRUE(log.empty()) << "filling fires nothing";
    EXPECT_EQ(in.box.ListIndex(), -1);
    // Choosing entry 1 copies "Field" into the text and selects all five characters, with a Click
    // but no Change.
    in.box.SetListIndex(1);
    EXPECT_EQ(in.box.Text(), "Field");
    EXPECT_EQ(in.box.SelLength(), 5) << "the chosen text is selected";
    // Choosing the entry that is already chosen fires nothing.
    in.box.SetListIndex(1);
    in.box.UserSelect(0);
    EXPECT_EQ(log, (std::vector<std::string>{"Click Field @1", "Click Bench @0"}));
    // With three entries, index 3 raises 380 and leaves the text and the entry as they were.
    EXPECT_EQ(ErrorNumberOf([&] { in.box.SetListIndex(3); }), 380);
    EXPECT_EQ(in.box.Text(), "Bench");
    // None chosen: the field empties, with a Click for the change of entry.
    in.box.SetListIndex(-1);
    EXPECT_EQ(in.box.Text(), "");
    // The empty text puts two spaces between "Click" and "@-1".
    EXPECT_EQ(log.back(), "Click  @-1");
}

TEST_F(Combo, TypingChangesTheTextUpToTheLimitAndTheEntryFollows) {
    Instruments in(log);
    in.box.SetListIndex(0);
    log.clear();
    in.box.SetMaxLength(6);
    // Selecting the whole text lets the first typed character replace it, so the log starts at
    // "F".
    in.box.SetSelStart(0);
    in.box.SetSelLength(static_cast<int>(in.box.Text().size()));
    in.box.TypeText("Fiel");
    // After each character the index follows an exact match between the text and an entry.
    EXPECT_EQ(in.box.ListIndex(), -1) << "no entry reads \"Fiel\"";
    in.box.TypeText("d");
    EXPECT_EQ(in.box.ListIndex(), 1) << "the text is an entry's again: chosen without a Click";
    // With MaxLength 6, "s" makes "Fields" and both "!" are refused, with no Change for either.
    in.box.TypeText("s!!");
    EXPECT_EQ(in.box.Text(), "Fields") << "the seventh character is refused";
    EXPECT_EQ(log, (std::vector<std::string>{"Change F @-1", "Change Fi @-1", "Change Fie @-1", "Change Fiel @-1",
                                             "Change Field @1", "Change Fields @-1"}));
    // Code and the list may put a longer text in.
    in.box.SetText("Laboratory bench");
    EXPECT_EQ(in.box.Text(), "Laboratory bench");
    EXPECT_EQ(log.back(), "Change Laboratory bench @-1");
    in.box.SetText("Laboratory bench");
    // Six typed Changes plus one from SetText make 7; the repeated SetText adds none.
    EXPECT_EQ(log.size(), 7u) << "the same text: no Change";
    // A negative MaxLength raises 380 and the value stays 6.
    EXPECT_EQ(ErrorNumberOf([&] { in.box.SetMaxLength(-1); }), 380);
    EXPECT_EQ(in.box.MaxLength(), 6);
}

TEST_F(Combo, KeysGoThroughTheHandlersAndTheFormFirst) {
    Form form("fmConfig");
    Instruments in(log);
    in.box.SetParent(&form);
    form.SetKeyPreview(true);
    form.OnFormKeyPress = [&](int& ascii) {
        if (ascii == 'x') ascii = 0; // the form swallows it
    };
    in.box.OnKeyPress = [&](int& ascii) {
        if (ascii == keys::kReturn) log.push_back("commit " + in.box.Text());
        if (ascii == 'a') ascii = 'A';
    };
    // The form's preview zeroes 'x', so it is never typed; 'a' reaches the box's handler, which
    // turns it into 'A'.
    in.box.TypeText("xa");
    EXPECT_EQ(in.box.Text(), "A");
    // Enter reaches the handler, which logs the commit, but it adds no character.
    in.box.Type(keys::kReturn, 0, keys::kReturn);
    EXPECT_EQ(in.box.Text(), "A") << "Enter types nothing";
    EXPECT_EQ(log.back(), "commit A");
    // Up and Down move through the entries as the user's choice.
    log.clear();
    // From no entry, Down chooses 0 and then 1, and Up chooses 0; the second Up at entry 0 changes
    // nothing and fires no Click.
    in.box.Type(keys::kDown, 0, 0);
    in.box.Type(keys::kDown, 0, 0);
    in.box.Type(keys::kUp, 0, 0);
    in.box.Type(keys::kUp, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"Click Bench @0", "Click Field @1", "Click Bench @0"}));
    // A disabled box takes no keys.
    in.box.SetEnabled(false);
    // Type returns false on a disabled box, and the text stays "Bench".
    EXPECT_FALSE(in.box.Type('Q', kShiftMask, 'Q'));
    EXPECT_EQ(in.box.Text(), "Bench");
}

TEST_F(Combo, ListEditsKeepTheTextAndTheChosenEntryRightly) {
    Instruments in(log);
    in.box.SetListIndex(1);
    // Renaming the chosen entry changes only the list, not the field's text.
    in.box.SetList(1, "Renamed");
    EXPECT_EQ(in.box.Text(), "Field") << "the field keeps its text";
    // Inserting at 0 moves the chosen entry from 1 to 2, and its item data 2 moves with it.
    in.box.AddItem("First", 0);
    EXPECT_EQ(in.box.ListIndex(), 2) << "the chosen entry moves with the insert";
    EXPECT_EQ(in.box.ItemData(2), 2);
    // Removing the chosen entry clears the index but keeps the text.
    in.box.RemoveItem(2);
    EXPECT_EQ(in.box.ListIndex(), -1);
    EXPECT_EQ(in.box.Text(), "Field");
    // An out-of-range index raises 5 on RemoveItem but 381 on ItemData.
    EXPECT_EQ(ErrorNumberOf([&] { in.box.RemoveItem(9); }), 5);
    EXPECT_EQ(ErrorNumberOf([&] { in.box.ItemData(9); }), 381);
    // The list is now First, Bench, Unnamed; the prefix match ignores case and finds Unnamed at 2.
    EXPECT_EQ(in.box.FindPrefix("unn"), 2);
    in.box.Clear();
    EXPECT_EQ(in.box.ListCount(), 0);
    EXPECT_EQ(in.box.Text(), "");
    EXPECT_EQ(log, (std::vector<std::string>{"Click Field @1"})) << "none of these fires an event";
}

TEST_F(Combo, AReloadedFormStartsFromTheFirstLoadsListAndText) {
    Form form("fmConfig");
    Instruments in(log);
    in.box.SetParent(&form);
    // Text set before the first Load is part of what that Load records.
    in.box.SetText("*");
    form.Load();
    in.box.SetListIndex(2);
    in.box.AddItem("Extra");
    in.box.SetMaxLength(3);
    // Unload and a new Load bring back the text "*", the three entries, no chosen entry, the item
    // data and MaxLength 0, and they fire nothing.
    ASSERT_TRUE(form.Unload());
    log.clear();
    form.Load();
    EXPECT_EQ(in.box.Text(), "*");
    EXPECT_EQ(in.box.ListCount(), 3);
    EXPECT_EQ(in.box.ListIndex(), -1);
    EXPECT_EQ(in.box.ItemData(1), 2);
    EXPECT_EQ(in.box.MaxLength(), 0);
    EXPECT_TRUE(log.empty());
}

} // namespace
