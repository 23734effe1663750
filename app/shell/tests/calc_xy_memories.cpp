// The calculator's X-Y pair and imported memories in the running program
// (simulated instrument, manual clock, offscreen): "x xy y =" goes to the
// stored-pair trace 99 on display trace 3 or 4 and stays there through X-Y
// mode and acquisitions, follows channel 3's scale and colour, and gives its
// temporaries back only when it is let go; File > Import labels the memories
// that "Sel Mem n" shows.
#include <string>
#include <vector>

#include "calc_fixture.h"
#include "zembra/chart/chart_model.h"
#include "zembra/display/scope_display.h"
#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/import_command.h"
#include "zembra/lang/import_dialog.h"
#include "zembra/testsupport/temp_home.h"
#include "zembra/window/menus.h"

namespace calctest {
namespace {

using lang::kKeyChn;
using lang::kKeyDef;
using lang::kKeyEquals;
using lang::kKeyLParen;
using lang::kKeyMem;
using lang::kKeyMultiply;
using lang::kKeyRParen;
using lang::kKeySel;
using lang::kKeyXY;

namespace zd = zembra::display;
namespace zch = zembra::chart;

// Helpers that read the running shell directly: the display's trace map, the chart's traces by
// number and the waveform store's slots, so each test checks state rather than pixels.
class CalcXY : public CalcFixture {
protected:
    zd::TraceDisplay& Traces() { return m_shell->Display().Traces(); }
    const zch::Trace& ChartTrace(int t) { return *m_shell->Panel().Chart().TraceAt(t); }
    // Counts store slots of kind SlotTemporary from kFirstTempSlot up to and including
    // WaveformCount(); the inclusive bound means the last index read is WaveformCount() itself,
    // and a pair held in a temporary shows here as one.
    int TemporariesInUse() {
        const zc::WaveformStore& store = m_shell->inst.Waveforms;
        int n = 0;
        for (std::int16_t s = zc::kFirstTempSlot; s <= store.WaveformCount(); ++s)
            if (store.Slots()[static_cast<std::size_t>(s)].Kind == zc::SlotTemporary) ++n;
        return n;
    }
    // Trace 99's points as loaded: Y values, then X values.
    std::pair<std::vector<float>, std::vector<float>> PairPoints() {
        // Only the first Count values of Y and X are copied, so comparisons see the points the
        // chart holds for trace 99 and nothing past them.
        const zch::Trace& t = ChartTrace(99);
        return {std::vector<float>(t.Y.begin(), t.Y.begin() + t.Count),
                std::vector<float>(t.X.begin(), t.X.begin() + t.Count)};
    }
};

TEST_F(CalcXY, TheKeypadsPairTakesTrace3AndOutlivesXYModeAndAcquisitions) {
    zs::Shell& shell = Ready();
    zw::ScopePanel& w = shell.Panel();
    // Channel 1's samples become the pair's X and channel 2's its Y, because "Chn 1 xy Chn 2" keys
    // channel 1 first; the later checks compare trace 99's X with x and its Y with y.
    const std::vector<float> x = Samples(0), y = Samples(1);
    ASSERT_FALSE(x.empty());
    Keys({kKeyChn, 1, kKeyXY, kKeyChn, 2, kKeyEquals});
    // The streamed prompt is only evaluated when the assertion fails, that is when History holds a
    // box, so front() is never called on an empty history; the same holds for the other such
    // assertions below.
    ASSERT_TRUE(m_messages->History().empty()) << m_messages->History().front().prompt;
    EXPECT_EQ(Traces().XY.MemoryXSlot, 0);
    EXPECT_EQ(Traces().XY.MemoryYSlot, 1);
    // Display trace 3 now maps to the pair entry, not to a memory slot, and trace 99 takes trace
    // 3's pane and colour.
    EXPECT_EQ(Traces().MapOf(3), zd::kXYPairEntry);
    EXPECT_TRUE(ChartTrace(99).Visible);
    EXPECT_FALSE(ChartTrace(98).Visible) << "not the live X-Y trace";
    const auto points = PairPoints();
    EXPECT_EQ(points.first, y);
    EXPECT_EQ(points.second, x);
    EXPECT_EQ(ChartTrace(99).Pane, ChartTrace(3).Pane);
    EXPECT_EQ(ChartTrace(99).Color, ChartTrace(3).Color);
    // Kept so that after X-Y mode an unchanged DataVersion shows the pair was never reloaded.
    const std::uint64_t loaded = ChartTrace(99).DataVersion;

    // X-Y mode on, a record in it, and off again: the pair stays as it was.
    w.XYModeCheck.UserClick();
    ASSERT_EQ(shell.inst.gSettings.Timebase.XYMode, zc::kTrue);
    // One single record, then 20 loop passes of 20 manual-clock ticks each, so the record can
    // finish while X-Y mode is on.
    w.SingleCmd.Press();
    for (int i = 0; i < 20; ++i) {
        Tick(20);
        shell.LoopPass();
    }
    EXPECT_TRUE(ChartTrace(98).Visible) << "the record went to the live X-Y trace";
    w.XYModeCheck.UserClick();
    ASSERT_EQ(shell.inst.gSettings.Timebase.XYMode, zc::kFalse);
    EXPECT_TRUE(ChartTrace(99).Visible);
    // Same version and same points: neither X-Y mode nor its record touched the stored pair.
    EXPECT_EQ(ChartTrace(99).DataVersion, loaded);
    EXPECT_EQ(PairPoints(), points);
    EXPECT_EQ(Traces().MapOf(3), zd::kXYPairEntry);
    EXPECT_EQ(Traces().XY.MemoryXSlot, 0);
    EXPECT_EQ(Traces().XY.MemoryYSlot, 1);
    EXPECT_TRUE(m_messages->History().empty());
}

TEST_F(CalcXY, ChannelThreesScaleAndColourRedrawThePair) {
    zs::Shell& shell = Ready();
    zw::ScopePanel& w = shell.Panel();
    Keys({kKeyChn, 1, kKeyXY, kKeyChn, 2, kKeyEquals});
    ASSERT_EQ(Traces().MapOf(3), zd::kXYPairEntry);
    const zch::ChartModel& chart = w.Chart();
    const std::uint64_t loaded = ChartTrace(99).DataVersion;

    // Trace 99 draws Y on channel 3's scale, X on channel 4's.
    const int vdiv = w.ChanVdivCombo(2).ListIndex();
    // Steps to a neighbouring scale entry (one lower, or 1 when at 0), so the selection always
    // changes if the list has two entries; ChanVdivCombo(2) is channel 3's.
    w.ChanVdivCombo(2).UserSelect(vdiv > 0 ? vdiv - 1 : vdiv + 1);
    EXPECT_EQ(chart.AxisAt(99)->YSpan, chart.AxisAt(3)->YSpan);
    EXPECT_EQ(chart.AxisAt(99)->YMin, chart.AxisAt(3)->YMin);
    // A larger DataVersion shows the scale change reloaded trace 99, not just its axis.
    EXPECT_GT(ChartTrace(99).DataVersion, loaded) << "redrawn";

    const int colour = w.ChanColorCombo(2).ListIndex();
    // Picks 2 when the colour is 1 and 1 otherwise, so the colour always changes.
    w.ChanColorCombo(2).UserSelect(colour == 1 ? 2 : 1);
    EXPECT_EQ(ChartTrace(99).Color, ChartTrace(3).Color);
    EXPECT_TRUE(ChartTrace(99).Visible);
    EXPECT_TRUE(m_messages->History().empty());
}

TEST_F(CalcXY, ThePairsTemporariesGoBackWhenTheDisplayLetsThemGo) {
    zs::Shell& shell = Ready();
    const std::vector<float> x = Samples(0);
    // The doubled channel 1 cannot be a plain channel slot, so it lands in a temporary that the
    // pair's X then holds.
    Keys({kKeyChn, 1, kKeyMultiply, 2, kKeyXY, kKeyChn, 2, kKeyEquals});
    ASSERT_TRUE(m_messages->History().empty()) << m_messages->History().front().prompt;
    ASSERT_EQ(TemporariesInUse(), 1) << "the doubled channel 1 is held for the pair";
    const std::int16_t held = Traces().XY.MemoryXSlot;
    ASSERT_GE(held, zc::kFirstTempSlot);
    // Redrawn from the store: the held slot still has the doubled samples.
    zf::ComboBox& vdiv = shell.Panel().ChanVdivCombo(3);
    // Channel 4's scale drives the pair's X, so changing it redraws trace 99 from the store;
    // selecting 0, or 1 when already at 0, always changes it.
    vdiv.UserSelect(vdiv.ListIndex() > 0 ? 0 : 1);
    const auto points = PairPoints();
    ASSERT_EQ(points.second.size(), x.size());
    // Each X point equals twice channel 1's sample, proving the held temporary was not freed or
    // overwritten before the redraw.
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(points.second[i], 2 * x[i]) << i;

    // A new pair: the old temporary goes, the new one stays.
    Keys({kKeyChn, 1, kKeyXY, kKeyLParen, kKeyChn, 2, kKeyMultiply, 3, kKeyRParen, kKeyEquals});
    ASSERT_TRUE(m_messages->History().empty()) << m_messages->History().front().prompt;
    EXPECT_EQ(TemporariesInUse(), 1);
    EXPECT_EQ(Traces().XY.MemoryXSlot, 0);
    EXPECT_GE(Traces().XY.MemoryYSlot, zc::kFirstTempSlot);
    // Erase lets the pair go: nothing is held.
    shell.Display().Selection().EraseTraces();
    EXPECT_EQ(TemporariesInUse(), 0);
    EXPECT_EQ(Traces().XY.MemoryXSlot, -1);
    EXPECT_EQ(Traces().MapOf(3), -1);
    EXPECT_FALSE(ChartTrace(99).Visible);
    EXPECT_TRUE(m_messages->History().empty());
}

TEST_F(CalcXY, AnImportedMemoryShowsItsLabelInsteadOfItsEarlierDefinition) {
    zs::Shell& shell = Ready();
    // Memory 3 defined on the keypad first.
    Keys({kKeyDef, kKeyMem, 3, kKeyEquals, kKeyChn, 1, kKeyEquals});
    Keys({kKeySel, kKeyMem, 3, kKeyEquals});
    // Before the import the readout shows the keypad definition; the last assertion checks that
    // the import replaces it.
    ASSERT_EQ(shell.Panel().KbdReadout.Caption(), "<Mem3 = Chn1>");

    const std::string path = (m_home.root() / "set.dat").string();
    // A one-channel ASCII data set of three values with CRLF lines; its Instrument line is what
    // the title is later checked to begin with.
    zembra::testsupport::WriteFile(path,
                                   std::string("Start Global\r\nDate: 12/14/26\r\nTime: 10:11:12\r\n"
                                               "SampleSetSize 3\r\nRateMantissa 1000\r\nRateExponent -8\r\n"
                                               "DataMode ASCII\r\nInstrument Bench\r\nProduct ZMBHSCOPE.OCX\r\n"
                                               "Channels 1\r\nEnd \r\nStart Channel\r\nChannel 0\r\n"
                                               "Polarity Bipolar\r\nFSMantissa 1000\r\nFSExponent -2\r\n"
                                               "DataSize 12\r\nEnd \r\nStart Data\r\n2047\r\n-5\r\n0\r\nEnd \r\n"));
    std::string title;
    // Replaces the import dialog's modal run: the first data set is selected, checked and sent to
    // memory 3, and its title is captured before Ok closes the dialog.
    shell.Import().SetDialogRunner([&](lang::ImportDialogPresenter& p) {
        p.SelectRow(0);
        p.SetChecked(0, true);
        p.SetDestination(0, 3);
        title = shell.Importer().DataSetTitle(0);
        EXPECT_TRUE(p.Ok());
    });
    // Scripted answer for the file chooser the Import item opens, naming the file just written.
    m_files->Answer(zf::FileChoice{path, 1});
    ASSERT_NE(shell.Panel().mnuImport, nullptr);
    shell.Panel().mnuImport->Choose();
    ASSERT_TRUE(m_messages->History().empty()) << m_messages->History().front().prompt;
    ASSERT_EQ(shell.inst.Waveforms.GetWaveformLength(zc::MemorySlot(3)), 3);
    // rfind at position 0 is a starts-with test: the title must begin with "Bench ".
    ASSERT_EQ(title.rfind("Bench ", 0), 0U) << title;

    Keys({kKeySel, kKeyMem, 3, kKeyEquals});
    EXPECT_EQ(shell.Panel().KbdReadout.Caption(), "<Chn 1 " + title + ">");
    EXPECT_TRUE(m_messages->History().empty());
}

} // namespace
} // namespace calctest
