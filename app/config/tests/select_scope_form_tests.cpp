// The instrument-name dialog without a display: the rows, New, Delete (which
// writes at once), the refusal of free names, the 14-character names, OK and
// Help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "zembra/config/select_scope_form.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"

namespace zc = zembra::core;
namespace zf = zembra::forms;
using zembra::config::SelectScopeForm;

namespace {

// Fixture over ConfigDialogTest, which supplies the instrument state, host, scripted message box,
// beep count, help service and ini text; each test names instruments in the file first and only
// then builds and loads its own form, because the form reads the names when it loads.
class SelectScopeTest : public configtest::ConfigDialogTest {
protected:
    // Writes straight to the ini file, bypassing the form; ASSERT_TRUE inside a void helper
    // returns only from the helper, so a failed write is reported but the calling test keeps
    // running.
    void NameScope(int n, const std::string& name) { ASSERT_TRUE(zc::WriteScopeName(inst.IniFile, n, name)); }
    // Copies the visible row texts in row order so a test can compare the whole list in one
    // expectation.
    std::vector<std::string> Rows(const SelectScopeForm& form) {
        std::vector<std::string> rows;
        for (int i = 0; i < form.ScopeList.ListCount(); ++i) rows.push_back(form.ScopeList.List(i));
        return rows;
    }
    // Types a text into a box key by key, as the user does.
    static void Type(zf::TextBox& box, const std::string& text) { box.TypeText(text); }
};

// Instruments 1 and 3 are named, so only they are listed, in number order; New then takes 2, the
// lowest free number, but appends its row at the end (row 2) rather than between them.
TEST_F(SelectScopeTest, ListsTheNamedInstrumentsAndNewMapsTheLowestFree) {
    NameScope(1, "Lab");
    NameScope(3, "Bench");
    // With instrument 3 current, the selected row is 1, because row 0 is Lab (instrument 1) and
    // row 1 is Bench.
    inst.gScopeNumber = 3;
    inst.gHwConfig.InstrumentName = "Bench";
    SelectScopeForm form(inst, host);
    form.Window().Load();
    EXPECT_EQ(form.Window().Caption(), "Config Instrument Name");
    EXPECT_EQ(form.frScopeSelect.Caption(), "Current Instrument: Bench");
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"Lab", "Bench"}));
    EXPECT_EQ(form.ScopeList.ListIndex(), 1);
    EXPECT_EQ(form.ScopeName.Text(), "Bench");
    EXPECT_TRUE(form.DeleteScopeButton.Enabled());

    form.NewScopeButton.Press();
    ASSERT_EQ(form.ScopeList.ListCount(), 3);
    EXPECT_EQ(form.ScopeList.List(2), "Unnamed");
    EXPECT_EQ(form.RowInstrument()[2], 2);
    EXPECT_EQ(form.ScopeList.ListIndex(), 2);

    // The typed name goes into the row and the instrument's name at once.
    form.ScopeName.SetText("");
    // The box is cleared first because typing adds to the existing text key by key.
    Type(form.ScopeName, "Rig");
    EXPECT_EQ(form.ScopeList.List(2), "Rig");
    EXPECT_EQ(form.InstrumentName(2), "Rig");
    // OK closes the form and makes the selected row's instrument current, here 2, with its typed
    // name.
    form.ScopeOk.Press();
    EXPECT_FALSE(form.Window().Loaded());
    EXPECT_EQ(inst.gScopeNumber, 2);
    EXPECT_EQ(inst.gHwConfig.InstrumentName, "Rig");
    // Indexed by instrument number minus one; the slots never named still read back as "Unnamed"
    // after OK.
    const std::vector<std::string> expected{"Lab",     "Rig",     "Bench",   "Unnamed",
                                            "Unnamed", "Unnamed", "Unnamed", "Unnamed"};
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(zc::ReadScopeName(inst.IniFile, n), expected[n - 1u]) << n;
    // OK writes every key, the free ones too.
    EXPECT_NE(IniText().find("Name_of_Scope8=Unnamed"), std::string::npos);
}

// "Unnamed Bench" starts with "Unnamed", so instrument 2 counts as free and gets no row.
TEST_F(SelectScopeTest, AFreeNameIsRefusedByOkAndNotListedAgain) {
    NameScope(1, "Lab");
    NameScope(2, "Unnamed Bench");
    SelectScopeForm form(inst, host);
    form.Window().Load();
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"Lab"}));
    EXPECT_FALSE(form.DeleteScopeButton.Enabled()); // the last instrument stays
    // Typing a free name into the only row and pressing OK must be refused: one message, one beep,
    // the form stays open, and the file is unchanged, compared against the snapshot taken before.
    form.ScopeName.SetText("Unnamed Bench");
    const std::string before = IniText();
    form.ScopeOk.Press();
    EXPECT_TRUE(form.Window().Loaded());
    ASSERT_EQ(box->History().size(), 1U);
    EXPECT_EQ(box->History()[0].prompt, "Please name the instrument");
    EXPECT_EQ(box->History()[0].title, "Instrument Name Not Saved!");
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(IniText(), before);
}

TEST_F(SelectScopeTest, TheNameBoxTakesAtMostFourteenCharacters) {
    NameScope(1, "Lab");
    SelectScopeForm form(inst, host);
    form.Window().Load();
    form.ScopeName.SetText("");
    Type(form.ScopeName, "ABCDEFGHIJKLMNO"); // 15 characters typed
    EXPECT_EQ(form.ScopeName.Text(), "ABCDEFGHIJKLMN");
    // The 14-character text is what OK writes to instrument 1.
    form.ScopeOk.Press();
    EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 1), "ABCDEFGHIJKLMN");
}

TEST_F(SelectScopeTest, DeletingTheCurrentInstrumentWritesAtOnceAndSurvivesCancel) {
    NameScope(1, "Lab");
    NameScope(3, "Bench");
    NameScope(5, "Field");
    // Instrument 3 gets a named setup and a default setup, and instrument 1 gets a named setup, so
    // the test can show that Delete clears only the deleted instrument's named setups.
    ASSERT_TRUE(zc::SaveSetup(inst, host, 3, 4, "Bench setup"));
    ASSERT_TRUE(zc::SaveSetup(inst, host, 3, 0, "Default"));
    ASSERT_TRUE(zc::SaveSetup(inst, host, 1, 4, "Lab setup"));
    inst.gScopeNumber = 3;
    inst.gHwConfig.InstrumentName = "Bench";
    SelectScopeForm form(inst, host);
    form.Window().Load();
    ASSERT_EQ(form.ScopeList.ListIndex(), 1);

    // The first press is answered No and must remove nothing; the question uses Yes/No with the
    // second button as the default.
    box->Answer(zf::mb::kNo);
    form.DeleteScopeButton.Press();
    EXPECT_EQ(form.ScopeList.ListCount(), 3);
    ASSERT_EQ(box->History().size(), 1U);
    EXPECT_EQ(box->History()[0].prompt,
              "The previously installed instrument named: Bench and previously saved settings for this scope are "
              "about to be permanently removed.  Do you want to proceed?");
    EXPECT_EQ(box->History()[0].style, zf::mb::kYesNo | zf::mb::kDefaultButton2);

    // Answered Yes: the Bench row goes, index 1 now holds Field (instrument 5), which becomes the
    // current instrument, and both the window caption and the frame caption change to its name.
    box->Answer(zf::mb::kYes);
    form.DeleteScopeButton.Press();
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"Lab", "Field"}));
    EXPECT_EQ(form.ScopeList.ListIndex(), 1);
    EXPECT_EQ(inst.gScopeNumber, 5);
    EXPECT_EQ(inst.gHwConfig.InstrumentName, "Field");
    EXPECT_EQ(form.Window().Caption(), "Current Instrument: Field");
    EXPECT_EQ(form.frScopeSelect.Caption(), "Current Instrument: Field");
    // Cancel cannot undo the delete, because the names were written when Yes was answered.
    form.ScopeCancel.Press();
    EXPECT_FALSE(form.Window().Loaded());

    EXPECT_EQ(inst.gScopeNumber, 5);
    EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 3), "Unnamed");
    // Every named setup of instrument 3 now reads as free; the next two lines check that its
    // default setup and instrument 1's entries are untouched.
    for (int m = 1; m <= 10; ++m) EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 3, m), "Unnamed") << m;
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 3, 0), "Default_Setup"); // the default setup stays
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 1, 4), "Lab setup");
    EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 1), "Lab");
}

// A row added by New and still "Unnamed" is deleted without a question; being the last row, its
// removal moves the selection up to the new last row.
TEST_F(SelectScopeTest, DeletingAFreeRowAsksNothingAndTheLastRowMovesUp) {
    NameScope(1, "Lab");
    NameScope(2, "Bench");
    SelectScopeForm form(inst, host);
    form.Window().Load();
    form.NewScopeButton.Press(); // instrument 3, "Unnamed"
    ASSERT_EQ(form.ScopeList.ListIndex(), 2);
    form.DeleteScopeButton.Press();
    EXPECT_TRUE(box->History().empty());
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"Lab", "Bench"}));
    EXPECT_EQ(form.ScopeList.ListIndex(), 1);
    EXPECT_EQ(inst.gScopeNumber, 1); // not the current instrument
}

// With no name in the file, loading gives the current instrument name to instrument 1 and makes 1
// current, replacing 4.
TEST_F(SelectScopeTest, WithEveryNameFreeTheCurrentNameBecomesInstrumentOne) {
    inst.gScopeNumber = 4;
    inst.gHwConfig.InstrumentName = "Demo scope";
    SelectScopeForm form(inst, host);
    form.Window().Load();
    EXPECT_EQ(inst.gScopeNumber, 1);
    EXPECT_EQ(Rows(form), (std::vector<std::string>{"Demo scope"}));
    EXPECT_EQ(form.RowInstrument()[0], 1);
    EXPECT_EQ(form.ScopeList.ListIndex(), 0);
    EXPECT_FALSE(form.DeleteScopeButton.Enabled());
    // A double click is handled as OK, so the name is written and the form closes.
    form.ScopeList.DblClick(); // acts as OK
    EXPECT_FALSE(form.Window().Loaded());
    EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 1), "Demo scope");
}

// With all eight instruments named, New finds no free number and adds no row.
TEST_F(SelectScopeTest, EightNamedNewAddsNothing) {
    for (int n = 1; n <= 8; ++n) NameScope(n, "Scope " + std::to_string(n));
    SelectScopeForm form(inst, host);
    form.Window().Load();
    form.NewScopeButton.Press();
    EXPECT_EQ(form.ScopeList.ListCount(), 8);
}

// The stored position is applied on load; Cancel drops the typed name but still stores the moved
// position, and Help asks for context 51.
TEST_F(SelectScopeTest, CancelDropsEditsAndHelpAsksForItsContext) {
    NameScope(1, "Lab");
    inst.FormPositions[zc::kFormSelectScope] = {1200, 450};
    SelectScopeForm form(inst, host);
    form.Window().Load();
    EXPECT_EQ(form.Window().Left(), 1200);
    EXPECT_EQ(form.Window().Top(), 450);
    form.ScopeName.SetText("Changed");
    form.ScopeHelp.Press();
    form.Window().MoveForm(2400, 300);
    form.ScopeCancel.Press();
    EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 1), "Lab");
    EXPECT_EQ(helpService->History(), (std::vector<std::string>{"Zembra.hlp 51"}));
    EXPECT_EQ(inst.FormPositions[zc::kFormSelectScope], (zc::FormPosition{2400, 300}));
}

} // namespace
