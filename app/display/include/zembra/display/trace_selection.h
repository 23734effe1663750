// The trace selection: the data traces the user picked with the mouse, in the
// order picked, drawn highlighted; the Erase and Zero commands act on it (or
// on every trace when it is empty), and Copy walks it with the iterators
// below. One TraceSelection per chart, owned by the program. Window thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "zembra/display/display_context.h"

namespace zembra::display {

class TraceDisplay;

// An iterator position; empty stands for the end (Null).
using TraceIterator = std::optional<std::int16_t>;

class TraceSelection {
public:
    static constexpr int kCapacity = 20;

    TraceSelection(DisplayContext& context, TraceDisplay& traces);

    void HighlightTrace(std::int16_t trace);
    void UnhighlightTrace(std::int16_t trace);
    // Appends while fewer than 20 entries are held.
    void PushSelectedTrace(std::int16_t trace);
    // The last entry, removed; 0 when empty.
    std::int16_t PopSelectedTrace();
    bool IsTraceSelected(std::int16_t trace) const;
    // Removes the first entry equal to trace, keeping the order.
    void UnselectTrace(std::int16_t trace);
    void SelectTrace(std::int16_t trace);
    void DeselectTrace(std::int16_t trace);
    void ToggleTraceSelection(std::int16_t trace);
    // trace <= 0: every highlight removed and the list emptied; otherwise the
    // trace and its twin deselected.
    void ClearTraceSelection(std::int16_t trace);
    // Empties the list without touching the chart (the palette load).
    void Reset() { m_count = 0; }
    void EraseTraces();
    // Entries 1-4.
    std::int16_t CountSelectedTraces() const;
    // Display traces whose slot holds data.
    std::int16_t CountShownWaveforms() const;

    // Iteration over the selected display traces 1-4 that show data (a
    // selected trace whose waveform was erased is passed over), giving their
    // slots; and over every display trace that shows data. A Next on the end
    // gives -1.
    TraceIterator FirstSelectedTrace() const;
    std::int16_t NextSelectedWaveform(TraceIterator& it) const;
    TraceIterator FirstShownTrace() const;
    std::int16_t NextShownWaveform(TraceIterator& it) const;

    int Count() const { return m_count; }
    std::int16_t Entry(int position) const { return m_entries[static_cast<std::size_t>(position - 1)]; } // 1-based

private:
    bool ShowsData(std::int16_t displayTrace) const;
    TraceIterator NextSelectedFrom(int position) const;

    DisplayContext& m_c;
    TraceDisplay& m_traces;
    std::array<std::int16_t, kCapacity> m_entries{};
    int m_count = 0;
};

} // namespace zembra::display
