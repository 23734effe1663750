// The link topic windows, their counters and tables, and Copy with links
// (see link_topics_wiring.h).
#include "link_topics_wiring.h"

#include <algorithm>
#include <exception>

#include "zembra/chart/scope_dsp.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/cursors.h"
#include "zembra/display/scope_display.h"
#include "zembra/display/trace_display.h"
#include "zembra/display/trace_selection.h"
#include "zembra/forms/link_source.h"
#include "zembra/forms/services.h"
#include "zembra/window/scope_panel.h"

namespace zembra::shell {

// Registers the clipboard format named "Link", under which link references are put. The rest keeps
// one state per topic: a window with hidden labels (item list, formats, results) and a link source
// on the hub. Loading a topic lists it in the main window's Topics caption and opens its source,
// and unloading reverses both. Open links are counted per topic, and the first one to open gets a
// results table built from a snapshot of the timebase, cursors, measurements and window labels.
// CopyWithLinks fills the clipboard with link references and, from the chart, its image and a data
// table of up to four signals.
platform::ClipboardFormat LinkClipboardFormat() { return platform::RegisterClipboardFormat("Link"); }

const char* LinkTopicName(LinkTopic topic) {
    switch (topic) {
    case LinkTopic::Statistics:
        return "Statistics";
    case LinkTopic::Measures:
        return "Measures";
    case LinkTopic::Cursors:
        return "Cursors";
    case LinkTopic::Readout:
        // Readout, and any value outside the enum, falls through to "Readout".
        break;
    }
    return "Readout";
}

// One topic window: its items (labels on the window) and its link source,
// declared after the labels it watches.
struct LinkTopics::TopicWindowState {
    TopicWindowState(forms::Form& window, platform::LinkHub& hub, std::string topic) : form(window), name(topic) {
        // The labels become hidden children of the topic's window, and the source is created only
        // after they are parented.
        for (forms::HiddenLabel* label : {&TopicItemList, &Formats, &Results}) {
            label->SetParent(&form);
            label->SetVisible(false);
        }
        source = std::make_unique<forms::LinkSource>(form, hub, std::move(topic));
    }
    ~TopicWindowState() {
        // The source is released before the labels are detached from the form.
        source.reset();
        for (forms::HiddenLabel* label : {&TopicItemList, &Formats, &Results}) label->SetParent(nullptr);
    }

    forms::Form& form;
    std::string name;
    forms::HiddenLabel TopicItemList{"TopicItemList"};
    forms::HiddenLabel Formats{"Formats"};
    forms::HiddenLabel Results{"Results"};
    std::unique_ptr<forms::LinkSource> source;
    std::int16_t links = 0;
    bool loaded = false;
};

// The windows of the topics loaded with their panes (Readout's is the shell's).
struct LinkTopics::OwnedWindows {
    forms::Form statistics{"Statistics"};
    forms::Form measures{"Measures"};
    forms::Form cursors{"Cursors"};
};

namespace {

// Signals that one set of timing fields describes (the common table).
bool SameTiming(const std::vector<WaveVector>& waves) {
    // Compares every signal against the first one, so the caller must pass at least one.
    const WaveVector& a = waves.front();
    return std::all_of(waves.begin(), waves.end(), [&a](const WaveVector& b) {
        return b.startT == a.startT && b.deltaT == a.deltaT && b.nPoints == a.nPoints && b.incr == a.incr &&
               b.nMaxPoints == a.nMaxPoints && b.nBits == a.nBits;
    });
}

std::size_t IndexOf(LinkTopic topic) { return static_cast<std::size_t>(topic); }

// The main window's Topics: a topic moved to the end, or taken out.
void ListTopic(window::ScopePanel& w, const std::string& name, bool listed) {
    // Any existing tab-prefixed entry is removed first, so no topic is listed twice; for example
    // "\tStatistics\tCursors" with Statistics listed again becomes "\tCursors\tStatistics".
    std::string topics = lang::RemoveText(w.Topics.Caption(), "\t" + name);
    if (listed) topics += "\t" + name;
    w.Topics.SetCaption(topics);
}

} // namespace

LinkTopics::LinkTopics(core::Instrument& inst, window::ScopePanel& window, display::ScopeDisplay& display,
                       platform::LinkHub& hub, forms::Form& readoutWindow)
    : m_inst(inst), m_w(window), m_display(display), m_hub(hub) {
    m_windows = std::make_unique<OwnedWindows>();
    // The order matches LinkTopic's values, because each index is cast to the topic it serves.
    forms::Form* windows[kLinkTopicCount] = {&m_windows->statistics, &m_windows->measures, &m_windows->cursors,
                                             &readoutWindow};
    for (std::size_t i = 0; i < kLinkTopicCount; ++i) {
        const auto topic = static_cast<LinkTopic>(i);
        // The shell's readout window is left as it is; the windows owned here start hidden.
        if (windows[i] != &readoutWindow) {
            windows[i]->SetVisible(false);
            windows[i]->KeepInitialState();
        }
        m_topics[i] = std::make_unique<TopicWindowState>(*windows[i], hub, LinkTopicName(topic));
        m_topics[i]->source->OnLinkOpen = [this, topic] { LinkOpened(topic); };
        m_topics[i]->source->OnLinkClose = [this, topic] { LinkClosed(topic); };
        // A window unloaded from elsewhere (the program's end) leaves Topics too.
        windows[i]->OnUnload = [this, topic](int&) { Forget(topic); };
    }
    m_tableWriter = [this](std::int32_t windowId, const std::vector<WaveVector>& waves, std::int16_t kind) {
        try {
            // Signals with differing timing go through the per-wave table; with shared timing, one
            // request carries the common fields and each wave's data pointer.
            if (!SameTiming(waves)) return core::SetWaveTable(m_inst, windowId, waves, kind);
            core::DataTableRequest r;
            r.window = windowId;
            const WaveVector& first = waves.front();
            r.startT = first.startT;
            r.deltaT = first.deltaT;
            r.nPoints = first.nPoints;
            r.nMaxPoints = first.nMaxPoints;
            r.nBits = first.nBits;
            r.incr = first.incr;
            r.tableKind = kind;
            // Copies only as many pointers as the request has room for.
            for (std::size_t i = 0; i < waves.size() && i < r.waves.size(); ++i) r.waves[i] = waves[i].pData;
            return core::SetDataTable(m_inst, r);
        } catch (const std::exception&) {
            // Any failure of the table write reads as zero, the same as nothing written.
            return std::int32_t{0};
        }
    };
}

LinkTopics::~LinkTopics() {
    // Unloading first takes the topics out of Topics. The unload handlers are then cleared, so a
    // later unload of a window cannot call Forget on freed state, and the states go before the
    // windows they refer to.
    UnloadAll();
    for (auto& state : m_topics) {
        if (state) state->form.OnUnload = nullptr;
    }
    for (auto& state : m_topics) state.reset();
    m_windows.reset();
}

LinkTopics::TopicWindowState& LinkTopics::State(LinkTopic topic) const { return *m_topics[IndexOf(topic)]; }

void LinkTopics::LoadTopic(LinkTopic topic) {
    TopicWindowState& t = State(topic);
    // The source is off while the item list, formats and results are reset, and it serves again
    // only once the topic is listed and marked loaded.
    t.source->SetMode(forms::LinkMode::None);
    if (!t.form.Loaded()) t.form.Load();
    t.TopicItemList.SetCaption("Formats\tResults");
    t.Formats.SetCaption("Text");
    t.Results.SetCaption("");
    ListTopic(m_w, t.name, true);
    t.links = 0;
    t.loaded = true;
    t.source->SetMode(forms::LinkMode::Source);
}

void LinkTopics::UnloadTopic(LinkTopic topic) {
    TopicWindowState& t = State(topic);
    if (!t.loaded) return;
    // The readout window only leaves Topics; the shell's window stays loaded.
    Forget(topic);
    if (topic != LinkTopic::Readout && t.form.Loaded()) t.form.Unload();
}

void LinkTopics::Forget(LinkTopic topic) {
    TopicWindowState& t = State(topic);
    // Repeated calls do nothing, including an unload handler that runs after UnloadTopic.
    if (!t.loaded) return;
    ListTopic(m_w, t.name, false);
    t.loaded = false;
    t.source->SetMode(forms::LinkMode::None);
    t.links = 0;
}

bool LinkTopics::TopicLoaded(LinkTopic topic) const { return State(topic).loaded; }

void LinkTopics::ShowTopicWindow(window::TopicWindow window, bool loaded) {
    // Statistics and Cursors map to their own topics; any other window is treated as Measures.
    LinkTopic topic = LinkTopic::Measures;
    if (window == window::TopicWindow::Statistics) topic = LinkTopic::Statistics;
    if (window == window::TopicWindow::Cursors) topic = LinkTopic::Cursors;
    if (loaded)
        LoadTopic(topic);
    else
        UnloadTopic(topic);
}

void LinkTopics::UnloadAll() {
    for (std::size_t i = 0; i < kLinkTopicCount; ++i) {
        if (m_topics[i]) UnloadTopic(static_cast<LinkTopic>(i));
    }
}

std::int16_t LinkTopics::Links(LinkTopic topic) const { return State(topic).links; }

const std::string& LinkTopics::Results(LinkTopic topic) const { return State(topic).Results.Caption(); }

forms::Form& LinkTopics::Window(LinkTopic topic) { return State(topic).form; }

void LinkTopics::LinkOpened(LinkTopic topic) {
    TopicWindowState& t = State(topic);
    // The counter is the number of open links; the first one starts with
    // the current table.
    if (t.links <= 0) {
        // A counter left at zero or below restarts at one.
        t.links = 1;
        UpdateTopic(topic);
        return;
    }
    ++t.links;
}

void LinkTopics::LinkClosed(LinkTopic topic) {
    TopicWindowState& t = State(topic);
    // Closes on an unloaded topic are not counted, because Forget has already set the counter to
    // zero.
    if (t.loaded) --t.links;
}

lang::CursorValues LinkTopics::GetCursorValues() const {
    display::ScopeDisplay& d = m_display;
    display::TraceDisplay& traces = d.Traces();
    const display::Cursors& cursors = d.CursorSet();
    auto value = [&](int k, bool time) {
        // Cursor k reads CursorPositions[k - 1] through its own trace's scale; cursors 1 and 2
        // convert as time, 3 and 4 as values.
        return traces.FractionToValue(traces.CursorPositions[static_cast<std::size_t>(k - 1)], cursors.CursorTrace(k),
                                      time);
    };
    return lang::MakeCursorValues(value(1, true), value(2, true), value(3, false), value(4, false));
}

lang::LinkSnapshot LinkTopics::Snapshot() const {
    const window::ScopePanel& w = m_w;
    const core::TimebaseSettings& tb = m_inst.gSettings.Timebase;
    display::ScopeDisplay& d = m_display;
    lang::LinkSnapshot s;
    s.mainWindowStart = tb.MainWindowStart;
    s.mainWindowEnd = tb.MainWindowEnd;
    s.zoomWindowStart = tb.ZoomWindowStart;
    s.zoomWindowEnd = tb.ZoomWindowEnd;
    s.dualTimebase = tb.DualTimebase != 0;
    s.pointerReadoutX = d.CursorSet().PointerReadoutX;
    s.pointerReadoutY = d.CursorSet().PointerReadoutY;
    s.shownVoltsPerDiv = d.Traces().ShownVoltsPerDiv;
    const core::MeasurementSetup& m = d.Measurements();
    for (std::size_t i = 0; i < s.readouts.size(); ++i) {
        const MeasureItem& item = m.MeasureItems[i];
        s.readouts[i] = {item.Value, item.Max, item.Min, item.Mean};
    }
    s.statPictureVisible = w.StatPicture.Visible();
    s.cursorsPaneVisible = w.ScopeDspDisp.Visible();
    s.measPictureVisible = w.MeasPicture.Visible();
    s.readoutStatus = w.ReadoutStatus.Caption();
    s.kbdReadout = w.KbdReadout.Caption();
    s.chnVdivText = w.ChnVdivText.Caption();
    // A label index the window lacks gives an empty string, so every array in the snapshot is
    // filled to its full size.
    auto fill = [](auto& out, const forms::ControlArray<forms::Label>& labels) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const int index = static_cast<int>(i);
            out[i] = labels.Exists(index) ? labels(index).Caption() : std::string();
        }
    };
    fill(s.mouseDispText, w.MouseDispText);
    fill(s.lblTime, w.lblTime);
    fill(s.csrDispText, w.CsrDispText);
    fill(s.csrDscrText, w.CsrDscrText);
    fill(s.measDispLabel, w.MeasDispLabel);
    fill(s.measDispText, w.MeasDispText);
    fill(s.measStatLabel, w.MeasStatLabel);
    fill(s.measDispMax, w.MeasDispMax);
    fill(s.measDispMin, w.MeasDispMin);
    fill(s.measDispAvg, w.MeasDispAvg);
    fill(s.measDispCrt, w.MeasDispCrt);
    return s;
}

std::string LinkTopics::ReadoutPaneText() const { return lang::ReadoutPaneText(Snapshot()); }

void LinkTopics::UpdateTopic(LinkTopic topic) {
    TopicWindowState& t = State(topic);
    // Nothing is built while no link is open or the topic is unloaded.
    if (t.links < 1 || !t.loaded) return;
    lang::LinkSnapshot s = Snapshot();
    switch (topic) {
    case LinkTopic::Statistics:
        t.Results.SetCaption(lang::StatisticsTable(s));
        break;
    case LinkTopic::Measures:
        t.Results.SetCaption(lang::MeasuresTable(s));
        break;
    case LinkTopic::Cursors:
        // Only the cursor table takes cursor values, and they are added to the snapshot here.
        s.cursors = GetCursorValues();
        t.Results.SetCaption(lang::CursorsTable(s));
        break;
    case LinkTopic::Readout:
        t.Results.SetCaption(lang::ReadoutTable(s));
        break;
    }
}

std::vector<WaveVector> LinkTopics::CopySignals() const {
    display::ScopeDisplay& d = m_display;
    const display::TraceSelection& selection = d.Selection();
    const std::vector<core::WaveformSlot>& slotTable = m_inst.Waveforms.Slots();
    std::vector<WaveVector> waves;
    // Selected traces are taken when any are selected; otherwise the shown traces are used.
    const bool selected = selection.CountSelectedTraces() > 0;
    display::TraceIterator it = selected ? selection.FirstSelectedTrace() : selection.FirstShownTrace();
    // At most four signals are taken; slots beyond the store's table and waves with no data or no
    // points are skipped.
    while (waves.size() < 4) {
        const std::int16_t slot = selected ? selection.NextSelectedWaveform(it) : selection.NextShownWaveform(it);
        if (slot < 0) break;
        if (static_cast<std::size_t>(slot) >= slotTable.size()) continue;
        const WaveVector& wave = slotTable[static_cast<std::size_t>(slot)].Wave;
        if (wave.pData == nullptr || wave.nPoints <= 0) continue;
        waves.push_back(wave);
    }
    return waves;
}

std::int32_t LinkTopics::CopySignalTable(std::int32_t window, const std::vector<WaveVector>& waves, std::int16_t kind) {
    // An empty set, more than four signals or a missing writer gives zero, which callers read as
    // nothing written.
    if (waves.empty() || waves.size() > 4 || !m_tableWriter) return 0;
    return m_tableWriter(window, waves, kind);
}

namespace {

bool PutLink(platform::Clipboard& clipboard, const std::string& topic, const std::string& item) {
    return clipboard.SetData(LinkClipboardFormat(), lang::LinkReference(kLinkApplication, topic, item));
}

} // namespace

bool LinkTopics::CopyWithLinks(const std::string& topic) {
    window::ScopePanel& w = m_w;
    platform::Clipboard& clipboard = platform::SystemClipboard();
    // When the clipboard cannot be opened it is left untouched and false is returned; otherwise it
    // is emptied first.
    if (!clipboard.Open(0)) return false;
    bool ok = clipboard.Empty();
    const forms::Control* active = w.ActiveControl();
    // From the chart, the ScopeDsp link is put and the clipboard closed before the chart copies
    // its image.
    if (active == &w.ScopeDsp().Control()) {
        ok = ok && PutLink(clipboard, topic, "ScopeDsp");
        clipboard.Close();
        chart::ChartModel& chart = w.Chart();
        if (!chart.CopyImage())
            forms::Services::Messages().Show("The trace display could not be copied to the clipboard.",
                                             forms::mb::kExclamation, "Copy failed");
        const std::vector<WaveVector> waves = CopySignals();
        // When no signal has data, only the link's result is returned.
        if (waves.empty()) return ok;
        // A nonzero table id means the table was written; the clipboard is then reopened, without
        // emptying, to add the ZMBHScope link.
        if (CopySignalTable(0, waves, 1) != 0) {
            if (!clipboard.Open(0)) return false;
            ok = PutLink(clipboard, topic, "ZMBHScope") && ok;
            clipboard.Close();
        } else {
            forms::Services::Messages().Show("Too many signals. Select fewer.", forms::mb::kInformation, "Copy failed");
        }
        return ok;
    }
    // A readout picture box tagged for Copy.
    if (dynamic_cast<const forms::PictureBox*>(active) != nullptr && active->Tag() == ":Copy") {
        const lang::LinkSnapshot s = Snapshot();
        // The link topic comes from the snapshot, and the pane's text is put beside it as plain
        // text.
        ok = ok && PutLink(clipboard, lang::ReadoutPaneTopic(s), "Results");
        ok = ok && clipboard.SetData(platform::CF_TEXT, lang::ReadoutPaneText(s));
    }
    // Any other active control leaves only the emptied clipboard.
    clipboard.Close();
    return ok;
}

} // namespace zembra::shell
