// The link topic windows of the running program, in process on the offscreen
// platform: Topics as the panes load and unload them, the link counters and
// the tables they gate, the cursor values, and Edit/Copy with link
// references and each signal's own table columns.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link_topics_wiring.h"
#include "link_wiring.h"
#include "shell_fixture.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/cursors.h"
#include "zembra/display/scope_display.h"
#include "zembra/display/trace_display.h"
#include "zembra/platform/clipboard.h"
#include "zembra/platform/link.h"
#include "zembra/platform/link_frame.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace zc = zembra::core;
using zs::LinkTopic;

// Started() replaces the hub's sender with a frame reader, so every reply can be inspected as
// text. Each decoded frame becomes its words, each followed by a space, then "|" and the payload.
// For example, the words CONV and 1 with an empty payload give "CONV 1 |".
class LinkTopicsWiring : public ShellFixture {
protected:
    zs::Shell& Started() {
        zs::Shell& shell = MakeShell();
        EXPECT_EQ(shell.Start(), 0);
        shell.Panel().AutoSaveMenu->SetChecked(false);
        // A client of the hub in place of the server's sockets.
        shell.Lang().Hub().SetSender([this](zp::LinkHub::ClientId, std::string bytes) {
            m_reader.Feed(bytes);
            zp::LinkFrame frame;
            // One Feed can carry several frames, or an incomplete one, so frames are read until
            // Next finds no whole frame.
            while (m_reader.Next(&frame)) {
                std::string line;
                for (const auto& word : frame.words) line += word + " ";
                m_received.push_back(line + "|" + frame.payload);
            }
        });
        return shell;
    }
    // Client 7 is the default. Conversation numbers in replies are counted per client, so another
    // client's first conversation is also 1.
    void Send(zs::Shell& shell, std::vector<std::string> words, zp::LinkHub::ClientId client = 7) {
        shell.Lang().Hub().ClientFrame(client, zp::LinkFrame{std::move(words), {}});
    }
    // Returns the frames gathered so far and clears the list, so each check sees only the replies
    // to its own requests.
    std::vector<std::string> Take() { return std::exchange(m_received, {}); }
    static std::string Topics(zs::Shell& shell) { return shell.Panel().Topics.Caption(); }

    zp::LinkFrameReader m_reader;
    std::vector<std::string> m_received;
};

// The search restarts one character after each match, so overlapping matches are counted: "aa"
// occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The three base topics are always present. Each pane adds its topic when it loads and removes it
// when it unloads, and the Topics caption lists them tab-separated in load order.
TEST_F(LinkTopicsWiring, PanesLoadTheirTopicsInTheOrderOfLoading) {
    zs::Shell& shell = Started();
    zs::LinkTopics& topics = shell.Lang().Topics();
    zp::LinkHub& hub = shell.Lang().Hub();
    EXPECT_EQ(Topics(shell), "System\tControl\tReadout");
    EXPECT_TRUE(hub.HasTopic("Readout"));
    EXPECT_FALSE(hub.HasTopic("Measures"));

    zw::PanelContext& ctx = shell.Panels();
    zw::ToggleMeasureDisplay(ctx); // on
    EXPECT_TRUE(hub.HasTopic("Measures"));
    zw::ToggleMeasureDisplay(ctx); // off
    EXPECT_FALSE(hub.HasTopic("Measures"));
    EXPECT_FALSE(topics.TopicLoaded(LinkTopic::Measures));
    zw::ToggleCursors(ctx); // on
    // With cursors on, the measurement pane is toggled on, off and on. Its topic must end up once,
    // after Cursors, and the hub must report five topics.
    zw::ToggleMeasureDisplay(ctx);
    zw::ToggleMeasureDisplay(ctx);
    zw::ToggleMeasureDisplay(ctx); // on again: one entry, at the end
    EXPECT_EQ(Topics(shell), "System\tControl\tReadout\tCursors\tMeasures");
    EXPECT_EQ(Occurrences(Topics(shell), "\tMeasures"), 1);
    EXPECT_EQ(shell.Lang().Hub().TopicNames().size(), 5U);

    // The statistics pane takes the measurement pane's place.
    zw::ToggleStatisticsDisplay(ctx);
    EXPECT_EQ(Topics(shell), "System\tControl\tReadout\tCursors\tStatistics");
    EXPECT_TRUE(hub.HasTopic("Statistics"));
    EXPECT_FALSE(hub.HasTopic("Measures"));
    // Turning cursors off removes only their topic; Statistics keeps its place at the end.
    zw::ToggleCursors(ctx);
    EXPECT_EQ(Topics(shell), "System\tControl\tReadout\tStatistics");
}

TEST_F(LinkTopicsWiring, ATableIsBuiltOnlyWhileItsTopicHasLinks) {
    zs::Shell& shell = Started();
    zs::LinkTopics& topics = shell.Lang().Topics();
    zw::ToggleStatisticsDisplay(shell.Panels());
    // A measurement run without links leaves the tables empty.
    zc::RefreshMeasurementTopics(shell.inst.Links());
    EXPECT_EQ(topics.Results(LinkTopic::Statistics), "");
    EXPECT_EQ(topics.Results(LinkTopic::Readout), "");
    EXPECT_EQ(topics.Links(LinkTopic::Statistics), 0);

    // The first link fills its table at once; the other topic stays empty.
    Send(shell, {"CONNECT", "Statistics"});
    EXPECT_EQ(topics.Links(LinkTopic::Statistics), 1);
    EXPECT_EQ(topics.Results(LinkTopic::Statistics).rfind("Zembra Statistics\t \t \t \t \t\r\n", 0), 0U);
    EXPECT_EQ(topics.Results(LinkTopic::Readout), "");
    Send(shell, {"REQUEST", "1", "TopicItemList"});
    Send(shell, {"REQUEST", "1", "Formats"});
    // The CONNECT gets conversation 1. TopicItemList lists Formats and Results, and Formats offers
    // only Text.
    EXPECT_EQ(Take(), (std::vector<std::string>{"CONV 1 |", "DATA 1 TopicItemList Text |Formats\tResults",
                                                "DATA 1 Formats Text |Text"}));

    Send(shell, {"CONNECT", "Readout"});
    Send(shell, {"REQUEST", "2", "Results"});
    // The first reply is the CONV for conversation 2; the second carries the Readout table, built
    // at once by the new link.
    const std::vector<std::string> replies = Take();
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[1].rfind("DATA 2 Results Text |Zembra Readout\t \t \t \t \t\r\n", 0), 0U) << replies[1];
    // A second CONNECT on Readout makes conversation 3. Disconnecting conversation 2 then leaves
    // one link.
    Send(shell, {"CONNECT", "Readout"});
    EXPECT_EQ(topics.Links(LinkTopic::Readout), 2);
    Send(shell, {"DISCONNECT", "2"});
    EXPECT_EQ(topics.Links(LinkTopic::Readout), 1);
    // A client that goes closes its links: with none left the tables are no
    // longer built, whatever changes.
    shell.Lang().Hub().ClientClosed(7);
    EXPECT_EQ(topics.Links(LinkTopic::Readout), 0);
    EXPECT_EQ(topics.Links(LinkTopic::Statistics), 0);
    const std::string readout = topics.Results(LinkTopic::Readout);
    // The volts/div change would alter the table, so the unchanged text shows that no table is
    // built while the count is zero.
    shell.Display().Traces().ShownVoltsPerDiv = 0.125F;
    shell.inst.Links().UpdateReadoutTopic();
    EXPECT_EQ(topics.Results(LinkTopic::Readout), readout);
    // Client 9's first conversation is number 1, which its DISCONNECT below then closes.
    Send(shell, {"CONNECT", "Readout"}, 9);
    EXPECT_NE(topics.Results(LinkTopic::Readout), readout) << "a new link starts with the current table";
    Send(shell, {"DISCONNECT", "1"}, 9);
    EXPECT_EQ(topics.Links(LinkTopic::Readout), 0);

    // Unloading the pane closes its conversations and resets its counter;
    // loaded again, its table is empty until a link opens.
    Send(shell, {"CONNECT", "Statistics"}, 8);
    // The CONV reply is discarded, so the only frame left to check is the CLOSED sent when the
    // pane unloads.
    Take();
    zw::ToggleStatisticsDisplay(shell.Panels());
    EXPECT_EQ(Take(), (std::vector<std::string>{"CLOSED 1 |"}));
    EXPECT_EQ(topics.Links(LinkTopic::Statistics), 0);
    zw::ToggleStatisticsDisplay(shell.Panels());
    zc::RefreshMeasurementTopics(shell.inst.Links());
    EXPECT_EQ(topics.Results(LinkTopic::Statistics), "");
}

TEST_F(LinkTopicsWiring, MeasurementRunsFillOnlyALinkedTable) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    zs::LinkTopics& topics = shell.Lang().Topics();
    ASSERT_TRUE(w.mnuMeasEnabled->Choose());
    ASSERT_TRUE(topics.TopicLoaded(LinkTopic::Measures));
    // `run` presses Run, then ticks up to 100 times until trace 1's DataVersion has risen by
    // `records` from its starting value (0 when the trace does not exist yet), then presses Stop.
    auto run = [&](int records) {
        const zembra::chart::Trace* t = w.Chart().TraceAt(1);
        const std::uint64_t first = t != nullptr ? t->DataVersion : 0;
        w.RunStopCmd.Press();
        for (int i = 0; i < 100; ++i) {
            Tick(20);
            shell.LoopPass();
            t = w.Chart().TraceAt(1);
            if (t != nullptr && t->DataVersion - first >= static_cast<std::uint64_t>(records)) break;
        }
        w.RunStopCmd.Press();
    };
    run(3);
    EXPECT_EQ(topics.Results(LinkTopic::Measures), "") << "no link, no table";
    EXPECT_EQ(topics.Results(LinkTopic::Readout), "");

    // The table is built when the link opens, not at the next run, so it can be read straight
    // after ADVISE.
    Send(shell, {"CONNECT", "Measures"});
    Send(shell, {"ADVISE", "1", "Results", "HOT"});
    const std::string first = topics.Results(LinkTopic::Measures);
    ASSERT_EQ(first.rfind("Zembra Measurements\t \t \t \t\r\n", 0), 0U) << first;
    // With the pane shown the table has its two readout rows, each with two
    // readouts' values and captions.
    int rows = 0;
    // Each "\r\n" ends a row, and the search resumes past it. Six rows are expected, the header
    // included.
    for (std::size_t at = first.find("\r\n"); at != std::string::npos; at = first.find("\r\n", at + 2)) ++rows;
    EXPECT_EQ(rows, 6) << first;
    EXPECT_NE(first.find(w.MeasDispLabel(0).Caption()), std::string::npos) << first;
    Take();
    run(3);
    // FlushChanges pushes pending advises. An UPDATE on conversation 1 with the Measurements
    // header shows that the second run reached the linked table.
    shell.Lang().Hub().FlushChanges();
    bool updated = false;
    for (const std::string& frame : Take())
        updated = updated || frame.rfind("UPDATE 1 Results Text |Zembra Measurements", 0) == 0;
    EXPECT_TRUE(updated) << "a linked table follows the runs";
    EXPECT_EQ(topics.Results(LinkTopic::Readout), "") << "the Readout topic still has no link";
    w.Unload();
}

TEST_F(LinkTopicsWiring, TheTablesReadTheTimeBasePointerAndScale) {
    zs::Shell& shell = Started();
    zs::LinkTopics& topics = shell.Lang().Topics();
    zw::ToggleMeasureDisplay(shell.Panels());
    zw::ScopePanel& w = shell.Panel();
    Send(shell, {"CONNECT", "Measures"});
    zc::TimebaseSettings& tb = shell.inst.gSettings.Timebase;
    // The main window spans 0 to 0.01 s with a single time base, the pointer sits at 0.005 s and
    // -0.25 V, and the scale is 0.5 V/div.
    tb.MainWindowStart = 0;
    tb.MainWindowEnd = 0.01F;
    tb.DualTimebase = zc::kFalse;
    shell.Display().CursorSet().PointerReadoutX = 0.005F;
    shell.Display().CursorSet().PointerReadoutY = -0.25F;
    shell.Display().Traces().ShownVoltsPerDiv = 0.5F;
    w.KbdReadout.SetCaption("");
    shell.inst.Links().UpdateMeasuresTopic();
    const std::string& table = topics.Results(LinkTopic::Measures);
    // Numbers are expected in this form: a leading space for non-negative values and no leading
    // zero, so the row reads " 0", " .005", "-.25", " .01". The next row holds the scale and its
    // unit.
    EXPECT_NE(table.find("\r\n 0\t .005\t-.25\t .01\r\n \t .5\tV/div\t \r\n"), std::string::npos) << table;
    // The last nine characters are four blank cells and the line end; KbdReadout's empty caption
    // leaves its row blank.
    EXPECT_EQ(table.substr(table.size() - 9), "\t \t \t \t\r\n") << "an empty entry leaves its cell blank";
}

TEST_F(LinkTopicsWiring, CursorValuesAreTheCursorsOnTheirTracesAxes) {
    zs::Shell& shell = Started();
    zembra::display::TraceDisplay& traces = shell.Display().Traces();
    const zembra::display::Cursors& cursors = shell.Display().CursorSet();
    const float wanted[4] = {0.001F, 0.003F, -0.5F, 0.25F};
    // Cursors 1 and 2 are time cursors and 3 and 4 are voltage cursors. Each is placed by
    // converting the wanted value on its own cursor trace into a fraction.
    for (int k = 1; k <= 4; ++k) {
        const bool time = k <= 2;
        traces.CursorPositions[static_cast<std::size_t>(k - 1)] =
            traces.ValueToFraction(wanted[k - 1], cursors.CursorTrace(k), time);
    }
    const zembra::lang::CursorValues c = shell.Lang().Topics().GetCursorValues();
    // GetCursorValues is expected to convert the fractions back, with dt = 0.003 - 0.001 = 0.002
    // and dv = 0.25 - (-0.5) = 0.75. Volts are allowed a looser tolerance than times.
    EXPECT_NEAR(c.t1, 0.001F, 1e-6F);
    EXPECT_NEAR(c.t2, 0.003F, 1e-6F);
    EXPECT_NEAR(c.dt, 0.002F, 1e-6F);
    EXPECT_NEAR(c.v1, -0.5F, 1e-4F);
    EXPECT_NEAR(c.v2, 0.25F, 1e-4F);
    EXPECT_NEAR(c.dv, 0.75F, 1e-4F);
}

TEST_F(LinkTopicsWiring, CopyOfAReadoutPaneLinksItsTopicAndCopiesItsText) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    zs::LinkTopics& topics = shell.Lang().Topics();
    const zp::ClipboardFormat link = zs::LinkClipboardFormat();
    zp::Clipboard& clipboard = zp::SystemClipboard();
    struct Case {
        bool statistics, cursors, measures;
        const char* reference;
        const char* firstLine;
    };
    // The visible pane decides which topic the copy links: Statistics beats Cursors (case 4) and
    // Cursors beats Measures (case 3). With no pane shown, the Readout topic is used.
    for (const Case& c : {Case{false, false, false, "Zembra|Readout!Results", "Zembra Readout\r\n"},
                          Case{false, false, true, "Zembra|Measures!Results", "Zembra Measurements\r\n"},
                          Case{false, true, true, "Zembra|Cursors!Results", "Zembra Cursors\r\n"},
                          Case{true, true, false, "Zembra|Statistics!Results", "Zembra Statistics\r\n"}}) {
        w.StatPicture.SetVisible(c.statistics);
        w.ScopeDspDisp.SetVisible(c.cursors);
        w.MeasPicture.SetVisible(c.measures);
        w.SetActiveControl(&w.Readout);
        ASSERT_TRUE(topics.CopyWithLinks("System"));
        EXPECT_EQ(clipboard.GetData(link).value_or("-"), c.reference);
        const std::string text = clipboard.GetData(zp::CF_TEXT).value_or("");
        EXPECT_EQ(text.rfind(c.firstLine, 0), 0U) << text;
        // The copied text must match ReadoutPaneText exactly, not just begin with the expected
        // header.
        EXPECT_EQ(text, topics.ReadoutPaneText());
    }
    // Neither the chart nor a readout pane: the clipboard is only cleared.
    w.SetActiveControl(&w.RunStopCmd);
    ASSERT_TRUE(topics.CopyWithLinks("System"));
    EXPECT_FALSE(clipboard.HasFormat(link));
    EXPECT_FALSE(clipboard.HasFormat(zp::CF_TEXT));
}

TEST_F(LinkTopicsWiring, CopyOfTheChartGivesEachSignalItsOwnTimesAndLength) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    zs::LinkTopics& topics = shell.Lang().Topics();
    const zp::ClipboardFormat link = zs::LinkClipboardFormat();
    zp::Clipboard& clipboard = zp::SystemClipboard();

    // Nothing shown: only the chart's link.
    w.SetActiveControl(&w.ScopeDsp().Control());
    ASSERT_TRUE(topics.CopyWithLinks("System"));
    EXPECT_EQ(clipboard.GetData(link).value_or("-"), "Zembra|System!ScopeDsp");
    EXPECT_FALSE(clipboard.HasFormat(zp::CF_TEXT));

    // Two memories: 1,000 samples every 10 us and 800 every 20 us.
    std::vector<float> a(1000), b(800);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 10);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = -static_cast<float>(i % 7);
    shell.inst.Waveforms.StoreImportedData(0, a, 1000, 0, 1e-5F, 1, 12);
    shell.inst.Waveforms.StoreImportedData(1, b, 800, 0, 2e-5F, 1, 12);
    shell.Display().PlotWaveform(zc::MemorySlot(0), false, false);
    shell.Display().PlotWaveform(zc::MemorySlot(1), false, false);
    // Plotting both memory slots makes them the two signals the copy will tabulate.
    const std::vector<WaveVector> waves = topics.CopySignals();
    ASSERT_EQ(waves.size(), 2U);

    w.SetActiveControl(&w.ScopeDsp().Control());
    ASSERT_TRUE(topics.CopyWithLinks("System"));
    EXPECT_EQ(clipboard.GetData(link).value_or("-"), "Zembra|System!ZMBHScope");
    const std::string table = clipboard.GetData(zp::CF_TEXT).value_or("");
    std::vector<std::string> rows;
    // Rows are split on "\r\n"; text after the last separator is ignored.
    for (std::size_t at = 0; at < table.size();) {
        const std::size_t end = table.find("\r\n", at);
        if (end == std::string::npos) break;
        rows.push_back(table.substr(at, end - at));
        at = end + 2;
    }
    // A count line, the labels, then one row per sample of the longer signal.
    ASSERT_EQ(rows.size(), 1002U) << table.substr(0, 200);
    // Row 10 of each: its own time (0.1 ms and 0.2 ms).
    const std::string& tenth = rows[2 + 10];
    EXPECT_EQ(tenth.rfind("0.0001\t", 0), 0U) << tenth;
    EXPECT_NE(tenth.find("\t0.0002\t"), std::string::npos) << tenth;
    // Past its 800 samples the second signal's cells are blank.
    EXPECT_NE(rows[2 + 799].find("\t0.016\t"), std::string::npos) << rows[2 + 799];
    EXPECT_EQ(rows[2 + 800].find("0.016"), std::string::npos) << rows[2 + 800];
    EXPECT_NE(rows[2 + 999].rfind("0.00999", 0), std::string::npos) << rows[2 + 999];
}

TEST_F(LinkTopicsWiring, ATableTheControlRefusesSaysTooManySignals) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    zs::LinkTopics& topics = shell.Lang().Topics();
    std::vector<float> a(100, 1.0F);
    shell.inst.Waveforms.StoreImportedData(0, a, 100, 0, 1e-5F, 1, 12);
    shell.Display().PlotWaveform(zc::MemorySlot(0), false, false);
    std::size_t written = 0;
    // The replacement writer records how many signals it received and returns 0, which the copy
    // treats as a refusal.
    topics.SetSignalTableWriter([&written](std::int32_t, const std::vector<WaveVector>& waves, std::int16_t kind) {
        written = waves.size();
        EXPECT_EQ(kind, 1);
        return std::int32_t{0};
    });
    w.SetActiveControl(&w.ScopeDsp().Control());
    const std::size_t before = m_messages->History().size();
    ASSERT_TRUE(topics.CopyWithLinks("System"));
    EXPECT_EQ(written, 1U);
    ASSERT_GT(m_messages->History().size(), before);
    // A refusal shows the box "Too many signals. Select fewer." titled "Copy failed", and the
    // clipboard keeps the chart's link only.
    EXPECT_EQ(m_messages->History().back().prompt, "Too many signals. Select fewer.");
    EXPECT_EQ(m_messages->History().back().title, "Copy failed");
    EXPECT_EQ(zp::SystemClipboard().GetData(zs::LinkClipboardFormat()).value_or("-"), "Zembra|System!ScopeDsp");
}

} // namespace
} // namespace shelltest
