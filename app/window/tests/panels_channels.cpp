// The channel panels driven through their controls: typed and remote
// offsets, the offset keeping its voltage over V/div changes, a V/div the
// control cannot give, and changes that are none.
#include <gtest/gtest.h>

#include <string>

#include "channel_panels.h"
#include "panels_fixture.h"

namespace panelstest {
namespace {

constexpr int kTenMillivolts = 1; // entries of the stand-in's V/div table
constexpr int kTwentyMillivolts = 2;
constexpr int kTenthVolt = 4;
constexpr int kFifthVolt = 5;
constexpr int kHalfVolt = 6;

class ChannelPanels : public PanelsTest {
protected:
    // Channel 1 at a V/div with an offset position, as a refresh leaves it.
    void Start(int vdivIndex, int offsetValue) {
        inst.gSettings.Channel[1].VdivIndex = static_cast<std::int16_t>(vdivIndex);
        inst.gSettings.Channel[1].OffsetValue = static_cast<std::int16_t>(offsetValue);
        inst.gSettings.Channel[1].OffsetOn = zc::kTrue;
        zw::RefreshPanelControls(ctx);
        ClearRecords();
    }
    // Types a text into channel 1's offset box and presses Enter.
    void TypeOffset(const std::string& text) {
        zf::TextBox& box = w.ChanOffsetDsp(0);
        box.SetText("");
        box.TypeText(text + "\n");
    }
    void ChooseVdiv(int index) { w.ChanVdivCombo(0).UserSelect(index); }
    const zc::ChannelSettings& Chn1() const { return inst.gSettings.Channel[1]; }
    std::string OffsetText() const { return w.ChanOffsetDsp(0).Text(); }
};

TEST_F(ChannelPanels, TypedOffsetsAtATenthOfAVoltPerDivision) {
    struct Case {
        const char* typed;
        int offsetValue;
        const char* shown;
        int beeps;
    };
    // Start: 0.1 V (-10) at 0.1 V/div.
    const Case cases[] = {
        {"0.5", -50, "500.00 mV", 0},
        {"0.025", -2, "20.00 mV", 0}, // 0.25 division rounds half to even
        {"-300 mV", 30, "-300.00 mV", 0},
        {"1", -10, "100.00 mV", 1}, // ten divisions: refused
        {"abc", -10, "100.00 mV", 1},
        {"", -10, "100.00 mV", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Start(kTenthVolt, -10);
        TypeOffset(c.typed);
        EXPECT_EQ(Chn1().OffsetValue, c.offsetValue);
        EXPECT_EQ(w.ChanOffsetScroll(0).Value(), c.offsetValue);
        EXPECT_EQ(OffsetText(), c.shown);
        EXPECT_EQ(window.beeps, c.beeps);
        EXPECT_EQ(Pushes(), 0) << "an offset never reaches the hardware";
        EXPECT_GE(services.Count("ApplyTraceOffsets(1)"), 1);
    }
}

TEST_F(ChannelPanels, EnterAppliesAndKeepsTheFocusFlagLeavingClearsIt) {
    Start(kTenthVolt, 0);
    zf::TextBox& box = w.ChanOffsetDsp(0);
    box.OnGotFocus();
    EXPECT_TRUE(ctx.EntryHasFocus);
    EXPECT_EQ(box.SelLength(), static_cast<int>(box.Text().size()));
    box.SetText("");
    box.TypeText("0.2\n");
    EXPECT_EQ(Chn1().OffsetValue, -20);
    EXPECT_TRUE(ctx.EntryHasFocus);
    box.OnLostFocus();
    EXPECT_EQ(Chn1().OffsetValue, -20);
    EXPECT_FALSE(ctx.EntryHasFocus);
}

TEST_F(ChannelPanels, OffsetKeepsItsVoltageOverVdivChanges) {
    // 2 V at 0.5 V/div would need 20 divisions at 0.1 V/div: the position stays.
    Start(kHalfVolt, -40);
    ChooseVdiv(kTenthVolt);
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(Chn1().OffsetValue, -40);
    EXPECT_EQ(OffsetText(), "400.00 mV");
    EXPECT_EQ(Pushes(), 1);

    // -2 mV at 10 mV/div is 0.1 division at 20 mV/div, and back.
    Start(kTenMillivolts, 2);
    ChooseVdiv(kTwentyMillivolts);
    EXPECT_EQ(Chn1().OffsetValue, 1);
    EXPECT_EQ(OffsetText(), "-2.00 mV");
    ChooseVdiv(kTenMillivolts);
    EXPECT_EQ(Chn1().OffsetValue, 2);
    EXPECT_EQ(OffsetText(), "-2.00 mV");
    EXPECT_EQ(window.beeps, 0);

    // 1.25 V set with the thumb (the box shows it rounded) survives a round trip.
    Start(kHalfVolt, 0);
    w.ChanOffsetScroll(0).UserTrack(-25);
    w.ChanOffsetScroll(0).UserRelease(-25);
    EXPECT_EQ(Chn1().OffsetValue, -25);
    ChooseVdiv(kFifthVolt);
    EXPECT_EQ(Chn1().OffsetValue, -62); // 6.25 divisions, half to even
    ChooseVdiv(kHalfVolt);
    EXPECT_EQ(Chn1().OffsetValue, -25);
    EXPECT_EQ(window.beeps, 0);
}

TEST_F(ChannelPanels, VdivChangeRescalesBothAxesInOneBatch) {
    Start(kTenthVolt, 0);
    ChooseVdiv(kHalfVolt);
    EXPECT_EQ(Chn1().VdivIndex, kHalfVolt);
    for (int axis : {1, 5}) {
        EXPECT_FLOAT_EQ(Chart().AxisAt(axis)->YSpan, 4.0F) << axis;
        EXPECT_FLOAT_EQ(Chart().AxisAt(axis)->YMin, -2.0F) << axis;
    }
    EXPECT_FALSE(Chart().RedrawSuspended());
    EXPECT_FALSE(inst.RedrawSuspended);
    EXPECT_EQ(services.Count("ShowChannelScale(1)"), 1);
}

TEST_F(ChannelPanels, AVdivOfZeroFromTheControlBeepsAndKeepsThePosition) {
    Start(kTenthVolt, -10);
    fake.scope->vdiv[3] = 0.0F;
    ChooseVdiv(3);
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(Chn1().OffsetValue, -10);
    EXPECT_EQ(w.ChanOffsetScroll(0).Value(), -10);

    // Typed at that V/div: the same error path.
    ClearRecords();
    TypeOffset("0.1");
    EXPECT_EQ(window.beeps, 1);
    EXPECT_EQ(Chn1().OffsetValue, -10);

    // The V/div the control cannot give is the old one: the box decides.
    ClearRecords();
    fake.scope->vdiv[3] = 0.05F;
    ChooseVdiv(kTenthVolt);
    EXPECT_EQ(Chn1().VdivIndex, kTenthVolt);
}

TEST_F(ChannelPanels, TheSameVdivOrColourAgainIsNoChange) {
    Start(kTenthVolt, 0);
    const zembra::chart::TraceSetup setup = Chart().TraceSetupOf(1);
    const ChartActivity activity(Chart());
    w.ChanVdivCombo(0).OnClick(); // the handler runs, but nothing changed
    w.ChanColorCombo(0).OnClick();
    EXPECT_EQ(Pushes(), 0);
    EXPECT_EQ(activity.suspends, 0);
    EXPECT_EQ(activity.repaints, 0);
    EXPECT_EQ(Chart().TraceSetupOf(1), setup);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(ChannelPanels, ColourGoesToTheTraceItsTwinAndItsCursors) {
    Start(kTenthVolt, 0);
    inst.gSettings.CursorTraces[2] = 1;
    w.ChanColorCombo(0).UserSelect(4); // blue
    EXPECT_EQ(Chn1().Colour, zc::kColourBlue);
    for (int trace : {1, 5}) EXPECT_EQ(Chart().TraceAt(trace)->Color, 5) << trace;
    EXPECT_EQ(services.Count("AttachCursor(2,1)"), 1);
    EXPECT_EQ(Pushes(), 0);
}

TEST_F(ChannelPanels, CouplingEnableAndTheXYModeTheyEnd) {
    Start(kTenthVolt, 0);
    w.ChanCouple(3 + 0).UserClick(); // channel 2 AC
    EXPECT_EQ(inst.gSettings.Channel[2].Coupling, 0);
    EXPECT_EQ(Pushes(), 1);

    inst.gSettings.Timebase.XYMode = zc::kTrue;
    w.XYModeCheck.SetValue(true);
    ASSERT_EQ(inst.gSettings.Timebase.XYMode, zc::kTrue);
    ClearRecords();
    w.pbtChanEnable(1).UserClick();
    EXPECT_EQ(inst.gSettings.Channel[2].Enabled, zc::kFalse);
    EXPECT_EQ(inst.gSettings.Timebase.XYMode, zc::kFalse);
    EXPECT_FALSE(w.XYModeCheck.Value());
    EXPECT_EQ(w.ChanVdivCombo(1).ForeColor(), zf::kLightGrey);
    EXPECT_EQ(Pushes(), 1);
}

TEST_F(ChannelPanels, DoubleClickShowsTheNextPanel) {
    for (int i = 0; i < 4; ++i) w.ChanFrame(i).SetVisible(i == 3);
    w.ChanFrame(3).OnDblClick();
    EXPECT_TRUE(w.ChanFrame(0).Visible());
    EXPECT_FALSE(w.ChanFrame(3).Visible());
}

TEST_F(ChannelPanels, RemoteOffsetTagsOutsideTheFourPanelsAreIgnored) {
    Start(kTenthVolt, 0);
    w.ChanOffsetDsp(0).SetText("0.3");
    for (const char* tag : {"4", "-1", "abc", "", "1e9", "3.6", "-0.6"}) {
        SCOPED_TRACE(tag);
        zw::ApplyRemoteOffset(ctx, tag);
        EXPECT_EQ(Chn1().OffsetValue, 0);
        EXPECT_EQ(window.beeps, 0);
    }
    zw::ApplyRemoteOffset(ctx, "0.4"); // rounds to panel 0
    EXPECT_EQ(Chn1().OffsetValue, -30);
}

} // namespace
} // namespace panelstest
