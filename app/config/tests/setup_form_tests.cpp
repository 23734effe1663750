// The setups dialog without a display: the rows it lists, New, Delete, the
// refusal of free names, saving, recalling, Reset and its help.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "zembra/config/select_scope_form.h"
#include "zembra/config/setup_form.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"
#include "zembra/testsupport/one_screen.h"

namespace zc = zembra::core;
namespace zf = zembra::forms;
using zembra::config::SetupForm;

namespace {

// Fixture for the setups dialog, over the same instrument, host, message box and ini text as the
// instrument dialog.
class SetupFormTest : public configtest::ConfigDialogTest {
protected:
    // Saves the current instrument settings under the given name and setup number (instrument 1
    // unless given), so any setting a test means to recall has to be set before this call.
    void Name(int setup, const std::string& name, int scope = 1) {
        ASSERT_TRUE(zc::SaveSetup(inst, host, scope, setup, name));
    }
    // Copies the row texts in order; row 0 is always the default setup.
    std::vector<std::string> Rows(const SetupForm& form) {
        std::vector<std::string> rows;
        for (int i = 0; i < form.SetupList.ListCount(); ++i) rows.push_back(form.SetupList.List(i));
        return rows;
    }
};

// Setups 2 and 5 are listed after the default row and mapped through RowSetup; 7 is free and
// absent. The default row is selected, so its name cannot be edited and Delete is off. New appends
// setup 1 (the lowest free) as row 3.
TEST_F(SetupFormTest, ListsTheNamedSetupsAndNewTakesTheLowestFreeNumber) {
    Name(2, "Bench");
    Name(5, "Field");
    Name(7, "Unnamed copy"); // free: never listed
    SetupForm form(inst, host);
    // true selects save mode, with its captions; false would select recall.
    form.Prepare(true);
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"Default_Setup", "Bench", "Field"}));
    EXPECT_EQ(form.RowSetup()[1], 2);
    EXPECT_EQ(form.RowSetup()[2], 5);
    EXPECT_EQ(form.SetupList.ListIndex(), 0);
    EXPECT_FALSE(form.SetupText.Enabled()); // the default setup keeps its name
    EXPECT_FALSE(form.DeleteSetupButton.Enabled());
    EXPECT_TRUE(form.NewSetupButton.Visible());
    EXPECT_EQ(form.Window().Caption(), "Save Instrument Settings");
    EXPECT_EQ(form.SaveSetupPanel.Caption(), "Save As:");
    EXPECT_EQ(form.DeleteSetupButton.Caption(), "&Delete");
    EXPECT_EQ(form.DeleteSetupButton.Tag(), "Delete a saved setup");

    form.NewSetupButton.Press();
    ASSERT_EQ(form.SetupList.ListCount(), 4);
    EXPECT_EQ(form.SetupList.List(3), "Unnamed");
    EXPECT_EQ(form.RowSetup()[3], 1);
    EXPECT_EQ(form.SetupList.ListIndex(), 3);
    EXPECT_TRUE(form.SetupText.Enabled());
    // A second New finds the free row rather than adding one.
    form.SetupList.SetListIndex(1);
    // A second New finds the free row already listed and selects it instead of adding one.
    form.NewSetupButton.Press();
    EXPECT_EQ(form.SetupList.ListCount(), 4);
    EXPECT_EQ(form.SetupList.ListIndex(), 3);
}

// Ten named setups plus the default row make 11 rows, and New is hidden and disabled because no
// number is free.
TEST_F(SetupFormTest, WithAllTenNamedNewIsNotShown) {
    for (int m = 1; m <= 10; ++m) Name(m, "Setup " + std::to_string(m));
    SetupForm form(inst, host);
    form.Prepare(true);
    EXPECT_EQ(form.SetupList.ListCount(), 11);
    EXPECT_FALSE(form.NewSetupButton.Visible());
    EXPECT_FALSE(form.NewSetupButton.Enabled());
}

TEST_F(SetupFormTest, SavingUnderAFreeNameIsRefusedAndKeepsTheChosenNumber) {
    Name(2, "Bench");
    SetupForm form(inst, host);
    form.Prepare(true);
    form.NewSetupButton.Press(); // setup 1, "Unnamed"
    const std::string before = IniText();
    // Saving a row that still reads "Unnamed" is refused with a message and a beep, the file stays
    // byte for byte, and gSetupNumber reads 1.
    form.SaveButton.Press();
    EXPECT_TRUE(form.Window().Loaded());
    EXPECT_EQ(inst.gSetupNumber, 1);
    ASSERT_EQ(box->History().size(), 1U);
    EXPECT_EQ(box->History()[0].prompt, "Please name the setup");
    EXPECT_EQ(box->History()[0].title, "Setup Not Saved!");
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(IniText(), before);

    // Typed names go into the row at once; a name starting "Unnamed" is free.
    form.SetupText.SetText("Unnamed Bench");
    // Row 2 holds setup 1, the row added by New, and takes the typed text at once; the text still
    // starts with "Unnamed", so the next Save is refused again.
    EXPECT_EQ(form.SetupList.List(2), "Unnamed Bench");
    form.SaveButton.Press();
    EXPECT_TRUE(form.Window().Loaded());
    EXPECT_EQ(box->History().size(), 2U);

    // A real name is saved to setup 1 of instrument 1 and closes the form.
    form.SetupText.SetText("Scope probe");
    form.SaveButton.Press();
    EXPECT_FALSE(form.Window().Loaded());
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 1, 1), "Scope probe");
    EXPECT_EQ(inst.gSetupNumber, 1);
}

// Save on row 0 writes the default setup of the current instrument (3 here), sets gSetupNumber to
// 0, and stores the current settings, as the reload into a fresh struct shows through offset 7.
TEST_F(SetupFormTest, SaveOnTheFirstRowWritesTheDefaultSetup) {
    inst.gScopeNumber = 3;
    inst.gSettings.Channel[1].OffsetValue = 7;
    SetupForm form(inst, host);
    form.Prepare(true);
    form.SaveButton.Press();
    EXPECT_FALSE(form.Window().Loaded());
    EXPECT_EQ(inst.gSetupNumber, 0);
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 3, 0), "Default_Setup");
    zc::ScopeSettings loaded{};
    ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 3, 0));
    EXPECT_EQ(loaded.Channel[1].OffsetValue, 7);
}

// Delete asks under a "Warning!" title with No as the default; No keeps both the row and the file
// entry.
TEST_F(SetupFormTest, DeleteAsksThenFreesTheSlotKeepingItsSection) {
    Name(2, "Bench");
    Name(5, "Field");
    SetupForm form(inst, host);
    form.Prepare(true);
    form.SetupList.SetListIndex(1);
    EXPECT_TRUE(form.DeleteSetupButton.Enabled());

    box->Answer(zf::mb::kNo);
    form.DeleteSetupButton.Press();
    EXPECT_EQ(form.SetupList.ListCount(), 3);
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 1, 2), "Bench");
    ASSERT_EQ(box->History().size(), 1U);
    EXPECT_EQ(box->History()[0].prompt,
              "Are you sure that you want to permanently delete the previously saved settings named: Bench");
    EXPECT_EQ(box->History()[0].style, zf::mb::kYesNo | zf::mb::kDefaultButton2);
    EXPECT_EQ(box->History()[0].title, "Warning!");

    box->Answer(zf::mb::kYes);
    // Yes removes the row, selects the row that moves into its place (Field, setup 5), shows its
    // name, and writes "Unnamed" while keeping the setup's section in the file.
    form.DeleteSetupButton.Press();
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"Default_Setup", "Field"}));
    EXPECT_EQ(form.RowSetup()[1], 5);
    EXPECT_EQ(form.SetupList.ListIndex(), 1);
    EXPECT_EQ(form.SetupText.Text(), "Field");
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 1, 2), "Unnamed"); // section kept, now free
    EXPECT_NE(IniText().find("[User_Defined_Setup2_of_Scope1]"), std::string::npos);

    // The last row removed: the new last row is selected. A free row goes
    // without a question.
    form.NewSetupButton.Press();
    const std::size_t asked = box->History().size();
    form.DeleteSetupButton.Press();
    EXPECT_EQ(box->History().size(), asked);
    EXPECT_EQ(form.SetupList.ListCount(), 2);
    EXPECT_EQ(form.SetupList.ListIndex(), 1);
}

TEST_F(SetupFormTest, RecallLoadsTheSetupByDoubleClickAndReopeningSelectsIt) {
    // Offset 4 is saved in Bench and then changed to 9, so reading 4 after the recall proves the
    // setup was loaded.
    inst.gSettings.Channel[2].OffsetValue = 4;
    Name(2, "Bench");
    inst.gSettings.Channel[2].OffsetValue = 9;
    {
        SetupForm form(inst, host);
        form.Prepare(false);
        EXPECT_EQ(form.Window().Caption(), "Recall Previously Saved Setup");
        EXPECT_EQ(form.SaveSetupPanel.Caption(), "Recall Setup:");
        EXPECT_EQ(form.DeleteSetupButton.Caption(), "&Reset");
        EXPECT_EQ(form.DeleteSetupButton.Tag(), "Reset to factory default settings");
        EXPECT_FALSE(form.SetupText.Enabled());
        EXPECT_FALSE(form.NewSetupButton.Visible());
        form.SetupList.SetListIndex(1);
        EXPECT_FALSE(form.SetupText.Enabled());
        EXPECT_TRUE(form.DeleteSetupButton.Enabled());
        // The call log is cleared so that any entry left after the double click comes from the
        // load.
        host.calls.clear();
        form.SetupList.DblClick();
        EXPECT_FALSE(form.Window().Loaded());
    }
    EXPECT_EQ(inst.gSetupNumber, 2);
    EXPECT_EQ(inst.gSettings.Channel[2].OffsetValue, 4);
    EXPECT_FALSE(host.calls.empty()); // the load went through the main window

    // A form reopened in save mode selects the row of gSetupNumber (setup 2, row 1); in that mode
    // a double click loads nothing and leaves the form open.
    SetupForm again(inst, host);
    again.Prepare(true);
    EXPECT_EQ(again.SetupList.ListIndex(), 1);
    // In save mode a double click does nothing.
    again.SetupList.DblClick();
    EXPECT_TRUE(again.Window().Loaded());
}

// In recall mode the Delete button acts as Reset: it applies the factory settings, asks the host
// to refresh the panel and then redraw the channels, asks no question and writes nothing to the
// file.
TEST_F(SetupFormTest, ResetAppliesTheFactorySettingsAndLeavesTheFileByteForByte) {
    Name(2, "Bench");
    inst.gSettings.Channel[1].OffsetValue = 11;
    const std::string before = IniText();
    SetupForm form(inst, host);
    form.Prepare(false);
    host.calls.clear();
    form.DeleteSetupButton.Press();
    EXPECT_FALSE(form.Window().Loaded());
    EXPECT_EQ(inst.gSettings.Channel[1].OffsetValue, zc::FactorySettings().Channel[1].OffsetValue);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"RefreshPanelControls", "RedrawChannels"}));
    EXPECT_EQ(IniText(), before);
    EXPECT_TRUE(box->History().empty());
}

// The mode belongs to each instance: a form not yet prepared reports recall, and preparing another
// form in recall mode does not change one already saving.
TEST_F(SetupFormTest, EachFormKeepsItsOwnMode) {
    Name(2, "Bench");
    SetupForm saving(inst, host);
    EXPECT_FALSE(saving.SaveMode()) << "a form not yet prepared recalls";
    saving.Prepare(true);
    SetupForm recalling(inst, host);
    recalling.Prepare(false);
    EXPECT_TRUE(saving.SaveMode()) << "another form's recall leaves this one saving";
    EXPECT_FALSE(recalling.SaveMode());
    EXPECT_EQ(recalling.Window().Caption(), "Recall Previously Saved Setup");
    // The saving form still acts as one: a double click on a row loads nothing.
    inst.gSetupNumber = 0;
    saving.SetupList.SetListIndex(1);
    saving.SetupList.DblClick();
    EXPECT_TRUE(saving.Window().Loaded());
    EXPECT_EQ(inst.gSetupNumber, 0);
    EXPECT_TRUE(saving.SetupText.Enabled()) << "a named row's name can be edited while saving";
}

// Both modes share one stored position: each opens at it and stores the moved one on Cancel, which
// is why it is reset before the next pass. Help gives context 76 in save mode and 77 in recall, in
// loop order.
TEST_F(SetupFormTest, HelpAndPositionFollowTheMode) {
    inst.FormPositions[zc::kFormSetup] = {1500, 900};
    for (bool save : {true, false}) {
        SetupForm form(inst, host);
        form.Prepare(save);
        EXPECT_EQ(form.Window().Left(), 1500);
        EXPECT_EQ(form.Window().Top(), 900);
        form.HelpButton.Press();
        form.Window().MoveForm(3000, 600);
        form.CancelButton.Press();
        EXPECT_FALSE(form.Window().Loaded());
        EXPECT_EQ(inst.FormPositions[zc::kFormSetup], (zc::FormPosition{3000, 600}));
        inst.FormPositions[zc::kFormSetup] = {1500, 900};
    }
    EXPECT_EQ(helpService->History(), (std::vector<std::string>{"Zembra.hlp 76", "Zembra.hlp 77"}));
}

// A place kept off every screen (the dialog crept down a 1200-pixel screen,
// or the file came from a larger desktop) opens the setups and instrument
// dialogs on the nearest screen, inside it; a place partly on a screen stays.
TEST_F(SetupFormTest, AKeptPlaceOffTheScreenOpensTheDialogOnIt) {
    // Screen size in the same units as the form positions, fifteen to the pixel, so 1920 by 1200
    // pixels gives 28800 by 18000.
    constexpr int kRight = 1920 * 15, kBottom = 1200 * 15;
    const zembra::testsupport::OneScreen screen(kRight, kBottom);
    struct Place {
        zc::FormPosition kept;
        bool keptAsItIs;
    };
    // A top of 1218 × 15 = 18270 lies below the 18000 bottom; the last two places have their top
    // left corner on the screen or the window partly on it, and are kept as stored.
    const Place places[] = {
        {{9765, 1218 * 15}, false},            // below the screen
        {{-32768, -32768}, false},             // above and left of it
        {{32767, 300}, false},                 // right of it
        {{kRight - 600, kBottom - 450}, true}, // its top left corner on the screen
        {{-1500, 900}, true},                  // partly off to the left
    };
    // An off-screen place is clamped to 0 through the screen size minus the window size on each
    // axis; e.g. {32767, 300} opens at kRight minus the width, with its top left at 300 because
    // 300 is already in range.
    auto check = [&](zf::Form& window, const Place& p) {
        const int expectLeft = p.keptAsItIs ? p.kept.Left : std::clamp<int>(p.kept.Left, 0, kRight - window.Width());
        const int expectTop = p.keptAsItIs ? p.kept.Top : std::clamp<int>(p.kept.Top, 0, kBottom - window.Height());
        EXPECT_EQ(window.Left(), expectLeft);
        EXPECT_EQ(window.Top(), expectTop);
    };
    for (const Place& p : places) {
        SCOPED_TRACE(std::to_string(p.kept.Left) + "," + std::to_string(p.kept.Top));
        for (bool save : {true, false}) {
            inst.FormPositions[zc::kFormSetup] = p.kept;
            SetupForm form(inst, host);
            form.Prepare(save);
            check(form.Window(), p);
            form.CancelButton.Press();
        }
        // The instrument dialog has its own position key and must follow the same rule.
        inst.FormPositions[zc::kFormSelectScope] = p.kept;
        zembra::config::SelectScopeForm names(inst, host);
        names.Window().Load();
        check(names.Window(), p);
        names.Window().Unload();
    }
}

// Pointing the ini file at a folder makes the write fail; the form stays open, reports SaveFailed
// and shows "Setup Not Saved!".
TEST_F(SetupFormTest, ASaveTheFileRefusesKeepsTheDialogOpenAndSaysSo) {
    Name(2, "Bench");
    SetupForm form(inst, host);
    form.Prepare(true);
    form.SetupList.SetListIndex(1);
    inst.IniFile.SetName(home.zembraConfig().string()); // a folder: nothing can be written
    form.SaveButton.Press();
    EXPECT_TRUE(form.Window().Loaded());
    EXPECT_TRUE(form.SaveFailed());
    ASSERT_EQ(box->History().size(), 1U);
    EXPECT_EQ(box->History()[0].title, "Setup Not Saved!");
}

} // namespace
