// The program's main road through the joined pieces, in process on the
// offscreen platform with a manual clock: live records drawn by the trace
// display, a panel change reaching the scope-hardware control through its
// wired handler, and a measurement readout filled by the acquisitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "window_hooks.h"
#include "zembra/chart/chart_model.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/value_text.h"
#include "zembra/display/measure.h"
#include "zembra/display/scope_display.h"
#include "zembra/scopectl/scope_interface.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace zc = zembra::core;
namespace zm = zembra::measure;
namespace scopeid = zembra::scopectl::dispid;

class MainRoad : public ShellFixture {
protected:
    zs::Shell& Started() {
        zs::Shell& shell = MakeShell();
        EXPECT_EQ(shell.Start(), 0);
        shell.Panel().AutoSaveMenu->SetChecked(false);
        return shell;
    }
    // Runs until display trace `trace` was loaded `records` more times (at
    // most two simulated seconds); the loads seen.
    int RunRecords(zs::Shell& shell, int trace, int records) {
        const zembra::chart::Trace* t = shell.Panel().Chart().TraceAt(trace);
        const std::uint64_t first = t != nullptr ? t->DataVersion : 0;
        int seen = 0;
        for (int i = 0; i < 100 && seen < records; ++i) {
            Tick(20);
            shell.LoopPass();
            t = shell.Panel().Chart().TraceAt(trace);
            if (t != nullptr) seen = static_cast<int>(t->DataVersion - first);
        }
        return seen;
    }
};

TEST_F(MainRoad, ARunDrawsBothChannelsThroughTheTraceDisplay) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    ASSERT_EQ(&shell.inst.Display(), static_cast<zc::DisplayHooks*>(&shell.Display()));
    w.RunStopCmd.Press();
    ASSERT_GE(RunRecords(shell, 2, 2), 2) << "channel 2 keeps arriving";
    EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunRunning);
    for (std::int16_t trace : {1, 2}) {
        SCOPED_TRACE(trace);
        const zembra::chart::Trace* t = w.Chart().TraceAt(trace);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->Visible);
        EXPECT_GT(t->Count, 100) << "a whole record, not a stub";
        EXPECT_EQ(shell.Display().Traces().MapOf(trace), trace - 1) << "channel slot on its display trace";
        EXPECT_TRUE(shell.Display().IsWaveformShown(static_cast<std::int16_t>(trace - 1)));
        // In the channel's own palette colour.
        const std::uint32_t colour = shell.inst.gSettings.Channel[trace].Colour;
        EXPECT_EQ(t->Color, zembra::display::TraceDisplay::ColourToPaletteEntry(colour));
    }
    // Erase takes the live traces off through the display.
    w.RunStopCmd.Press();
    Tick(20);
    w.EraseCmd.Press();
    EXPECT_FALSE(w.Chart().TraceAt(1)->Visible);
    w.Unload();
}

// A zoom-marker drag on the chart reaches the panels' flag through the
// display's port: the next zoom-position change snaps to the marker.
TEST_F(MainRoad, AZoomMarkerDragSetsThePanelsMarkerFlag) {
    zs::Shell& shell = Started();
    ASSERT_FALSE(shell.Panels().ZoomMarkerMoved);
    zembra::display::PointerMachine& pointer = shell.Display().Pointer();
    pointer.HandlePlotMouseDown(1, 0, 400, 100, 9);
    ASSERT_EQ(pointer.Machine.State, zembra::display::DraggingMarker);
    pointer.HandlePlotMouseMove(1, 0, 540, 100, 0);
    EXPECT_TRUE(shell.Panels().ZoomMarkerMoved);
    pointer.HandlePlotMouseUp(1, 0, 540, 100, 0);
    shell.Panel().Unload();
}

TEST_F(MainRoad, AVoltsPerDivisionChangeReachesTheControlThroughTheWiredHandler) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    const std::int16_t before = shell.inst.gSettings.Channel[1].VdivIndex;
    const int wanted = before >= 2 ? before - 2 : before + 2;
    ASSERT_LT(wanted, w.ChanVdivCombo(0).ListCount());
    w.ChanVdivCombo(0).SetListIndex(wanted);
    EXPECT_EQ(shell.inst.gSettings.Channel[1].VdivIndex, wanted);
    shell.inst.ScopeControl().Put(scopeid::ChnThis, std::int16_t{0});
    EXPECT_EQ(shell.inst.ScopeControl().Get<std::int16_t>(scopeid::ChnSensitivity), wanted)
        << "the simulated board's sensitivity is the list index";
    // The display's readout names the new scale of the channel under the pointer.
    const std::string shown = w.ChnVdivText.Caption();
    EXPECT_NE(shown.find("V/div"), std::string::npos) << shown;
    // The next record is drawn on the new scale: eight divisions of it.
    w.RunStopCmd.Press();
    ASSERT_GE(RunRecords(shell, 1, 1), 1);
    const float perDiv = zc::VoltsPerDiv(shell.inst, static_cast<std::int16_t>(wanted));
    ASSERT_GT(perDiv, 0.0F);
    const zembra::chart::Trace* t = w.Chart().TraceAt(1);
    ASSERT_NE(t, nullptr);
    const zembra::chart::Axis* axis = w.Chart().AxisAt(t->Axis);
    ASSERT_NE(axis, nullptr);
    EXPECT_NEAR(axis->YSpan, 8 * perDiv, 8 * perDiv * 1e-4);
    w.RunStopCmd.Press();
    w.Unload();
}

TEST_F(MainRoad, AMeasurementReadoutShowsAValueAfterThreeRecords) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    zm::ReadoutView& view = shell.Measure().View();
    ASSERT_TRUE(w.mnuMeasEnabled->Choose());
    ASSERT_TRUE(w.MeasPicture.Visible());
    ASSERT_TRUE(view.MeasPictureVisible());
    const std::string caption = view.Caption(zm::ReadoutField::MeasDispLabel, 0);
    EXPECT_FALSE(caption.empty()) << "the factory readouts are labelled at load";
    w.RunStopCmd.Press();
    ASSERT_GE(RunRecords(shell, 1, 3), 3);
    w.RunStopCmd.Press();
    EXPECT_TRUE(shell.Measure().LibraryBound()) << "the measurement library was bound";
    const std::string value = view.Caption(zm::ReadoutField::MeasDispText, 0);
    EXPECT_FALSE(value.empty());
    EXPECT_NE(value.find_first_of("0123456789"), std::string::npos) << value;
    // The setups' record is the one the measurements read.
    EXPECT_EQ(&shell.SetupHost().Measurements(), &shell.Measure().Setup());
    w.Unload();
}

TEST_F(MainRoad, TheRemoteOffsetCommandAppliesTheNamedChannelsTextOnly) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    // Channel 1 at its list's first scale, offset text typed remotely.
    struct Case {
        const char* tag;
        bool applies;
    } const cases[] = {{"0", true}, {"4", false}, {"-1", false}, {"abc", false}, {"", false}, {"0.2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tag '") + c.tag + "'");
        w.ChanOffsetScroll(0).SetValue(0);
        const std::int16_t before = shell.inst.gSettings.Channel[1].OffsetValue;
        const float perDiv = zc::VoltsPerDiv(shell.inst, shell.inst.gSettings.Channel[1].VdivIndex);
        ASSERT_GT(perDiv, 0.0F);
        w.ChanOffsetDsp(0).SetText(zc::FormatEngineering(perDiv) + "V"); // one division up
        w.SubDispatcher.SetTag(c.tag);
        w.SubDispatcher.SetCaption("");
        w.SubDispatcher.SetCaption("1");
        if (c.applies)
            EXPECT_EQ(shell.inst.gSettings.Channel[1].OffsetValue, -10);
        else
            EXPECT_EQ(shell.inst.gSettings.Channel[1].OffsetValue, before);
    }
    w.Unload();
}

// A channel switched off leaves the chart at once, its zoom twin too, and
// stays off it through more records of the other channel and a redraw of
// every channel; its stored samples stay. Switched on, it comes back with
// its next record, not with the old one.
TEST_F(MainRoad, AChannelSwitchedOffLeavesTheChartUntilItsNextRecord) {
    struct Row {
        int channel;
        bool dual;    // the dual time base on (the zoom twins drawn)
        bool xy;      // in X-Y mode when switched off (which ends it)
        bool running; // switched off and on during a continuous run
    };
    const Row rows[] = {
        {1, false, false, true}, {2, false, false, true}, {1, true, false, true},
        {2, true, false, true},  {2, false, false, false}, {1, false, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("channel " + std::to_string(r.channel) + (r.dual ? ", dual" : "") + (r.xy ? ", X-Y" : "") +
                     (r.running ? ", running" : ", stopped"));
        zs::Shell& shell = Started();
        zw::ScopePanel& w = shell.Panel();
        const zembra::chart::ChartModel& chart = w.Chart();
        const int n = r.channel;
        const int other = 3 - n;
        const auto visible = [&](int trace) { return chart.TraceAt(trace)->Visible; };
        if (r.dual) {
            w.DualTimeCheck.UserClick();
            ASSERT_NE(shell.inst.gSettings.Display.DualDisplay, 0);
        }
        if (r.running) {
            w.RunStopCmd.Press();
            ASSERT_GE(RunRecords(shell, r.xy ? other : n, 2), 2);
            if (r.xy) {
                w.XYModeCheck.UserClick();
                ASSERT_EQ(shell.inst.gSettings.Timebase.XYMode, zc::kTrue);
                ASSERT_GE(RunRecords(shell, zembra::display::kLiveXYTrace, 1), 1);
            }
        } else {
            w.SingleCmd.Press();
            ASSERT_GE(RunRecords(shell, n, 1), 1);
        }
        // X-Y mode draws the pair on trace 98 in place of traces 1 and 2.
        ASSERT_EQ(visible(n), !r.xy);
        ASSERT_EQ(visible(n + 4), r.dual);
        const std::int16_t slot = static_cast<std::int16_t>(n - 1);
        std::vector<float> kept(static_cast<std::size_t>(shell.inst.Waveforms.GetWaveformLength(slot)));
        shell.inst.Waveforms.GetWaveformSamples(slot, kept);
        ASSERT_FALSE(kept.empty());

        w.pbtChanEnable(n - 1).UserClick();
        ASSERT_EQ(shell.inst.gSettings.Channel[n].Enabled, zc::kFalse);
        EXPECT_FALSE(visible(n));
        EXPECT_FALSE(visible(n + 4)) << "the zoom twin";
        if (r.xy) {
            EXPECT_EQ(shell.inst.gSettings.Timebase.XYMode, zc::kFalse);
            EXPECT_FALSE(visible(zembra::display::kLiveXYTrace));
        }
        EXPECT_TRUE(visible(other)) << "the other channel stays";
        if (r.running) {
            EXPECT_GE(RunRecords(shell, other, 2), 2) << "the other channel keeps arriving";
        }
        shell.Display().Traces().RedrawChannels(); // as a setup's recall asks
        EXPECT_FALSE(visible(n));
        EXPECT_FALSE(visible(n + 4));
        std::vector<float> now(kept.size());
        shell.inst.Waveforms.GetWaveformSamples(slot, now);
        EXPECT_EQ(now, kept) << "the stored samples stay";

        const std::uint64_t loaded = chart.TraceAt(n)->DataVersion;
        w.pbtChanEnable(n - 1).UserClick();
        ASSERT_EQ(shell.inst.gSettings.Channel[n].Enabled, zc::kTrue);
        EXPECT_FALSE(visible(n)) << "not with the old record";
        if (!r.running) w.SingleCmd.Press();
        EXPECT_GE(RunRecords(shell, n, 1), 1);
        EXPECT_GT(chart.TraceAt(n)->DataVersion, loaded);
        EXPECT_TRUE(visible(n)) << "with its next record";
        EXPECT_EQ(visible(n + 4), r.dual);
        EXPECT_TRUE(visible(other));
        if (r.running) w.RunStopCmd.Press();
        Tick(20);
        EXPECT_EQ(Prompts(), std::vector<std::string>{});
        w.Unload();
    }
}

} // namespace
} // namespace shelltest
