// The panel's set-up: the time lists from the control's tables, the trigger
// source list, the trigger controls by back-end kind and start mode, the
// screen check, the ribbon pictures and the factory reset, on a Shell whose
// scope control is a table stand-in.
#include <gtest/gtest.h>

#include <set>

#include "shell_fixture.h"
#include "table_scope.h"
#include "zembra/core/settings.h"
#include "zembra/dialogs/user_timebase_dialog.h"
#include "zembra/window/panel_init.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace zc = zembra::core;

// Unlike ShellFixture, this fixture neither registers modules nor starts the shell. It gives the
// shell's instance a TableScope, so the panel's fill routines read that object's tables and its
// calls are counted.
class PanelInit : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        m_shell = std::make_unique<zs::Shell>();
        // The control is set before any test body runs, so every fill call talks to m_scope;
        // TearDown clears it before the shell is destroyed.
        m_shell->inst.SetScopeControl(m_scope);
    }
    void TearDown() override {
        m_shell->inst.SetScopeControl(nullptr);
        m_shell.reset();
        zf::Services::SetMessages(nullptr);
        // The screen metrics are reset because ScreenSizeDecidesTheFonts changes the
        // application-wide screen.
        zf::Application::Instance().Screen() = zf::ScreenMetrics{};
    }
    zw::ScopePanel& W() { return m_shell->Panel(); }
    // Copies a list control's entries in order, so they can be compared with a whole expected
    // list.
    std::vector<std::string> Entries(const zf::ListControl& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i));
        return out;
    }

    ts::TempHome m_home;
    // Shared ownership lets the instance and the test hold the same TableScope.
    std::shared_ptr<TableScope> m_scope = std::make_shared<TableScope>();
    std::unique_ptr<zs::Shell> m_shell;
};

TEST_F(PanelInit, TimeListsFollowTheControlsTable) {
    // Time/div index 9 on a five-entry table: the last entry is selected.
    m_shell->inst.gSettings.Timebase.TimeDivIndex = 9;
    // The table holds five time entries from 1 ms to 20 ms, so index 9 is pulled down to 4 in both
    // the combo and the settings, and entry 0 is formatted as "1.00 ms/div".
    zw::FillTimeDivList(m_shell->Panels(), W().TimeDivCombo);
    EXPECT_EQ(W().TimeDivCombo.ListCount(), 5);
    EXPECT_EQ(W().TimeDivCombo.ListIndex(), 4);
    EXPECT_EQ(m_shell->inst.gSettings.Timebase.TimeDivIndex, 4);
    EXPECT_EQ(W().TimeDivCombo.List(0), "1.00 ms/div");

    // The zoom steps at 1 ms/div.
    m_shell->inst.gSettings.Timebase.TimeDivIndex = 0;
    // At TimeDivIndex 0 (1 ms/div), the zoom list has seven steps, from 50 us/div up to 1 ms/div
    // itself.
    zw::FillDualTimeDivList(m_shell->Panels(), W().DualTimeDivCombo);
    EXPECT_EQ(Entries(W().DualTimeDivCombo),
              (std::vector<std::string>{"50.0 us/div", "100.0 us/div", "200.0 us/div", "400.0 us/div", "600.0 us/div",
                                        "800.0 us/div", "1.0 ms/div"}));

    // Every channel selects the last volts/division entry; the panels share one place.
    zw::FillVdivLists(m_shell->Panels());
    // With ten volts/div entries, each of the four channels gets ten items and index 9. The
    // settings are read at Channel[i + 1], so channel settings count from 1 while the panel's
    // controls count from 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(W().ChanVdivCombo(i).ListCount(), 10) << i;
        EXPECT_EQ(W().ChanVdivCombo(i).ListIndex(), 9) << i;
        EXPECT_EQ(m_shell->inst.gSettings.Channel[i + 1].VdivIndex, 9) << i;
        EXPECT_EQ(W().ChanFrame(i).Left(), W().ChanFrame(0).Left()) << i;
    }
    // Table entry 0, 0.005, is formatted as "5.00 mV/div".
    EXPECT_EQ(W().ChanVdivCombo(2).List(0), "5.00 mV/div");
}

TEST_F(PanelInit, TriggerSourceListByBackEnd) {
    // Inputs are the back-end kind and the stored trigger channel; outputs are the list size, the
    // selected index, and the channel and trigger gain left after the fill.
    struct Case {
        std::int16_t kind;
        std::int16_t channel;
        int entries;
        int selected;
        std::int16_t channelAfter;
        std::int16_t gainAfter;
    };
    const Case cases[] = {
        {0, 1, 2, 1, 1, 0},  // simulated: channel 2 stays
        {0, 2, 2, 0, 0, 7},  // a setup of real hardware on "Ext": channel 1 with its gain
        {3, 2, 3, 2, 2, 0},  // real hardware keeps "Ext"
        {0, -3, 2, 0, 0, 7}, // a damaged value likewise
    };
    // Before each case, the trigger gain is zeroed and channel 1's gain is set to 7. A gainAfter
    // of 7 therefore shows the fill fell back to index 0 and copied that gain. Example: kind 0
    // with channel 2 gives two entries, selects 0 and sets gain 7, while kind 3 keeps channel 2
    // among three entries.
    for (const Case& c : cases) {
        m_shell->inst.gHwConfig.DriverType = c.kind;
        m_shell->inst.gSettings.Trigger.Channel = c.channel;
        m_shell->inst.gSettings.Trigger.Gain = 0;
        m_shell->inst.gSettings.Channel[1].GainCode = 7;
        zw::FillTriggerSourceList(m_shell->Panels(), W().TrigChanCombo);
        EXPECT_EQ(W().TrigChanCombo.ListCount(), c.entries) << c.kind << "/" << c.channel;
        EXPECT_EQ(W().TrigChanCombo.ListIndex(), c.selected) << c.kind << "/" << c.channel;
        EXPECT_EQ(m_shell->inst.gSettings.Trigger.Channel, c.channelAfter) << c.kind << "/" << c.channel;
        EXPECT_EQ(m_shell->inst.gSettings.Trigger.Gain, c.gainAfter) << c.kind << "/" << c.channel;
    }
}

TEST_F(PanelInit, TriggerControlsByKindAndStartMode) {
    // Inputs are the kind, the mode and the type button pressed beforehand. The expected results
    // are the enabled states of the pre, lower-level, delay, polarity and source controls and of
    // the four type buttons, whether post ends pressed, and which type button ends pressed.
    struct Case {
        std::int16_t kind;
        std::int16_t mode;
        int pressedBefore; // type ribbon pressed before, -1 none
        bool pre, lower, delay, polarity, source;
        std::array<bool, 4> types;
        bool postPressed;
        int pressedAfter;
    };
    const Case cases[] = {
        // kind mode before  pre    lower  delay  polar  source  level  limit  edge   two    post   after
        {0, 1, 1, false, false, false, true, true, {true, false, true, false}, false, 2},
        {0, 0, 2, false, false, false, false, false, {false, false, false, false}, true, 2},
        {21, 0, 0, false, true, false, false, false, {false, false, false, false}, true, 0},
        {23, 1, 0, true, false, true, true, true, {true, true, true, true}, false, 2},
        {23, 0, 3, false, false, true, true, true, {true, true, true, true}, true, 2},
        {24, 1, 3, true, false, true, true, true, {true, true, true, true}, false, 2},
        {3, 0, 1, false, true, true, true, true, {true, true, true, true}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " mode " + std::to_string(c.mode));
        zw::ScopePanel& w = W();
        // All type buttons are enabled and released, the pre method pressed and the frame disabled
        // before each case, so every expectation reflects only what EnableTriggerControls set.
        for (int i = 0; i < 4; ++i) w.TrigTypeBut(i).SetEnabled(true);
        for (int i = 0; i < 4; ++i) w.TrigTypeBut(i).SetValue(false);
        if (c.pressedBefore >= 0) w.TrigTypeBut(c.pressedBefore).SetValue(true);
        w.TrigMethod(1).SetValue(true);
        w.TriggerFrame.SetEnabled(false);
        m_shell->inst.gHwConfig.DriverType = c.kind;
        m_shell->inst.gSettings.Trigger.Mode = c.mode;
        zw::EnableTriggerControls(m_shell->Panels());
        EXPECT_TRUE(w.TriggerFrame.Enabled());
        EXPECT_TRUE(w.TrigMethod(0).Enabled());
        EXPECT_EQ(w.TrigMethod(1).Enabled(), c.pre);
        EXPECT_TRUE(w.TrigHiDsp(0).Enabled());
        EXPECT_EQ(w.TrigHiDsp(1).Enabled(), c.lower);
        EXPECT_EQ(w.TrigDeDsp.Enabled(), c.delay);
        EXPECT_EQ(w.TrigPolarityBut.Enabled(), c.polarity);
        EXPECT_EQ(w.TrigChanCombo.Enabled(), c.source);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w.TrigTypeBut(i).Enabled(), c.types[static_cast<std::size_t>(i)]) << i;
        // Kind 21, mode 0 disables pre, so TrigMethod(0) ends pressed while button 0 stays
        // pressed. Kind 0, mode 1 with button 1 pressed ends with button 2 pressed, because button
        // 1 is disabled there.
        EXPECT_EQ(w.TrigMethod(0).Value(), c.postPressed);
        EXPECT_TRUE(w.TrigTypeBut(c.pressedAfter).Value());
        // Any nonzero mode turns the upper level and the source green. With mode 0, only kinds 0
        // and 21 are checked, and both of their level boxes are light grey.
        if (c.mode != 0) {
            EXPECT_EQ(w.TrigHiDsp(0).ForeColor(), zf::kGreen);
            EXPECT_EQ(w.TrigChanCombo.ForeColor(), zf::kGreen);
        } else if (c.kind == 0 || c.kind == 21) {
            EXPECT_EQ(w.TrigHiDsp(0).ForeColor(), zf::kLightGrey);
            EXPECT_EQ(w.TrigHiDsp(1).ForeColor(), zf::kLightGrey);
        }
    }
}

TEST_F(PanelInit, ScreenSizeDecidesTheFonts) {
    // A scripted message box is installed here because this fixture sets none, and the screen
    // check may show a warning.
    auto messages = std::make_unique<zf::ScriptedMessageBox>();
    zf::ScriptedMessageBox* box = messages.get();
    zf::Services::SetMessages(std::move(messages));
    struct Case {
        int width, height;
        bool bold;
        std::size_t boxes;
    };
    // Bold fonts need 1024x768 or more, so 1024x767 is not bold. 639x480 and 640x479 each add one
    // message, and the count reaches 2 because the box history is kept across cases.
    for (const Case& c : {Case{1024, 768, true, 0}, Case{1024, 767, false, 0}, Case{1280, 1024, true, 0},
                          Case{639, 480, false, 1}, Case{640, 479, false, 2}}) {
        auto& screen = zf::Application::Instance().Screen();
        // The two axes use different twips per pixel, so each screen dimension is built with its
        // own axis's factor to give exactly the case's pixel size.
        screen.twipsPerPixelX = 15;
        screen.twipsPerPixelY = 12;
        screen.widthTwips = c.width * 15;
        screen.heightTwips = c.height * 12;
        zw::CheckScreenSize(m_shell->Panels());
        zw::ApplyLargeDisplayFonts(m_shell->Panels());
        EXPECT_EQ(m_shell->Panels().gLargeDisplay, c.bold) << c.width << "x" << c.height;
        EXPECT_EQ(W().TimeDivCombo.FontBold(), c.bold) << c.width << "x" << c.height;
        EXPECT_EQ(W().ChanOffsetDsp(3).FontBold(), c.bold) << c.width << "x" << c.height;
        EXPECT_EQ(W().TrigHiDsp(1).FontBold(), c.bold) << c.width << "x" << c.height;
        EXPECT_EQ(box->History().size(), c.boxes) << c.width << "x" << c.height;
        // The user time-base dialog's value boxes follow the same check.
        zd::UserTimebaseDialog& dialog = m_shell->Panels().UserTimebase();
        dialog.Load();
        EXPECT_EQ(dialog.UserTbRate.FontBold(), c.bold) << "user time base at " << c.width << "x" << c.height;
        dialog.Unload();
    }
    EXPECT_EQ(box->History().back().prompt, "This application requries a VGA or better video display");
}

TEST_F(PanelInit, TriggerPicturesGiveTwentyNineCellsOnTheRibbons) {
    // InitialisePanel runs the shell's set-up steps, after which the clip holds kTrigPicCells
    // cells of fixed size.
    zw::InitialisePanel(m_shell->Panels(), m_shell->SetUpSteps());
    const zf::PictureClip& clip = W().TrigPicClip;
    std::set<std::vector<zf::Color>> distinct;
    for (int i = 0; i < zw::kTrigPicCells; ++i) {
        const zf::Picture cell = clip.GraphicCell(i);
        EXPECT_EQ(cell.Width(), zw::kTrigPicCellWidth) << i;
        EXPECT_EQ(cell.Height(), zw::kTrigPicCellHeight) << i;
        // Cells are compared by their pixel vectors, so the set reaches the cell count only if no
        // two cells have identical pixels.
        distinct.insert(cell.Pixels());
    }
    // Every cell but the unused 26 carries its own drawing.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(zw::kTrigPicCells));
    // Each type button owns a block of six cells: up, down and disabled at 6i, 6i+1 and 6i+2, so
    // button 3 uses cells 18, 19 and 20.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(W().TrigTypeBut(i).PictureUp(), clip.GraphicCell(6 * i)) << i;
        EXPECT_EQ(W().TrigTypeBut(i).PictureDn(), clip.GraphicCell(6 * i + 1)) << i;
        EXPECT_EQ(W().TrigTypeBut(i).PictureDisabled(), clip.GraphicCell(6 * i + 2)) << i;
    }
    EXPECT_EQ(W().TrigPolarityBut.PictureDisabled(), clip.GraphicCell(27));
    EXPECT_FALSE(W().TrigPolarityBut.Enabled());
    // The rest of the set-up.
    EXPECT_TRUE(W().ChanFrame(0).Visible());
    EXPECT_FALSE(W().ChanFrame(2).Visible());
    EXPECT_EQ(Entries(W().ChanColorCombo(1)),
              (std::vector<std::string>{"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"}));
    EXPECT_EQ(W().Topics.Tag(), ":Copy");
}

// SetFactoryDefaults leaves unchanged the delay, offset, user time base, sample period, samples
// per channel and channel gain, while it sets trigger type 4, time/div index 9 and channel 2's
// volts/div index 7.
TEST_F(PanelInit, FactoryDefaultsKeepWhatTheyDoNotName) {
    zc::ScopeSettings& s = m_shell->inst.gSettings;
    s.Trigger.Delay = 0.25F;
    s.Trigger.Type = 1;
    s.Timebase.Offset = -20;
    s.Timebase.UserTb = zc::kTrue;
    s.Timebase.SamplePeriod = 0.002F;
    s.Timebase.SamplesPerChn = 512;
    s.Timebase.TimeDivIndex = 3;
    s.Channel[2].GainCode = 9;
    s.Channel[2].VdivIndex = 1;
    zw::SetFactoryDefaults(m_shell->Panels());
    EXPECT_EQ(s.Trigger.Delay, 0.25F);
    EXPECT_EQ(s.Timebase.Offset, -20);
    EXPECT_EQ(s.Timebase.UserTb, zc::kTrue);
    EXPECT_EQ(s.Timebase.SamplePeriod, 0.002F);
    EXPECT_EQ(s.Timebase.SamplesPerChn, 512);
    EXPECT_EQ(s.Channel[2].GainCode, 9);
    EXPECT_EQ(s.Trigger.Type, 4);
    EXPECT_EQ(s.Timebase.TimeDivIndex, 9);
    EXPECT_EQ(s.Channel[2].VdivIndex, 7);
}

} // namespace
} // namespace shelltest
