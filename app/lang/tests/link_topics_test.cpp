// The link topics' tables and the readout panes' copy texts, byte for byte on
// small snapshots.
#include <gtest/gtest.h>

#include <string>

#include "zembra/lang/link_topics.h"

namespace zl = zembra::lang;

namespace {

// A main window 0..10 ms, the pointer at 5 ms / -0.25 V, 0.5 V/div, the
// cursors at 1 ms, 3 ms, -0.5 V and 0.25 V.
zl::LinkSnapshot Fixture() {
    zl::LinkSnapshot s;
    s.mainWindowStart = 0;
    s.mainWindowEnd = 0.01F;
    // The zoom window shows in the tables only when dualTimebase is set.
    s.zoomWindowStart = 0.004F;
    s.zoomWindowEnd = 0.006F;
    s.pointerReadoutX = 0.005F;
    s.pointerReadoutY = -0.25F;
    s.shownVoltsPerDiv = 0.5F;
    s.cursors = zl::MakeCursorValues(0.001F, 0.003F, -0.5F, 0.25F);
    // Each inner group is one measurement in the order current, max, min, avg; the statistics
    // table below reads Vpp-C1 from the first group as Cur 1, Max 2, min .5, Avg 1.25.
    s.readouts = {{{1, 2, 0.5F, 1.25F}, {-0.25F, 0, -0.5F, -0.125F}, {1000, 1000, 1000, 1000}, {0, 0, 0, 0}}};
    s.readoutStatus = "Stopped";
    s.chnVdivText = "C1(500mV/div)";
    s.mouseDispText = {"C1(5.00ms)", "-250.0mV"};
    s.lblTime = {"0.000s", "10.00ms", "4.000ms", "6.000ms"};
    s.csrDispText = {"1.000ms", "3.000ms", "-500.0mV", "250.0mV", "2.000ms", "750.0mV"};
    s.csrDscrText = {"T1", "T2", "V1", "V2", "dT", "dV"};
    s.measDispLabel = {"Vpp-C1", "Vavg-C1", "Freq-C1", "Vtop-C2"};
    s.measDispText = {"1.000V", "-250.0mV", "1.000KHz", "0.000V"};
    s.measStatLabel = {"Vpp-C1", "Vavg-C1", "Freq-C1", "Vtop-C2"};
    s.measDispMax = {"2.000V", "0.000V", "1.000KHz", "0.000V"};
    s.measDispMin = {"500.0mV", "-500.0mV", "1.000KHz", "0.000V"};
    s.measDispAvg = {"1.250V", "-125.0mV", "1.000KHz", "0.000V"};
    s.measDispCrt = {"1.000V", "-250.0mV", "1.000KHz", "0.000V"};
    return s;
}

std::string LastRow(const std::string& table) {
    // Searching from size() - 3 skips the table's final CR LF, so the match found is the one
    // before the last row; for "a\r\nb\r\n", rfind from 3 finds 1 and the result is "b\r\n", and a
    // one-row table gives npos and so the whole text.
    const std::size_t end = table.rfind("\r\n", table.size() - 3);
    return table.substr(end == std::string::npos ? 0 : end + 2);
}

// Row n (from 1) with its CR LF.
std::string Row(const std::string& table, int n) {
    std::size_t from = 0;
    // Each pass skips one row and its CR LF; for Row(t, 3) two rows are skipped.
    for (int i = 1; i < n; ++i) from = table.find("\r\n", from) + 2;
    return table.substr(from, table.find("\r\n", from) + 2 - from);
}

int RowCount(const std::string& table) {
    int n = 0;
    // Counts CR LF pairs, so text after the last pair is not counted as a row.
    for (std::size_t at = table.find("\r\n"); at != std::string::npos; at = table.find("\r\n", at + 2)) ++n;
    return n;
}

} // namespace

TEST(LinkTopicsNumbers, PlainAndVariantForms) {
    struct Case {
        float x;
        const char* plain;
        const char* variant;
    };
    // The cases show the plain form putting a space where a minus would go and dropping the zero
    // before the point, while the variant form does neither; both switch to exponent form with up
    // to seven significant digits for 123456789 and for 0.00001.
    for (const Case& c :
         {Case{0.5F, " .5", "0.5"}, Case{-0.25F, "-.25", "-0.25"}, Case{0, " 0", "0"}, Case{0.005F, " .005", "0.005"},
          Case{1234567.0F, " 1234567", "1234567"}, Case{123456789.0F, " 1.234568E+08", "1.234568E+08"},
          Case{0.00001F, " 1E-05", "1E-05"}, Case{-2.5e-7F, "-2.5E-07", "-2.5E-07"}}) {
        EXPECT_EQ(zl::LinkNumber(c.x), c.plain) << c.x;
        EXPECT_EQ(zl::LinkVariant(c.x), c.variant) << c.x;
    }
}

TEST(LinkTopicsText, CaptionHeadAndRemoveText) {
    // The head is the text before the first "(".
    EXPECT_EQ(zl::CaptionHead("C1'(2.000ms)"), "C1'");
    EXPECT_EQ(zl::CaptionHead("Cxy"), "Cxy"); // no "(": the whole caption
    EXPECT_EQ(zl::CaptionHead(""), "");

    struct Case {
        const char* text;
        const char* part;
        const char* out;
    };
    // The cases show the match ignores case, must be followed by a tab or the end (so "\tCursorsX"
    // is kept), removes only the first hit, and leaves the text alone for an empty part or no
    // match.
    for (const Case& c : {Case{"System\tMeasures\tReadout", "\tMeasures", "System\tReadout"},
                          Case{"System\tReadout\tMEASURES", "\tmeasures", "System\tReadout"},
                          Case{"System\tCursors\tCursors", "\tCursors", "System\tCursors"}, // first only
                          Case{"System\tCursorsX\tCursors", "\tCursors", "System\tCursorsX"},
                          Case{"System\tReadout", "\tMeasures", "System\tReadout"}, Case{"System", "", "System"},
                          Case{"", "\tX", ""}}) {
        EXPECT_EQ(zl::RemoveText(c.text, c.part), c.out) << c.text << " - " << c.part;
    }
    // Application, topic and item are joined with "|" and "!".
    EXPECT_EQ(zl::LinkReference("Zembra", "System", "ScopeDsp"), "Zembra|System!ScopeDsp");
}

TEST(LinkTopicsText, TopicsListAfterLoadingMeasuresTwice) {
    // A topic window's load: remove it, then append it; its unload: remove it.
    auto load = [](const std::string& topics, const std::string& t) {
        // Removing before appending keeps each topic once and moves it to the end.
        return zl::RemoveText(topics, "\t" + t) + "\t" + t;
    };
    auto unload = [](const std::string& topics, const std::string& t) { return zl::RemoveText(topics, "\t" + t); };
    std::string topics = "System\tControl\tReadout";
    topics = load(topics, "Measures");
    topics = load(topics, "Cursors");
    topics = unload(topics, "Measures");
    topics = load(topics, "Measures");
    topics = unload(topics, "Measures");
    topics = load(topics, "Measures");
    // Trace: Measures then Cursors appended, Measures removed and appended after Cursors, then
    // removed and appended again, which leaves the same order.
    EXPECT_EQ(topics, "System\tControl\tReadout\tCursors\tMeasures");
    EXPECT_EQ(load(topics, "Measures"), topics); // a second load without unload keeps one entry
}

TEST(LinkTopicsCursors, CursorValuesAndTheirDifferences) {
    const zl::CursorValues c = zl::MakeCursorValues(0.001F, 0.003F, -0.5F, 0.25F);
    EXPECT_FLOAT_EQ(c.t1, 0.001F);
    EXPECT_FLOAT_EQ(c.t2, 0.003F);
    // dt = t2 - t1 = 0.002 and dv = v2 - v1 = 0.25 - (-0.5) = 0.75.
    EXPECT_FLOAT_EQ(c.dt, 0.002F);
    EXPECT_FLOAT_EQ(c.v1, -0.5F);
    EXPECT_FLOAT_EQ(c.v2, 0.25F);
    EXPECT_FLOAT_EQ(c.dv, 0.75F);
}

TEST(LinkTopicsTables, MeasurementsTableWithAndWithoutItsPane) {
    zl::LinkSnapshot s = Fixture();
    // The title row is padded with blank cells to the table's four columns; row two holds main
    // start, pointer X, pointer Y and main end, and row three holds the volts per division between
    // blanks.
    const std::string head = "Zembra Measurements\t \t \t \t\r\n"
                             " 0\t .005\t-.25\t .01\r\n"
                             " \t .5\tV/div\t \r\n";
    // Without the measures pane the status row follows the head directly: four rows.
    EXPECT_EQ(zl::MeasuresTable(s), head + "Stopped\t \t \t \t\r\n");
    EXPECT_EQ(RowCount(zl::MeasuresTable(s)), 4);

    // The pane adds two rows, each holding two current values with their labels; dual time base
    // puts the zoom start and end in variant form into row three's outer cells, and the keyboard
    // entry takes the status row's last cell.
    s.measPictureVisible = true;
    s.dualTimebase = true;
    s.kbdReadout = "2+3";
    EXPECT_EQ(zl::MeasuresTable(s), "Zembra Measurements\t \t \t \t\r\n"
                                    " 0\t .005\t-.25\t .01\r\n"
                                    "0.004\t .5\tV/div\t0.006\r\n"
                                    " 1\tVpp-C1\t-.25\tVavg-C1\r\n"
                                    " 1000\tFreq-C1\t 0\tVtop-C2\r\n"
                                    "Stopped\t \t \t2+3\r\n");
}

TEST(LinkTopicsTables, CursorsTable) {
    zl::LinkSnapshot s = Fixture();
    // The cursor rows write their first value in plain form and the others in variant form; the
    // blank second and fifth cells of the head rows keep them six columns wide.
    EXPECT_EQ(zl::CursorsTable(s), "Zembra Cursors\t \t \t \t \t \t\r\n"
                                   "  0\t \t .005\t-.25\t \t .01\r\n"
                                   " \t \t .5\tV/div\t \t \r\n"
                                   " .001\tT1\t0.003\tT2\t0.002\tdT\r\n"
                                   "-.5\tV1\t0.25\tV2\t0.75\tdV\r\n"
                                   "Stopped\t \t \t \t \t \t\r\n");
    // An entry takes the last cell: one cell fewer than without one.
    s.kbdReadout = "Def 1 = 2";
    EXPECT_EQ(LastRow(zl::CursorsTable(s)), "Stopped\t \t \t \t \tDef 1 = 2\r\n");
    s.dualTimebase = true;
    // Dual time base fills row three's first and last cells with the zoom window, as in the
    // measures table.
    EXPECT_EQ(Row(zl::CursorsTable(s), 3), "0.004\t \t .5\tV/div\t \t0.006\r\n");
}

TEST(LinkTopicsTables, StatisticsTable) {
    zl::LinkSnapshot s = Fixture();
    // Max, min, Avg and Cur each take their field from every measurement's group, one column per
    // label.
    EXPECT_EQ(zl::StatisticsTable(s), "Zembra Statistics\t \t \t \t \t\r\n"
                                      " \tVpp-C1\tVavg-C1\tFreq-C1\tVtop-C2\r\n"
                                      "Max\t 2\t 0\t 1000\t 0\r\n"
                                      "min\t .5\t-.5\t 1000\t 0\r\n"
                                      "Avg\t 1.25\t-.125\t 1000\t 0\r\n"
                                      "Cur\t 1\t-.25\t 1000\t 0\r\n"
                                      "Stopped\t \t \t \t\r\n");
    s.kbdReadout = "Meas";
    EXPECT_EQ(LastRow(zl::StatisticsTable(s)), "Stopped\t \t \t \tMeas\r\n");
}

TEST(LinkTopicsTables, ReadoutTable) {
    zl::LinkSnapshot s = Fixture();
    const std::string table = zl::ReadoutTable(s);
    // Row two's second cell is the caption head of the pointer's time text, "C1" from
    // "C1(5.00ms)"; row three's is the head of the channel's volts-per-division text.
    EXPECT_EQ(table, "Zembra Readout\t \t \t \t \t\r\n"
                     " 0\tC1\t .005\t-.25\t .01\r\n"
                     " \tC1\t .5\tV/div\t \r\n"
                     "Stopped\t \t \t \t \t\r\n");
    // A caption without "(" is kept whole.
    s.mouseDispText[0] = "Cxy";
    s.kbdReadout = "1";
    EXPECT_EQ(zl::ReadoutTable(s), "Zembra Readout\t \t \t \t \t\r\n"
                                   " 0\tCxy\t .005\t-.25\t .01\r\n"
                                   " \tC1\t .5\tV/div\t \r\n"
                                   "Stopped\t \t \t \t1\r\n");
}

TEST(LinkTopicsCopy, EachPaneItsTextAndTopicInOrder) {
    zl::LinkSnapshot s = Fixture();
    s.kbdReadout = "7";
    // With no pane flag set the Readout topic is chosen.
    EXPECT_EQ(zl::ReadoutPaneTopic(s), "Readout");
    // The pane texts copy the shown strings as they are, with no blank padding cells, and the
    // status row holds only the status and the keyboard entry.
    EXPECT_EQ(zl::ReadoutPaneText(s), "Zembra Readout\r\n"
                                      "0.000s\tC1(5.00ms)\t-250.0mV\t10.00ms\r\n"
                                      "4.000ms\tC1(500mV/div)\t6.000ms\r\n"
                                      "Stopped\t7\r\n");
    // The measures pane takes precedence over the plain readout.
    s.measPictureVisible = true;
    EXPECT_EQ(zl::ReadoutPaneTopic(s), "Measures");
    EXPECT_EQ(zl::ReadoutPaneText(s), "Zembra Measurements\r\n"
                                      "0.000s\tC1(5.00ms)\t-250.0mV\t10.00ms\r\n"
                                      "4.000ms\tC1(500mV/div)\t6.000ms\r\n"
                                      "1.000V\tVpp-C1\t-250.0mV\tVavg-C1\r\n"
                                      "1.000KHz\tFreq-C1\t0.000V\tVtop-C2\r\n"
                                      "Stopped\t7\r\n");
    // The cursors pane takes precedence over the measures pane, and its first two rows keep their
    // blank cells.
    s.cursorsPaneVisible = true;
    EXPECT_EQ(zl::ReadoutPaneTopic(s), "Cursors");
    EXPECT_EQ(zl::ReadoutPaneText(s), "Zembra Cursors\r\n"
                                      "0.000s\t \tC1(5.00ms)\t-250.0mV\t \t10.00ms\r\n"
                                      "4.000ms\t \tC1(500mV/div)\t \t6.000ms\r\n"
                                      "1.000ms\tT1\t3.000ms\tT2\t2.000ms\tdT\r\n"
                                      "-500.0mV\tV1\t250.0mV\tV2\t750.0mV\tdV\r\n"
                                      "Stopped\t \t \t \t \t7\r\n");
    // The statistics pane wins even with the cursor pane shown.
    s.statPictureVisible = true;
    EXPECT_EQ(zl::ReadoutPaneTopic(s), "Statistics");
    // The statistics header starts with an empty cell, not the blank " " used in the tables.
    EXPECT_EQ(zl::ReadoutPaneText(s), "Zembra Statistics\r\n"
                                      "\tVpp-C1\tVavg-C1\tFreq-C1\tVtop-C2\r\n"
                                      "Max\t2.000V\t0.000V\t1.000KHz\t0.000V\r\n"
                                      "min\t500.0mV\t-500.0mV\t1.000KHz\t0.000V\r\n"
                                      "Avg\t1.250V\t-125.0mV\t1.000KHz\t0.000V\r\n"
                                      "Cur\t1.000V\t-250.0mV\t1.000KHz\t0.000V\r\n"
                                      "Stopped\t7\r\n");
}
