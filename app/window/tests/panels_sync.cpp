// Panel synchronisation and the hardware set-up: the time windows, the zoom
// position of a dragged window, the readout toggles, a refresh that changes
// nothing, the pane layouts, and what a hardware configuration offers.
#include <gtest/gtest.h>

#include <string>

#include "panels_fixture.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/trace_numbers.h"
#include "zembra/window/hardware_panel_setup.h"

namespace panelstest {
namespace {

// Index 3 of the fixture's time/div list {0.1, 0.2, 0.5, 1, 2 ms} is 1 ms/div, so the main window
// spans 10 ms.
constexpr int kOneMillisecond = 3; // entry of the stand-in's time/div table

using PanelSync = PanelsTest;

// At 1 ms/div an offset of -50 starts the main window at -5 ms, so the offset counts tenths of a
// division. Position 0 puts the zoom window at the main start and 1024 at the main end less its
// width. Zoom index 3 gives 4 ms: -5 ms + 6 ms × 1024/1024 = 1 ms. Index 0 gives 0.5 ms and index
// 6 the full 10 ms.
TEST_F(PanelSync, TimeWindows) {
    struct Case {
        int offset;
        int zoomIndex;
        int position;
        bool dual;
        float start, end, zoomStart, zoomEnd;
        const char* label0;
        const char* label3;
    };
    // Label 0 always shows the main start. Label 3 shows the zoom end, and is empty without the
    // dual time base: the last case shows 250 us, not the main end.
    const Case cases[] = {
        {-50, 3, 1024, true, -0.005F, 0.005F, 0.001F, 0.005F, "-5.0 ms", "5.0 ms"},
        {-50, 3, 0, false, -0.005F, 0.005F, -0.005F, -0.001F, "-5.0 ms", ""},
        {0, 6, 500, true, 0.0F, 0.01F, 0.0F, 0.01F, "0", "10.0 ms"},
        {50, 0, 2000, true, 0.005F, 0.015F, 0.0145F, 0.015F, "5.0 ms", "15.0 ms"}, // pulled back to the end
        {-50, 0, 512, true, -0.005F, 0.005F, -0.00025F, 0.00025F, "-5.0 ms", "250.0 us"},
    };
    for (const Case& c : cases) {
        // Offset × 10000 + position gives each case its own number in the trace.
        SCOPED_TRACE(c.offset * 10000 + c.position);
        zc::TimebaseSettings& tb = inst.gSettings.Timebase;
        tb.TimeDivIndex = kOneMillisecond;
        tb.Offset = static_cast<std::int16_t>(c.offset);
        tb.DualTimeDivIndex = static_cast<std::int16_t>(c.zoomIndex);
        tb.DualPosition = static_cast<std::int16_t>(c.position);
        tb.DualTimebase = c.dual ? zc::kTrue : zc::kFalse;
        // Raised before every call so the check below shows that each update clears it.
        ctx.ZoomMarkerMoved = true;
        zw::UpdateTimeWindows(ctx);
        EXPECT_NEAR(tb.MainWindowStart, c.start, 1e-7F);
        EXPECT_NEAR(tb.MainWindowEnd, c.end, 1e-7F);
        EXPECT_NEAR(tb.ZoomWindowStart, c.zoomStart, 1e-7F);
        EXPECT_NEAR(tb.ZoomWindowEnd, c.zoomEnd, 1e-7F);
        EXPECT_EQ(w.lblTime(0).Caption(), c.label0);
        EXPECT_EQ(w.lblTime(3).Caption(), c.label3);
        EXPECT_FALSE(ctx.ZoomMarkerMoved);
    }
    // A time/div beyond the list starts again at the first entry.
    inst.gSettings.Timebase.TimeDivIndex = 17;
    zw::UpdateTimeWindows(ctx);
    EXPECT_EQ(inst.gSettings.Timebase.TimeDivIndex, 0);
}

TEST_F(PanelSync, ADraggedZoomWindowComesBackWithinOneStep) {
    zc::TimebaseSettings& tb = inst.gSettings.Timebase;
    tb.TimeDivIndex = kOneMillisecond;
    tb.Offset = -50;
    for (int zoomIndex = 0; zoomIndex <= 5; ++zoomIndex) {
        for (float centre : {-0.0049F, -0.002F, 0.0F, 0.0013F, 0.0049F}) {
            SCOPED_TRACE(std::to_string(zoomIndex) + " " + std::to_string(centre));
            tb.DualTimeDivIndex = static_cast<std::int16_t>(zoomIndex);
            const float width = 0.01F;
            // The zoom width is the main width scaled by the step over 20. For index 3 that is 4
            // ms, as in TimeWindows.
            const float zoom = width * static_cast<float>(zc::DualTimebaseStep(zoomIndex)) / 20.0F;
            // The window the user could drag there (kept inside the main window).
            const float start = std::clamp(centre - zoom / 2, -0.005F, 0.005F - zoom);
            tb.DualPosition = zw::TimeToDualPosition(ctx, start + zoom / 2);
            zw::UpdateTimeWindows(ctx);
            // One position unit is the free travel over 1024. At index 3 that is 6 ms / 1024,
            // about 5.9 µs, which is the most the round trip may lose.
            const float step = (width - zoom) / 1024.0F;
            EXPECT_NEAR(tb.ZoomWindowStart, start, step);
            EXPECT_NEAR(tb.ZoomWindowEnd, start + zoom, step);
        }
    }
    // A zoom window as wide as the main window has no travel, so any time maps to position 0.
    tb.DualTimeDivIndex = 6; // as wide as the main window
    EXPECT_EQ(zw::TimeToDualPosition(ctx, 0.003F), 0);
    EXPECT_EQ(zw::NearestDualTimeDivIndex(ctx, 0.0021F), 2);
    EXPECT_EQ(zw::NearestDualTimeDivIndex(ctx, 0.0015F), 1); // a tie takes the lower
    EXPECT_EQ(zw::NearestDualTimeDivIndex(ctx, 1.0F), 6);
}

TEST_F(PanelSync, FormatSeconds) {
    // Values below a femtosecond print as "0", the same as zero itself.
    EXPECT_EQ(zw::FormatSeconds(1e-16F), "0");
    EXPECT_EQ(zw::FormatSeconds(0.0F), "0");
    EXPECT_EQ(zw::FormatSeconds(1e-15F), "1.0 fs");
    EXPECT_EQ(zw::FormatSeconds(-0.0025F), "-2.5 ms");
}

TEST_F(PanelSync, MeasurementAndStatisticsPanesAreNeverShownTogether) {
    struct Case {
        bool measuresBefore, statisticsBefore;
        bool clickMeasures;
        bool measuresAfter, statisticsAfter;
    };
    // Clicking a pane that is shown hides it. Clicking one that is hidden shows it and hides the
    // other. The reset entry follows the statistics pane.
    const Case cases[] = {
        {false, false, true, true, false},  {false, false, false, false, true}, {true, false, false, false, true},
        {false, true, true, true, false},   {true, false, true, false, false},  {false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.measuresBefore) + std::to_string(c.statisticsBefore) +
                     std::to_string(c.clickMeasures));
        // The menu checks and the pictures start in agreement, so each case checks both after the
        // toggle.
        w.mnuMeasEnabled->SetChecked(c.measuresBefore);
        w.mnuMeasStat->SetChecked(c.statisticsBefore);
        w.MeasPicture.SetVisible(c.measuresBefore);
        w.StatPicture.SetVisible(c.statisticsBefore);
        if (c.clickMeasures)
            zw::ToggleMeasureDisplay(ctx);
        else
            zw::ToggleStatisticsDisplay(ctx);
        EXPECT_EQ(w.mnuMeasEnabled->Checked(), c.measuresAfter);
        EXPECT_EQ(w.mnuMeasStat->Checked(), c.statisticsAfter);
        EXPECT_EQ(w.MeasPicture.Visible(), c.measuresAfter);
        EXPECT_EQ(w.StatPicture.Visible(), c.statisticsAfter);
        EXPECT_EQ(w.mnuMeasReset->Enabled(), c.statisticsAfter);
    }
}

TEST_F(PanelSync, CursorsToggleInOneBatchAndTheCopyCaptionFollows) {
    w.SetActiveControl(&w.Readout);
    // The cursors start off here, so one toggle turns them on.
    zw::ToggleCursors(ctx);
    EXPECT_TRUE(w.CursorMenu->Checked());
    EXPECT_TRUE(w.ScopeDspDisp.Visible());
    EXPECT_TRUE(w.CsrMeasMenu->Enabled());
    EXPECT_EQ(w.CopyMenu->Caption(), "&Copy Cursors");
    // Both the chart and the instrument must be out of their suspended state after the batch.
    EXPECT_FALSE(Chart().RedrawSuspended());
    EXPECT_FALSE(inst.RedrawSuspended);
    // With statistics on, the copy caption names statistics instead of cursors.
    zw::ToggleSetupOption(ctx, zc::SetupOption::StatisticsOn);
    EXPECT_EQ(w.CopyMenu->Caption(), "&Copy Statistics");
}

TEST_F(PanelSync, RefreshingAFullSetupChangesNoSetting) {
    zc::ScopeSettings& s = inst.gSettings;
    s.Channel[1].VdivIndex = 6;
    s.Channel[1].OffsetValue = -25;
    s.Channel[1].OffsetOn = zc::kTrue;
    s.Channel[2].Coupling = 0;
    s.Channel[2].Colour = zc::kColourMagenta;
    s.Channel[3].Colour = 0x123456; // none of the eight: no selection
    s.Timebase.TimeDivIndex = 2;
    s.Timebase.Offset = 20;
    s.Timebase.DualTimebase = zc::kTrue;
    s.Timebase.DualTimeDivIndex = 4;
    s.Timebase.DualPosition = 300;
    s.Display.nScreens = 2;
    s.Trigger.Type = 3;
    s.Trigger.Mode = 1;
    s.Trigger.Method = 1;
    s.Trigger.Channel = 1;
    // The first refresh may adjust settings from this hand-set state. The snapshot is taken after
    // it, so the second refresh has to leave every setting as it found it.
    zw::RefreshPanelControls(ctx);
    // Runs the work the refresh queued on the main loop before comparing.
    zf::MainLoopWork::Run();
    const zc::ScopeSettings before = s;
    zw::RefreshPanelControls(ctx);
    zf::MainLoopWork::Run();
    EXPECT_TRUE(s == before);
    EXPECT_EQ(s.Trigger.Type, 3);
    EXPECT_TRUE(w.TrigTypeBut(1).Value());
    EXPECT_TRUE(w.TrigPolarityBut.Value());
    EXPECT_EQ(w.ChanColorCombo(2).ListIndex(), -1);
    EXPECT_EQ(w.ChanOffsetScroll(0).Value(), -25);
    EXPECT_TRUE(w.nScreensMenu[2]->Checked());
    // With the dual time base on, a single pane is not offered.
    EXPECT_FALSE(w.nScreensMenu[1]->Enabled());
    EXPECT_FALSE(inst.PanelRefreshing);
}

TEST_F(PanelSync, ExternalSourceInATwoEntryListBecomesChannelOne) {
    // Only "Chn 1" and "Chn 2" remain, so source index 2 has no entry.
    w.TrigChanCombo.RemoveItem(2);
    inst.gSettings.Trigger.Channel = 2;
    inst.gSettings.Channel[1].GainCode = 7;
    // The source falls back to channel 1, and the trigger gain is taken from channel 1's gain
    // code.
    zw::RefreshTriggerControls(ctx);
    EXPECT_EQ(inst.gSettings.Trigger.Channel, 0);
    EXPECT_EQ(inst.gSettings.Trigger.Gain, 7);
    EXPECT_EQ(w.TrigChanCombo.ListIndex(), 0);
}

TEST_F(PanelSync, ScreenLayouts) {
    struct Case {
        int screens;
        bool dual;
        int main[4];
        int twin[4];
        int xy;
    };
    const Case cases[] = {
        {1, false, {1, 1, 1, 1}, {1, 1, 1, 1}, 1}, {2, false, {1, 2, 1, 2}, {1, 2, 1, 2}, 2},
        {4, false, {1, 2, 3, 4}, {1, 2, 3, 4}, 4}, {2, true, {1, 1, 1, 1}, {2, 2, 2, 2}, 1},
        {4, true, {1, 2, 1, 2}, {3, 4, 3, 4}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screens) + (c.dual ? " dual" : ""));
        // The dual time base is off so that the switch to the other layout is not refused, as one
        // pane with dual is.
        inst.gSettings.Timebase.DualTimebase = zc::kFalse;
        zw::SetScreens(ctx, c.screens == 1 ? 2 : 1); // from another layout (the display still split:
                                                     // one pane has nothing to split)
        inst.gSettings.Timebase.DualTimebase = c.dual ? zc::kTrue : zc::kFalse;
        // The display's dual flag is kept equal to the time base's for the layout under test.
        inst.gSettings.Display.DualDisplay = inst.gSettings.Timebase.DualTimebase;
        zw::SetScreens(ctx, c.screens);
        EXPECT_EQ(Chart().PaneCount(), c.screens);
        EXPECT_TRUE(w.nScreensMenu[static_cast<std::size_t>(c.screens)]->Checked());
        for (int t = 1; t <= 4; ++t) {
            EXPECT_EQ(Chart().TraceAt(t)->Pane, c.main[t - 1]) << "trace " << t;
            EXPECT_EQ(Chart().TraceAt(zembra::display::TwinOf(t))->Pane, c.twin[t - 1]) << "twin " << t;
        }
        EXPECT_EQ(Chart().TraceAt(zembra::display::kLiveXYTrace)->Pane, c.xy);
    }
    // The count in force changes nothing, not even the markers; one pane
    // with the dual time base on is refused with a beep.
    ClearRecords();
    // The last case left four panes.
    zw::SetScreens(ctx, 4);
    EXPECT_TRUE(services.calls.empty());
    // The trace set-up and the repaint count are taken before the refused call, so any change it
    // made would show.
    const zembra::chart::TraceSetup setup = Chart().TraceSetupOf(1);
    const ChartActivity activity(Chart());
    zw::SetScreens(ctx, 1);
    EXPECT_EQ(window.beeps, 1);
    // The refused request leaves the stored count at four.
    EXPECT_EQ(inst.gSettings.Display.nScreens, 4);
    EXPECT_EQ(Chart().TraceSetupOf(1), setup);
    EXPECT_EQ(activity.repaints, 0);
}

TEST_F(PanelSync, CouplingsByBackEndKindAndCouplingText) {
    struct Case {
        std::int16_t kind;
        const char* coupling;
        bool enabled[6];
        // ChanCouple 0–2 are channel 1's AC, DC and ground, and 3–5 are channel 2's. With -1, the
        // ground pressed below stays.
        int pressedDc; // coupling pressed on both channels, -1 as they were
    };
    const Case cases[] = {
        {0, "", {false, true, false, false, true, false}, 1},
        {0, " ac ", {true, false, false, true, false, false}, 0},
        {3, "", {true, true, true, true, true, true}, -1},
        {3, "DC", {false, true, false, false, true, false}, 1},
        {23, "AC", {true, false, false, true, false, false}, 0},
        {22, "GND", {false, true, false, false, true, false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " '" + c.coupling + "'");
        for (int k = 0; k < 6; ++k) w.ChanCouple(k).SetEnabled(false);
        w.ChanCouple(2).SetValue(true); // channel 1 on ground
        w.ChanCouple(5).SetValue(true);
        zc::HardwareConfig config;
        config.DriverType = c.kind;
        config.Channels = 2;
        config.Coupling = zembra::platform::Variant(std::string(c.coupling));
        ClearRecords();
        zw::ApplyHardwareConfigToPanel(ctx, config);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(w.ChanCouple(k).Enabled(), c.enabled[k]) << k;
        // For -1 the expected index is 2, the ground coupling pressed above on both channels.
        const int expected = c.pressedDc < 0 ? 2 : c.pressedDc;
        EXPECT_EQ(inst.gSettings.Channel[1].Coupling, expected);
        EXPECT_EQ(inst.gSettings.Channel[2].Coupling, expected);
        EXPECT_TRUE(w.ChanCouple(expected).Value());
        EXPECT_TRUE(w.ChanCouple(3 + expected).Value());
        // Each applied configuration re-enables the trigger controls exactly once.
        EXPECT_EQ(services.Count("EnableTriggerControls"), 1);
    }
}

TEST_F(PanelSync, OneChannelDisablesChannelTwo) {
    zc::HardwareConfig config;
    config.DriverType = 3;
    config.Channels = 1;
    // With one channel, channel 2 is switched off and its enable button cannot be pressed. Its
    // colour list is greyed.
    zw::ApplyHardwareConfigToPanel(ctx, config);
    EXPECT_EQ(inst.gSettings.Channel[2].Enabled, zc::kFalse);
    EXPECT_FALSE(w.pbtChanEnable(1).Value());
    EXPECT_FALSE(w.pbtChanEnable(1).Enabled());
    EXPECT_EQ(w.ChanColorCombo(1).ForeColor(), zf::kLightGrey);
    // Going back to two channels re-enables the button and the channel.
    config.Channels = 2;
    zw::ApplyHardwareConfigToPanel(ctx, config);
    EXPECT_EQ(inst.gSettings.Channel[2].Enabled, zc::kTrue);
    EXPECT_TRUE(w.pbtChanEnable(1).Enabled());
}

TEST_F(PanelSync, TriggerLevelsBeyondANewLimitAreClamped) {
    inst.gSettings.Trigger.Upper = 8.0F;
    inst.gSettings.Trigger.Lower = -1.0F;
    // The new maximum of 5 V is read when the configuration is applied.
    fake.scope->properties[zc::scopeid::MaxTriggerLevel] = zembra::platform::Variant(5.0F);
    zc::HardwareConfig config;
    config.DriverType = 3;
    config.Channels = 2;
    // Upper is pulled to 5 V with a beep. Lower, already within range, keeps -1 V.
    zw::ApplyHardwareConfigToPanel(ctx, config);
    EXPECT_FLOAT_EQ(inst.gSettings.Trigger.Upper, 5.0F);
    EXPECT_FLOAT_EQ(inst.gSettings.Trigger.Lower, -1.0F);
    EXPECT_EQ(w.TrigHiDsp(0).Text(), "5.0 V");
    EXPECT_GE(window.beeps, 1);
}

TEST_F(PanelSync, ColourIndexOfTheEightAndNoneElse) {
    // The eight colours map to indexes 0–7 in list order and back again.
    const std::uint32_t eight[] = {zc::kColourBlack, zc::kColourRed,     zc::kColourGreen, zc::kColourYellow,
                                   zc::kColourBlue,  zc::kColourMagenta, zc::kColourCyan,  zc::kColourWhite};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(zw::ColourToPaletteIndex(eight[i]), i);
        EXPECT_EQ(zc::PaletteIndexToColour(i), eight[i]);
    }
    // Any other value has no index, including one above 24 bits.
    EXPECT_EQ(zw::ColourToPaletteIndex(0x808080), -1);
    EXPECT_EQ(zw::ColourToPaletteIndex(0x1000000), -1);
}

} // namespace
} // namespace panelstest
