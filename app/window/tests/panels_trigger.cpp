// The trigger panel driven through its controls: type and polarity, the
// external source, the two-level adaptation, the start mode, level and delay
// steps, and commits of the value boxes.
#include <gtest/gtest.h>

#include "panels_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/run_state.h"
#include "zembra/window/trigger_panel.h"

namespace panelstest {
namespace {

// Trigger tests with two helpers; the checks read the settings directly.
class TriggerPanel : public PanelsTest {
protected:
    // Runs queued main-loop work so that updates deferred by a click are applied before the
    // checks.
    void Settle() { zf::MainLoopWork::Run(); }
    const zc::TriggerSettings& Trigger() const { return inst.gSettings.Trigger; }
};

TEST_F(TriggerPanel, TypeAndPolarityAsTheRibbonsStand) {
    // One user action per row, with the expected type, which level boxes are enabled, and the push
    // count.
    struct Step {
        const char* what;
        std::function<void(zw::ScopePanel&)> act;
        int type;
        bool levelBoxOn;
        bool lowerBoxOn;
        int pushes;
    };
    // The rows run in order, each from the state the one before left: clicking button 2 a second
    // time turns type 4 into 8, and the polarity button then leaves 8 unchanged.
    const Step steps[] = {
        {"level", [](zw::ScopePanel& panel) { panel.TrigTypeBut(0).UserClick(); }, 0, true, false, 1},
        {"+polarity", [](zw::ScopePanel& panel) { panel.TrigPolarityBut.UserClick(); }, 1, true, false, 1},
        {"limit", [](zw::ScopePanel& panel) { panel.TrigTypeBut(1).UserClick(); }, 3, true, true, 1},
        {"-polarity", [](zw::ScopePanel& panel) { panel.TrigPolarityBut.UserClick(); }, 2, true, true, 1},
        {"two level", [](zw::ScopePanel& panel) { panel.TrigTypeBut(3).UserClick(); }, 6, true, true, 1},
        {"edge", [](zw::ScopePanel& panel) { panel.TrigTypeBut(2).UserClick(); }, 4, true, false, 1},
        {"release", [](zw::ScopePanel& panel) { panel.TrigTypeBut(2).UserClick(); }, 8, false, false, 1},
        {"polarity, none", [](zw::ScopePanel& panel) { panel.TrigPolarityBut.UserClick(); }, 8, false, false, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ClearRecords();
        s.act(w);
        Settle();
        EXPECT_EQ(Trigger().Type, s.type);
        EXPECT_EQ(w.TrigHiDsp(0).Enabled(), s.levelBoxOn);
        EXPECT_EQ(w.TrigHiDsp(1).Enabled(), s.lowerBoxOn);
        // The channel list is drawn light grey only for type 8, green for every other type.
        EXPECT_EQ(w.TrigChanCombo.ForeColor(), s.type == 8 ? zf::kLightGrey : zf::kGreen);
        // Each action pushes exactly once, however many settings it changed.
        EXPECT_EQ(Pushes(), s.pushes);
        // No passing type reached the control: every push carried the final one.
        for (const auto& put : fake.scope->PutsOf(zc::scopeid::TriggerType)) EXPECT_EQ(put.ToI2(), s.type);
    }
    // After every type has been shown, the first level label still reads Level.
    EXPECT_EQ(w.TrigHiLabel(0).Caption(), "&Level");
}

TEST_F(TriggerPanel, ExternalSourcePressesEdgeAndDisablesTheRest) {
    // Starts from the limit type, which the source change must override.
    w.TrigTypeBut(1).UserClick();
    ClearRecords();
    // Channel 2 forces type 4, presses button 2, disables the other three type buttons and both
    // level boxes.
    w.TrigChanCombo.UserSelect(2);
    Settle();
    EXPECT_EQ(Trigger().Channel, 2);
    EXPECT_EQ(Trigger().Type, 4);
    EXPECT_TRUE(w.TrigTypeBut(2).Value());
    for (int i : {0, 1, 3}) EXPECT_FALSE(w.TrigTypeBut(i).Enabled()) << i;
    EXPECT_FALSE(w.TrigHiDsp(0).Enabled());
    EXPECT_FALSE(w.TrigHiDsp(1).Enabled());
    // Back to a channel on a real back end: all four again.
    w.TrigChanCombo.UserSelect(1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(w.TrigTypeBut(i).Enabled()) << i;
    // Leaving that source takes the trigger gain from Channel[2].GainCode.
    EXPECT_EQ(Trigger().Gain, inst.gSettings.Channel[2].GainCode);
}

TEST_F(TriggerPanel, LeavingExtWhileRunningStops) {
    w.TrigChanCombo.UserSelect(2);
    // The run button caption and the running continuous state make the panel see a run in
    // progress.
    window.caption = "S&top";
    inst.Run.gRunState = zc::kRunRunning;
    inst.Run.gRunMode = zc::kModeContinuous;
    ClearRecords();
    w.TrigChanCombo.UserSelect(0);
    // Leaving that source while running stops through one RunStopClick, sets the mode to idle, and
    // still stores the new channel.
    EXPECT_EQ(inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(services.Count("RunStopClick"), 1);
    EXPECT_EQ(Trigger().Channel, 0);
}

TEST_F(TriggerPanel, UpperBelowLowerTakesTheLower) {
    w.TrigTypeBut(1).UserClick(); // limit
    // The boxes show the same values as the settings, so the update starts from a consistent pair.
    w.TrigHiDsp(0).SetText("0.5 V");
    w.TrigHiDsp(1).SetText("1 V");
    inst.gSettings.Trigger.Upper = 0.5F;
    inst.gSettings.Trigger.Lower = 1.0F;
    // An upper level below the lower one is raised to the lower: both become 1.0 and the box is
    // redisplayed as 1.00 V.
    zw::UpdateTriggerPanel(ctx);
    EXPECT_FLOAT_EQ(Trigger().Upper, 1.0F);
    EXPECT_FLOAT_EQ(Trigger().Lower, 1.0F);
    EXPECT_EQ(w.TrigHiDsp(0).Text(), "1.00 V");
    EXPECT_FALSE(ctx.TriggerTextEditing);
}

TEST_F(TriggerPanel, DelayStepsInATenMillisecondWindow) {
    inst.gSettings.Timebase.MainWindowStart = 0.0F;
    inst.gSettings.Timebase.MainWindowEnd = 0.01F;
    inst.gSettings.Trigger.Delay = 0.0F;
    w.TrigDelaySpin.BeginPress(1);
    w.TrigDelaySpin.EndPress();
    // One up press in the 10 ms window adds 1e-5 s, a thousandth of the window.
    EXPECT_NEAR(Trigger().Delay, 1e-5F, 1e-10F);
    inst.gSettings.Trigger.Delay = 0.0F;
    w.TrigDelaySpin.BeginPress(-1);
    w.TrigDelaySpin.EndPress();
    // A down press from zero leaves the delay at zero rather than going negative.
    EXPECT_EQ(Trigger().Delay, 0.0F);
}

TEST_F(TriggerPanel, StartOnTriggerOnlyReinitialises) {
    // Option 1 is set first so that clicking option 0 is a change.
    w.TrigOpt(1).SetValue(true);
    ClearRecords();
    w.TrigOpt(0).UserClick();
    // Option 0 stores Mode 1 and sends only the init action, with one push.
    EXPECT_EQ(Trigger().Mode, 1);
    EXPECT_EQ(fake.scope->actions, (std::vector<std::int16_t>{zc::act_Init}));
    EXPECT_EQ(Pushes(), 1);
}

TEST_F(TriggerPanel, LevelStepsByADecadeOfItsRange) {
    w.TrigTypeBut(0).UserClick();
    inst.gSettings.Trigger.Upper = -2.5F;
    w.TrigHiDsp(0).SetText("-2.5 V"); // the spin commits the box as shown first
    w.scrTrigLevel(0).BeginPress(1);
    w.scrTrigLevel(0).EndPress();
    // One up step moves -2.5 V to -2.4 V, a step of 0.1 V, redisplayed with one decimal.
    EXPECT_NEAR(Trigger().Upper, -2.4F, 1e-6F);
    EXPECT_EQ(w.TrigHiDsp(0).Text(), "-2.4 V");

    // No range reported: nothing moves, nothing is pushed.
    fake.scope->properties[zc::scopeid::MaxTriggerLevel] = zembra::platform::Variant(-10.0F);
    ClearRecords();
    zw::StepTriggerLevel(ctx, 0, 1);
    EXPECT_NEAR(Trigger().Upper, -2.4F, 1e-6F);
    EXPECT_EQ(Pushes(), 0);

    // A disabled box's spin does nothing.
    fake.scope->properties[zc::scopeid::MaxTriggerLevel] = zembra::platform::Variant(10.0F);
    // Under the level type box 1 is disabled, so its spin must push nothing even with the range
    // back.
    w.scrTrigLevel(1).BeginPress(1);
    w.scrTrigLevel(1).EndPress();
    EXPECT_EQ(Pushes(), 0);
}

TEST_F(TriggerPanel, CommitsFollowTheEditMark) {
    w.TrigTypeBut(0).UserClick();
    zf::TextBox& box = w.TrigHiDsp(0);
    // In and out without typing commits nothing.
    ClearRecords();
    // Entering the box sets the focus flag; leaving without typing pushes nothing and leaves the
    // tag empty.
    box.OnGotFocus();
    EXPECT_TRUE(ctx.EntryHasFocus);
    box.OnLostFocus();
    EXPECT_EQ(Pushes(), 0);
    EXPECT_FALSE(ctx.EntryHasFocus);
    EXPECT_EQ(box.Tag(), "");

    // Typed and Enter: committed, the focus flag kept.
    box.OnGotFocus();
    box.SetText("");
    // The newline commits: 1.5 is stored and redisplayed as 1.50 V while the focus flag stays set.
    box.TypeText("1.5 V\n");
    EXPECT_FLOAT_EQ(Trigger().Upper, 1.5F);
    EXPECT_EQ(box.Text(), "1.50 V");
    EXPECT_TRUE(ctx.EntryHasFocus);
    box.OnLostFocus();

    // Text that does not parse: nothing stored, the spins still work.
    box.OnGotFocus();
    // Text that does not parse keeps the stored 1.5, puts back its text and ends editing.
    box.TypeText("volts\n");
    EXPECT_FLOAT_EQ(Trigger().Upper, 1.5F);
    EXPECT_EQ(box.Text(), "1.50 V");
    EXPECT_FALSE(ctx.TriggerTextEditing);
    // The spin still steps afterwards: 1.5 to 1.6.
    w.scrTrigLevel(0).BeginPress(1);
    w.scrTrigLevel(0).EndPress();
    EXPECT_NEAR(Trigger().Upper, 1.6F, 1e-6F);
}

TEST_F(TriggerPanel, UnknownStoredTypeIsReported) {
    // Type 9 has no button: the call returns false and reports an internal error.
    inst.gSettings.Trigger.Type = 9;
    EXPECT_FALSE(zw::ShowTriggerTypeButton(ctx));
    ASSERT_EQ(window.boxes.size(), 1U);
    EXPECT_EQ(window.boxes[0].text, "Unknown TrigType=9");
    EXPECT_EQ(window.boxes[0].title, "Internal error");
    // Type 5 is shown on button 2 with the polarity button released.
    inst.gSettings.Trigger.Type = 5;
    EXPECT_TRUE(zw::ShowTriggerTypeButton(ctx));
    EXPECT_TRUE(w.TrigTypeBut(2).Value());
    EXPECT_FALSE(w.TrigPolarityBut.Value());
}

} // namespace
} // namespace panelstest
