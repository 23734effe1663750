// The link topics Readout, Measures, Statistics and Cursors as the program
// runs them: their hidden windows (each with the items TopicItemList,
// Formats and Results), loaded and unloaded with their panes and listed in
// the main window's Topics; their link counters, counting the links the hub
// opens and closes; the tables built into Results while a topic has links,
// as the instrument's core::LinkHooks; the cursor values and the readout
// panes' copy texts; and Edit/Copy with link references (CopyWithLinks).
//
// The shell owns one beside the link hub (LinkWiring); it refers to the
// instrument, the main window, the trace display, the hub and the Readout
// window, which must outlive it. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zembra/core/core_hooks.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/lang/link_topics.h"
#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/clipboard.h"
#include "zembra/platform/link.h"
#include "zembra/window/panel_sync.h"

namespace zembra::core {
class Instrument;
}
namespace zembra::display {
class ScopeDisplay;
}
namespace zembra::forms {
class LinkSource;
}

namespace zembra::window {
class ScopePanel;
} // namespace zembra::window

namespace zembra::shell {

// The application name of link references ("Zembra|System!ScopeDsp").
inline constexpr const char* kLinkApplication = "Zembra";
// The clipboard format of link references: the text app "|" topic "!" item
// in UTF-8, without terminator (on the desktop application/x-zembra-Link).
platform::ClipboardFormat LinkClipboardFormat();

// The four topic windows, in the order the core refreshes them.
enum class LinkTopic : std::uint8_t { Statistics, Measures, Cursors, Readout };
inline constexpr int kLinkTopicCount = 4;
// "Statistics", "Measures", "Cursors", "Readout".
const char* LinkTopicName(LinkTopic topic);

// The scope control's table of up to four waves on the clipboard
// (window handle, waves in order, table kind: 1 text, 0 spreadsheet);
// its result, 0 for a failed copy. Signals that share start, interval and
// length go through the control's SetDataTable.
using SignalTableWriter =
    std::function<std::int32_t(std::int32_t window, const std::vector<WaveVector>& waves, std::int16_t kind)>;

class LinkTopics final : public core::LinkHooks {
public:
    LinkTopics(core::Instrument& inst, window::ScopePanel& window, display::ScopeDisplay& display,
               platform::LinkHub& hub, forms::Form& readoutWindow);
    ~LinkTopics() override;
    LinkTopics(const LinkTopics&) = delete;
    LinkTopics& operator=(const LinkTopics&) = delete;

    // A topic window's load: its items set, Results empty, its name moved to
    // the end of the main window's Topics, its counter 0, served. Unload: its
    // name out of Topics, no longer served (its links close), counter 0.
    void LoadTopic(LinkTopic topic);
    void UnloadTopic(LinkTopic topic);
    bool TopicLoaded(LinkTopic topic) const;
    // The panes' toggles (PanelServices::ShowTopicWindow).
    void ShowTopicWindow(window::TopicWindow window, bool loaded);
    // Unloads every topic window (shutdown).
    void UnloadAll();

    // The link counter of a topic (its open links) and its Results text.
    std::int16_t Links(LinkTopic topic) const;
    const std::string& Results(LinkTopic topic) const;
    forms::Form& Window(LinkTopic topic);

    // What the tables read, from the main window, the display and the
    // measurements as they stand (the cursor values left 0: they move the
    // chart's selected trace, so only the Cursors table asks for them).
    lang::LinkSnapshot Snapshot() const;
    // T1, T2 (time cursors 1, 2) and V1, V2 (voltage cursors 3, 4) on their
    // traces' axes, with the differences.
    lang::CursorValues GetCursorValues() const;
    // The copy text of the visible readout pane.
    std::string ReadoutPaneText() const;
    // Builds a topic's table into its Results when it has links (else nothing).
    void UpdateTopic(LinkTopic topic);

    // The core's link port.
    void UpdateCursorsTopic() override { UpdateTopic(LinkTopic::Cursors); }
    void UpdateMeasuresTopic() override { UpdateTopic(LinkTopic::Measures); }
    void UpdateReadoutTopic() override { UpdateTopic(LinkTopic::Readout); }
    void UpdateStatisticsTopic() override { UpdateTopic(LinkTopic::Statistics); }

    // Edit/Copy for the main window's topic ("System"): the clipboard is
    // cleared; with the chart active its link (then the waves' table and
    // the scope control's link, or "Too many signals. Select fewer."), with
    // a readout pane active the link to its topic's Results and its copy
    // text; otherwise nothing more. False when the clipboard could not be
    // opened (the caller says so); the message box above is shown here.
    bool CopyWithLinks(const std::string& topic);
    // The waves Copy takes: the selected data traces in selection order,
    // else the shown traces holding data in display order (each its slot's
    // descriptor).
    std::vector<WaveVector> CopySignals() const;
    // The table of the waves through the writer (SetDataTable by default).
    std::int32_t CopySignalTable(std::int32_t window, const std::vector<WaveVector>& waves, std::int16_t kind);
    void SetSignalTableWriter(SignalTableWriter writer) { m_tableWriter = std::move(writer); }

private:
    struct TopicWindowState;
    struct OwnedWindows;
    TopicWindowState& State(LinkTopic topic) const;
    // Out of Topics, no longer served, counter 0 (the window left as it is).
    void Forget(LinkTopic topic);
    void LinkOpened(LinkTopic topic);
    void LinkClosed(LinkTopic topic);

    core::Instrument& m_inst;
    window::ScopePanel& m_w;
    display::ScopeDisplay& m_display;
    platform::LinkHub& m_hub;
    std::unique_ptr<OwnedWindows> m_windows; // before the states that refer to them
    std::array<std::unique_ptr<TopicWindowState>, kLinkTopicCount> m_topics;
    SignalTableWriter m_tableWriter;
};

} // namespace zembra::shell
