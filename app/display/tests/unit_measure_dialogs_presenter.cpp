// The two measurement dialogs as presenters, without widgets: typing, Space,
// focus changes and spin steps on their controls, with the real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "zembra/display/meas_options_dialog.h"
#include "zembra/display/meas_parameters_dialog.h"
#include "measure_fixture.h"
#include "zembra/testsupport/one_screen.h"
#include "zembra/forms/services.h"

namespace measuretest {
namespace {

namespace zf = zembra::forms;
using zm::ReadoutField;

class DialogTest : public MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        // The test keeps a raw pointer to the scripted help object and then hands ownership to
        // Services; the pointer stays usable until TearDown replaces the help with nullptr.
        auto help = std::make_unique<zf::ScriptedHelp>();
        m_help = help.get();
        zf::Services::SetHelp(std::move(help));
        // A square wave is stored on channel 1 so that the readouts have data. The link calls and
        // caption writes it causes are then cleared, so each test counts only its own.
        Store(1, SquareWave());
        links.calls.clear();
        view.writes.clear();
    }
    void TearDown() override {
        // Services and Application are global, so the help object and the help file are reset here
        // to keep them from reaching the next test.
        zf::Services::SetHelp(nullptr);
        zf::Application::Instance().SetHelpFile("");
        MeasureTest::TearDown();
    }
    // The user moves into the box (focus), types the text over the selection.
    static void TypeInto(zf::Form& form, zf::TextBox& box, const std::string& text) {
        // Focus is set first, as the user's move into the box would be. Then the whole text is
        // selected explicitly, so that TypeText replaces it whatever focus entry did to the
        // selection.
        form.SetActiveControl(&box);
        box.SetSelStart(0);
        box.SetSelLength(static_cast<int>(box.Text().size()));
        box.TypeText(text);
    }
    // A space key with code 32 and character 32. The tests send it after typing and expect the
    // typed value to be stored or refused by then.
    static void Space(zf::TextBox& box) { box.Type(32, 0, 32); }
    static void Spin(zf::SpinButton& spin, int direction) {
        // One press and release in the given direction, where +1 steps up and −1 steps down.
        spin.BeginPress(direction);
        spin.EndPress();
    }
    zf::ScriptedHelp* m_help = nullptr;
};

// A place kept off every screen (crept below it, or from a larger desktop)
// opens either dialog on the nearest screen, inside it; a place on the
// screen stays.
TEST_F(DialogTest, AKeptPlaceOffTheScreenOpensTheDialogOnIt) {
    // The screen measures kRight by kBottom units from 0,0.
    constexpr int kRight = 1920 * 15, kBottom = 1200 * 15;
    const zembra::testsupport::OneScreen screen(kRight, kBottom);
    struct Place {
        zc::FormPosition kept;
        bool keptAsItIs;
    };
    // The first place is below the bottom, because 1218 × 15 is more than 1200 × 15. The second is
    // far off to the right and above. Only the third lies on the screen.
    const Place places[] = {{{9765, 1218 * 15}, false}, {{32767, -32768}, false}, {{1200, 900}, true}};
    for (const Place& p : places) {
        SCOPED_TRACE(std::to_string(p.kept.Left) + "," + std::to_string(p.kept.Top));
        instrument.FormPositions[zc::kFormMeasParameter] = p.kept;
        instrument.FormPositions[zc::kFormMeasOption] = p.kept;
        zm::MeasParametersDialog parameters(*measurements);
        zm::MeasOptionsDialog options(*measurements);
        for (zf::Form* dialog : std::initializer_list<zf::Form*>{&parameters, &options}) {
            SCOPED_TRACE(dialog->Name());
            dialog->Show(false);
            const int expectLeft =
                p.keptAsItIs ? p.kept.Left : std::clamp<int>(p.kept.Left, 0, kRight - dialog->Width());
            const int expectTop =
                p.keptAsItIs ? p.kept.Top : std::clamp<int>(p.kept.Top, 0, kBottom - dialog->Height());
            EXPECT_EQ(dialog->Left(), expectLeft);
            EXPECT_EQ(dialog->Top(), expectTop);
            // The dialog is unloaded so the next place opens it afresh and not as the dialog
            // already shown.
            dialog->Unload();
        }
    }
}

// --- Parameters -------------------------------------------------------------

class ParametersTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog = std::make_unique<zm::MeasParametersDialog>(*measurements);
        dialog->Show(false);
    }
    void TearDown() override {
        // The dialog is released before the base teardown clears the help service and detaches the
        // store listener and links.
        dialog.reset();
        DialogTest::TearDown();
    }
    MeasureParameters& P() { return setup.Parameters; }
    std::unique_ptr<zm::MeasParametersDialog> dialog;
};

TEST_F(ParametersTest, PercentThresholdsKeepTheirLimits) {
    zf::TextBox& upper = dialog->MeasThreshold(0);
    EXPECT_EQ(upper.Text(), " 90%");
    EXPECT_EQ(dialog->MeasThreshold(2).Text(), " 10%");
    struct Case {
        int box;
        const char* typed;
        float stored;
        const char* shown;
    };
    // The cases run in order, and each one starts from the state the one before left. For example,
    // 124.5 is refused for the middle box because the upper threshold has just become 124.5. Upper
    // entries of 130 and 50 are refused too. A refused entry shows the stored value again.
    const Case cases[] = {
        {0, "130", 90.0f, " 90%"},    {0, "50", 90.0f, " 90%"},   {0, "abc", 90.0f, " 90%"},
        {0, "%", 90.0f, " 90%"},      {0, "124.5", 124.5f, " 124.5%"}, {1, "abc", 50.0f, " 50%"},
        {1, "124.5", 50.0f, " 50%"},  {1, "60", 60.0f, " 60%"},   {2, "-25", 10.0f, " 10%"},
        {2, "-24", -24.0f, "-24%"},   {2, "V", -24.0f, "-24%"},
    };
    for (const Case& c : cases) {
        zf::TextBox& box = dialog->MeasThreshold(c.box);
        TypeInto(*dialog, box, c.typed);
        Space(box);
        const float stored = c.box == 0 ? P().UpperThreshold : (c.box == 1 ? P().MidThreshold : P().LowerThreshold);
        EXPECT_FLOAT_EQ(stored, c.stored) << c.typed;
        EXPECT_EQ(box.Text(), c.shown) << c.typed;
    }
}

TEST_F(ParametersTest, VoltThresholdsAndTheUnitReset) {
    // Choosing volts sets the unit and resets the thresholds to 1.0, 0 and −1.0 V.
    dialog->MeasEdgeDefBttn(1).UserClick();
    EXPECT_EQ(P().ThresholdUnit, 1);
    EXPECT_FLOAT_EQ(P().UpperThreshold, 1.0f);
    EXPECT_EQ(dialog->MeasThreshold(1).Text(), "0 V");
    EXPECT_EQ(dialog->MeasThreshold(2).Text(), "-1.0 V");
    zf::TextBox& mid = dialog->MeasThreshold(1);
    // The suffix m is read as milli, so 500m is stored as 0.5 V and shown as 500.0 mV.
    TypeInto(*dialog, mid, "500m");
    Space(mid);
    EXPECT_FLOAT_EQ(P().MidThreshold, 0.5f);
    EXPECT_EQ(mid.Text(), "500.0 mV");
    for (const char* bad : {"abc", "V", "mV"}) {
        TypeInto(*dialog, mid, bad);
        Space(mid);
        EXPECT_FLOAT_EQ(P().MidThreshold, 0.5f) << bad;
    }
    // Volts again resets nothing; Percent then resets to 90/50/10.
    dialog->MeasEdgeDefBttn(1).UserClick();
    EXPECT_FLOAT_EQ(P().MidThreshold, 0.5f);
    dialog->MeasEdgeDefBttn(0).UserClick();
    EXPECT_EQ(P().ThresholdUnit, 0);
    EXPECT_FLOAT_EQ(P().MidThreshold, 50.0f);
    EXPECT_TRUE(dialog->MeasEdgeDefBttn(0).Value());
    EXPECT_FALSE(dialog->MeasEdgeDefBttn(1).Value());
}

TEST_F(ParametersTest, LeavingAnEditedBoxCommitsItAndAnUneditedOneDoesNot) {
    zf::TextBox& upper = dialog->MeasThreshold(0);
    TypeInto(*dialog, upper, "95");
    dialog->SetActiveControl(&dialog->MeasThreshold(1));
    EXPECT_FLOAT_EQ(P().UpperThreshold, 95.0f);
    EXPECT_EQ(upper.Text(), " 95%");
    // Entry selects the whole text; leaving without an edit stores nothing,
    // even when the shown text is not the stored value.
    P().MidThreshold = 50.25f;
    // Writing P() directly bypasses the dialog, so RefreshControls is needed to show the new
    // stored value in the boxes.
    dialog->RefreshControls();
    zf::TextBox& mid = dialog->MeasThreshold(1);
    dialog->SetActiveControl(&dialog->MeasThreshold(2));
    dialog->SetActiveControl(&mid);
    EXPECT_EQ(mid.SelStart(), 0);
    EXPECT_EQ(mid.SelLength(), static_cast<int>(mid.Text().size()));
    dialog->SetActiveControl(&upper);
    EXPECT_FLOAT_EQ(P().MidThreshold, 50.25f);
}

TEST_F(ParametersTest, SpinsStepWithinTheLimitsAndCommitOnlyAnEditedBox) {
    dialog->MeasEdgeDefBttn(1).UserClick();
    zf::TextBox& lower = dialog->MeasThreshold(2);
    // The box shows a rounded text; a refused step must not store it.
    for (float start : {-9.95f, -9.94f}) {
        P().LowerThreshold = start;
        dialog->RefreshControls();
        dialog->SetActiveControl(&lower);
        Spin(dialog->MeasThreshSpin(2), -1);
        EXPECT_FLOAT_EQ(P().LowerThreshold, start) << "a refused step changes nothing";
        dialog->SetActiveControl(&dialog->MeasThreshold(0));
        EXPECT_FLOAT_EQ(P().LowerThreshold, start) << "leaving an unedited box stores nothing";
    }
    EXPECT_EQ(lower.Text(), "-9.9 V");
    P().LowerThreshold = -9.8f;
    dialog->RefreshControls();
    // From −9.8 V a down step of 0.1 V gives −9.9, which is within the limit.
    Spin(dialog->MeasThreshSpin(2), -1);
    EXPECT_NEAR(P().LowerThreshold, -9.9f, 1e-5f);
    EXPECT_EQ(lower.Text(), "-9.9 V");
    // An edited box is committed first, then stepped.
    TypeInto(*dialog, lower, "-5");
    // −5 is committed first and then stepped up by 0.1 V, giving −4.9.
    Spin(dialog->MeasThreshSpin(2), 1);
    EXPECT_NEAR(P().LowerThreshold, -4.9f, 1e-5f);

    dialog->MeasEdgeDefBttn(0).UserClick();
    P().UpperThreshold = 50.5f;
    dialog->RefreshControls();
    // In percent, stepping 50.5 down by one would give 49.5, which is below the middle threshold
    // of 50; the step is refused.
    Spin(dialog->MeasThreshSpin(0), -1);
    EXPECT_FLOAT_EQ(P().UpperThreshold, 50.5f);
    // No refresh is done here, so the up step starts from the stored 124.5 and is refused. The
    // down step that follows gives 123.5, which shows that spins work from the stored value.
    P().UpperThreshold = 124.5f;
    Spin(dialog->MeasThreshSpin(0), 1);
    EXPECT_FLOAT_EQ(P().UpperThreshold, 124.5f);
    Spin(dialog->MeasThreshSpin(0), -1);
    EXPECT_FLOAT_EQ(P().UpperThreshold, 123.5f);
}

TEST_F(ParametersTest, EdgeNumbers) {
    zf::TextBox& from = dialog->MeasEdgeNum(0);
    EXPECT_EQ(from.Text(), "#1");
    struct Case {
        const char* typed;
        int stored;
    };
    // The cases run in order. #0, #100 and abc are refused and leave 1. 7.6 is rounded to 8. A
    // bare # keeps 8. 12 is accepted without the #.
    const Case cases[] = {{"#0", 1}, {"#100", 1}, {"abc", 1}, {"#7", 7}, {"7.6", 8}, {"#", 8}, {"12", 12}};
    for (const Case& c : cases) {
        TypeInto(*dialog, from, c.typed);
        Space(from);
        EXPECT_EQ(P().DelayFromNumber, c.stored) << c.typed;
        EXPECT_EQ(from.Text(), "#" + std::to_string(c.stored));
    }
    P().DelayToNumber = 99;
    dialog->RefreshControls();
    // A stored 99 is not stepped up and a stored 1 is not stepped down, so spins stay within 1 to
    // 99.
    Spin(dialog->MeasDelaySpin(1), 1);
    EXPECT_EQ(P().DelayToNumber, 99);
    Spin(dialog->MeasDelaySpin(1), -1);
    EXPECT_EQ(P().DelayToNumber, 98);
    P().DelayToNumber = 1;
    Spin(dialog->MeasDelaySpin(1), -1);
    EXPECT_EQ(P().DelayToNumber, 1);
    // Leaving an edited box commits it.
    TypeInto(*dialog, dialog->MeasEdgeNum(1), "#5");
    dialog->SetActiveControl(&from);
    EXPECT_EQ(P().DelayToNumber, 5);
}

TEST_F(ParametersTest, ListsRibbonsAndCursors) {
    dialog->MeasWidthPbttn(0).UserClick();
    EXPECT_EQ(P().WidthPlus, 0);
    // The width buttons are exclusive: selecting button 2 clears button 1.
    dialog->MeasWidthNbttn(2).UserClick();
    EXPECT_EQ(P().WidthMinus, 2);
    EXPECT_FALSE(dialog->MeasWidthNbttn(1).Value());
    // The slope ribbons name the edge in force.
    EXPECT_EQ(dialog->MeasDelayToSlope().Caption(), "Rising");
    dialog->MeasDelayToSlope().UserClick();
    EXPECT_EQ(P().DelayToSlope, 1);
    EXPECT_EQ(dialog->MeasDelayToSlope().Caption(), "Falling");
    EXPECT_EQ(dialog->MeasDelayFromSlope().Caption(), "Rising");
    dialog->MeasDelayToSlope().UserClick();
    EXPECT_EQ(P().DelayToSlope, 0);
    EXPECT_EQ(dialog->MeasDelayToSlope().Caption(), "Rising");
    dialog->MeasDelayF(1).UserSelect(2);
    EXPECT_EQ(P().DelayToThreshold, 2);
    dialog->MeasV1Combo(0).UserSelect(0); // Vmax
    EXPECT_EQ(setup.V1V2Quantity[0], zm::kQuantityVmax);
    dialog->MeasV1ChnCombo(1).UserSelect(3);
    EXPECT_EQ(setup.V1V2Channel[1], 3);
    dialog->MeasDelayFchn(0).UserSelect(2);
    EXPECT_EQ(P().DelayFromChannel, 2);
    // The V1 channel list at index 3 attaches cursor 4 to trace 4. The delay-from channel at index
    // 2 attaches cursor 1 to trace 3. Choosing Vmax attaches nothing.
    EXPECT_EQ(display.attached, (std::vector<std::pair<int, int>>{{4, 4}, {1, 3}}));
}

TEST_F(ParametersTest, CancelPutsBackTheParametersAndTheCursors) {
    const MeasureParameters saved = P();
    dialog->MeasDelayFchn(0).UserSelect(2);
    TypeInto(*dialog, dialog->MeasThreshold(0), "99");
    Space(dialog->MeasThreshold(0));
    dialog->MeasV1ChnCombo(0).UserSelect(1);
    display.attached.clear();
    links.calls.clear();
    dialog->CancelButton().Press();
    EXPECT_FALSE(dialog->Loaded());
    // The parameters are compared byte for byte with the copy taken before the edits.
    EXPECT_EQ(std::memcmp(&saved, &P(), sizeof saved), 0);
    EXPECT_EQ(setup.V1V2Channel[0], 0);
    // Cancel attaches all four cursors back to trace 1, in cursor order.
    EXPECT_EQ(display.attached, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    EXPECT_TRUE(links.calls.empty()) << "nothing remeasured";
}

TEST_F(ParametersTest, OkRemeasuresEverySlotAndKeepsThePlace) {
    dialog->Move(1200, 900);
    const std::int16_t count = Item(0).Count;
    dialog->OkButton().Press();
    EXPECT_FALSE(dialog->Loaded());
    // OK remeasures, which updates the Statistics topic 15 times and adds one to the count of item
    // 0.
    EXPECT_EQ(links.Count("Statistics"), 15);
    EXPECT_EQ(Item(0).Count, count + 1);
    EXPECT_EQ(instrument.FormPositions[zc::kFormMeasParameter], (zc::FormPosition{1200, 900}));
    // Loaded again it goes back there.
    dialog->Show(false);
    EXPECT_EQ(dialog->Left(), 1200);
    EXPECT_EQ(dialog->Top(), 900);
}

TEST_F(ParametersTest, EnterAndEscReachOkAndCancel) {
    zf::TextBox& upper = dialog->MeasThreshold(0);
    dialog->SetActiveControl(&upper);
    // Escape (27) closes the dialog the way Cancel does.
    upper.Type(27, 0, 27);
    EXPECT_FALSE(dialog->Loaded());
    dialog->Show(false);
    links.calls.clear();
    dialog->SetActiveControl(&dialog->MeasEdgeNum(0));
    // Enter (13) closes the dialog the way Ok does, with the same 15 Statistics updates.
    dialog->MeasEdgeNum(0).Type(13, 0, 13);
    EXPECT_FALSE(dialog->Loaded());
    EXPECT_EQ(links.Count("Statistics"), 15);
}

TEST_F(ParametersTest, ValuesWithoutAnEntryShowNoSelectionAndStay) {
    dialog->Unload();
    // None of these values is offered by the lists or buttons; they are written while the dialog
    // is unloaded so that Show loads them.
    P().DelayFromChannel = 9;
    P().DelayToThreshold = 7;
    setup.V1V2Channel[1] = -2;
    setup.V1V2Quantity[0] = 2; // Vpp: not offered for a level
    P().WidthPlus = 5;
    dialog->Show(false);
    EXPECT_EQ(dialog->MeasDelayFchn(0).ListIndex(), -1);
    EXPECT_EQ(dialog->MeasDelayF(1).ListIndex(), -1);
    EXPECT_EQ(dialog->MeasV1ChnCombo(1).ListIndex(), -1);
    EXPECT_EQ(dialog->MeasV1Combo(0).ListIndex(), -1);
    for (int l = 0; l < 3; ++l) EXPECT_FALSE(dialog->MeasWidthPbttn(l).Value());
    // Other changes and refreshes leave them stored.
    dialog->MeasDelayToSlope().UserClick();
    EXPECT_EQ(P().DelayFromChannel, 9);
    EXPECT_EQ(P().DelayToThreshold, 7);
    EXPECT_EQ(setup.V1V2Channel[1], -2);
    EXPECT_EQ(setup.V1V2Quantity[0], 2);
    // Until the user chooses.
    dialog->MeasDelayFchn(0).UserSelect(1);
    EXPECT_EQ(P().DelayFromChannel, 1);
}

TEST_F(ParametersTest, DefaultAndHelp) {
    dialog->MeasEdgeDefBttn(1).UserClick();
    dialog->MeasV1ChnCombo(0).UserSelect(2);
    display.attached.clear();
    dialog->DefaultButton().Press();
    const zc::MeasurementSetup factory = zc::FactoryMeasurements();
    // Default restores the factory parameters and reattaches all four cursors, while the dialog
    // stays open.
    EXPECT_EQ(std::memcmp(&factory.Parameters, &P(), sizeof factory.Parameters), 0);
    EXPECT_EQ(dialog->MeasThreshold(0).Text(), " 90%");
    EXPECT_EQ(display.attached.size(), 4u);
    EXPECT_TRUE(dialog->Loaded());
    zf::Application::Instance().SetHelpFile("/nowhere/Zembra.hlp");
    dialog->HelpButton().Press();
    ASSERT_EQ(m_help->History().size(), 1u);
    // The help request is the help file followed by this dialog's topic number.
    EXPECT_EQ(m_help->History()[0], "/nowhere/Zembra.hlp 88");
}

// --- Options ----------------------------------------------------------------

class OptionsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Default readouts are set first so that readout 2 starts as Vtop on C1. The writes this
        // makes are cleared.
        measurements->SetDefaultReadouts();
        view.writes.clear();
        dialog = std::make_unique<zm::MeasOptionsDialog>(*measurements);
        dialog->Show(false);
    }
    void TearDown() override {
        dialog.reset();
        DialogTest::TearDown();
    }
    std::unique_ptr<zm::MeasOptionsDialog> dialog;
};

TEST_F(OptionsTest, EdgeBoxFollowsTheQuantity) {
    // Both lists hold 14 entries, and the last source is Mem9.
    EXPECT_EQ(dialog->MeasDispQuan(0).ListCount(), 14);
    EXPECT_EQ(dialog->MeasDispChan(0).ListCount(), 14);
    EXPECT_EQ(dialog->MeasDispChan(0).List(13), "Mem9");
    EXPECT_FALSE(dialog->MeasDispEdge(1).Enabled());
    dialog->MeasDispQuan(1).UserSelect(zm::kQuantityRise);
    EXPECT_EQ(Item(1).Quantity, zm::kQuantityRise);
    // The readout label and value are rewritten as soon as the quantity is chosen.
    EXPECT_EQ(Text(ReadoutField::MeasDispLabel, 1), "T-rise-C1");
    EXPECT_EQ(Text(ReadoutField::MeasDispText, 1), "8.0 us");
    EXPECT_TRUE(dialog->MeasDispEdge(1).Enabled());
    EXPECT_TRUE(dialog->MeasDispEdgeSpin(1).Enabled());
    Spin(dialog->MeasDispEdgeSpin(1), 1);
    EXPECT_EQ(Item(1).EdgeNum, 2);
    // Choosing a quantity without an edge disables the edge box and its spin but keeps the stored
    // EdgeNum of 2.
    dialog->MeasDispQuan(1).UserSelect(2); // Vpp
    EXPECT_FALSE(dialog->MeasDispEdge(1).Enabled());
    EXPECT_FALSE(dialog->MeasDispEdgeSpin(1).Enabled());
    EXPECT_EQ(Item(1).EdgeNum, 2);
    dialog->MeasDispChan(1).UserSelect(7);
    EXPECT_EQ(Item(1).Source, 7);
    // Source list index 7 is labelled M3, and in the later test source 5 is labelled M1.
    EXPECT_EQ(Text(ReadoutField::MeasStatLabel, 1), "Vpp-M3");
}

// The quantity list offers the named quantities in code order, and the
// edge box is open for the two edge times alone; a readout of the delay's
// edge time (14, which the list does not offer) selects nothing and keeps
// the box shut.
TEST_F(OptionsTest, TheQuantityListAndTheEdgeBoxOfEachQuantity) {
    const char* const names[] = {"Vtop", "Vbase", "Vpp",   "Vmax",   "Vmin",   "Vrms",   "Vavg",
                                 "T",    "Freq",  "DutyC", "+Width", "-Width", "T-rise", "T-fall"};
    ASSERT_EQ(dialog->MeasDispQuan(2).ListCount(), 14);
    for (int q = 0; q < 14; ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(dialog->MeasDispQuan(2).List(q), names[q]);
        dialog->MeasDispQuan(2).UserSelect(q);
        EXPECT_EQ(Item(2).Quantity, q);
        EXPECT_EQ(dialog->MeasDispQuan(2).ListIndex(), q);
        // The quantity code equals the list index, and only codes 12 and 13 enable the edge box.
        const bool edge = q == 12 || q == 13;
        EXPECT_EQ(dialog->MeasDispEdge(2).Enabled(), edge);
        EXPECT_EQ(dialog->MeasDispEdgeSpin(2).Enabled(), edge);
    }
    measurements->SetReadout(2, 0, zm::kQuantityEdgeTime, 1);
    // A new dialog is used, so the readout set above is loaded when it shows.
    zm::MeasOptionsDialog again(*measurements);
    again.Show(false);
    EXPECT_EQ(again.MeasDispQuan(2).ListIndex(), -1);
    EXPECT_FALSE(again.MeasDispEdge(2).Enabled());
    EXPECT_FALSE(again.MeasDispEdgeSpin(2).Enabled());
}

TEST_F(OptionsTest, EdgeEntries) {
    dialog->MeasDispQuan(0).UserSelect(zm::kQuantityFall);
    zf::TextBox& edge = dialog->MeasDispEdge(0);
    dialog->SetActiveControl(&edge);
    EXPECT_EQ(edge.SelStart(), 0);
    // Unlike the threshold boxes, this box gets the caret and no selection on entry, so the test
    // selects the text itself.
    EXPECT_EQ(edge.SelLength(), 0) << "the caret first, nothing selected";
    const int statistics = links.Count("Statistics");
    edge.SetSelLength(static_cast<int>(edge.Text().size()));
    edge.TypeText("#12");
    Space(edge);
    EXPECT_EQ(Item(0).EdgeNum, 12);
    EXPECT_EQ(links.Count("Statistics"), statistics + 1) << "remeasured";
    // #0, 100 and abc are refused; EdgeNum stays 12 and the box shows #12 again.
    for (const char* bad : {"#0", "100", "abc"}) {
        edge.SetSelStart(0);
        edge.SetSelLength(static_cast<int>(edge.Text().size()));
        edge.TypeText(bad);
        Space(edge);
        EXPECT_EQ(Item(0).EdgeNum, 12) << bad;
        EXPECT_EQ(edge.Text(), "#12") << bad;
    }
    // Typed, then a spin: committed first, then stepped.
    edge.SetSelStart(0);
    edge.SetSelLength(static_cast<int>(edge.Text().size()));
    edge.TypeText("#5");
    Spin(dialog->MeasDispEdgeSpin(0), 1);
    EXPECT_EQ(Item(0).EdgeNum, 6);
    // The ends of the range.
    measurements->SetReadout(0, 0, zm::kQuantityFall, 1);
    dialog->RefreshControls();
    view.writes.clear();
    // A down step from 1 is made here without a check of its own.
    Spin(dialog->MeasDispEdgeSpin(0), -1);
    measurements->SetReadout(0, 0, zm::kQuantityFall, 99);
    dialog->RefreshControls();
    view.writes.clear();
    Spin(dialog->MeasDispEdgeSpin(0), 1);
    EXPECT_EQ(Item(0).EdgeNum, 99);
    // An up step from 99 is refused and writes no readout label.
    EXPECT_EQ(view.WritesOf(ReadoutField::MeasDispLabel), 0);
}

TEST_F(OptionsTest, CancelRestoresOnlyTheChangedReadout) {
    dialog->MeasDispQuan(2).UserSelect(zm::kQuantityVmax);
    EXPECT_EQ(Text(ReadoutField::MeasDispLabel, 2), "Vmax-C1");
    view.writes.clear();
    dialog->CancelButton().Press();
    EXPECT_FALSE(dialog->Loaded());
    // Cancel rewrites only readout 2, the one that was changed, and it does so with a single label
    // write.
    EXPECT_EQ(view.WritesOf(ReadoutField::MeasDispLabel), 1);
    EXPECT_EQ(view.writes.front(), std::make_pair(ReadoutField::MeasDispLabel, 2));
    EXPECT_EQ(Text(ReadoutField::MeasDispLabel, 2), "Vtop-C1");
    EXPECT_EQ(Item(2).Quantity, zm::kQuantityVtop);
}

TEST_F(OptionsTest, DefaultThenCancelRestoresTheLoadedReadouts) {
    dialog->Unload();
    // This is set while the dialog is unloaded, so it becomes what the dialog holds on Show and
    // what Cancel restores.
    measurements->SetReadout(3, 5, zm::kQuantityRise, 4);
    dialog->Show(false);
    dialog->DefaultButton().Press();
    EXPECT_EQ(Item(3).Quantity, zm::kQuantityVbase);
    EXPECT_EQ(dialog->MeasDispChan(3).ListIndex(), 0);
    dialog->CancelButton().Press();
    EXPECT_EQ(Item(3).Quantity, zm::kQuantityRise);
    EXPECT_EQ(Item(3).Source, 5);
    EXPECT_EQ(Item(3).EdgeNum, 4);
    EXPECT_EQ(Text(ReadoutField::MeasDispLabel, 3), "T-rise-M1");
}

TEST_F(OptionsTest, SourcesAndQuantitiesWithoutAnEntryShowNoSelection) {
    dialog->Unload();
    // Source 20 and quantity 99 are not in the lists, so the matching lists show no selection.
    measurements->SetReadout(0, 20, zm::kQuantityVmax, 1);
    measurements->SetReadout(1, -1, 99, 1);
    dialog->Show(false);
    EXPECT_EQ(dialog->MeasDispChan(0).ListIndex(), -1);
    EXPECT_EQ(dialog->MeasDispQuan(0).ListIndex(), zm::kQuantityVmax);
    EXPECT_EQ(dialog->MeasDispChan(1).ListIndex(), -1);
    EXPECT_EQ(dialog->MeasDispQuan(1).ListIndex(), -1);
    // Choosing the other list keeps the unlisted value stored.
    dialog->MeasDispQuan(0).UserSelect(zm::kQuantityVmin);
    // Choosing from the other list stores only that list's value; the unlisted value stays.
    EXPECT_EQ(Item(0).Source, 20);
    dialog->MeasDispChan(1).UserSelect(1);
    EXPECT_EQ(Item(1).Quantity, 99);
    EXPECT_EQ(Item(1).Source, 1);
}

TEST_F(OptionsTest, OkKeepsThePlaceAndHelpShowsItsTopic) {
    zf::Application::Instance().SetHelpFile("/nowhere/Zembra.hlp");
    dialog->HelpButton().Press();
    ASSERT_EQ(m_help->History().size(), 1u);
    // This dialog's help uses its own topic number, which differs from the parameters dialog's.
    EXPECT_EQ(m_help->History()[0], "/nowhere/Zembra.hlp 281");
    dialog->Move(300, 450);
    dialog->OkButton().Press();
    EXPECT_FALSE(dialog->Loaded());
    // Ok saves the position the dialog was moved to, under the options dialog's key.
    EXPECT_EQ(instrument.FormPositions[zc::kFormMeasOption], (zc::FormPosition{300, 450}));
}

} // namespace
} // namespace measuretest
