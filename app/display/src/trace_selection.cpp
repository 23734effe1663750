// The trace selection: the list, highlights, erase and the Copy iterators.
#include "zembra/display/trace_selection.h"

#include <algorithm>

#include "chart_put.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/trace_display.h"
#include "zembra/display/trace_numbers.h"

namespace zembra::display {

// Keeps references to the shared display context and the trace display; the selection list starts
// with whatever m_count is initialised to elsewhere.
TraceSelection::TraceSelection(DisplayContext& context, TraceDisplay& traces) : m_c(context), m_traces(traces) {}

void TraceSelection::HighlightTrace(std::int16_t trace) {
    // A number that names no chart trace changes nothing and counts no write.
    if (trace <= 0 || chart::SlotOf(trace) < 0) return;
    detail::HighlightTrace(m_c, trace, true);
}

void TraceSelection::UnhighlightTrace(std::int16_t trace) {
    if (trace <= 0 || chart::SlotOf(trace) < 0) return;
    detail::HighlightTrace(m_c, trace, false);
}

// When the list already holds kCapacity entries the trace is dropped without notice; entries form
// a stack with the newest last.
void TraceSelection::PushSelectedTrace(std::int16_t trace) {
    if (m_count < kCapacity) m_entries[static_cast<std::size_t>(m_count++)] = trace;
}

// An empty list yields 0, which no guard here treats as a trace: EraseTraces skips it through its
// `t > 0` test.
std::int16_t TraceSelection::PopSelectedTrace() {
    if (m_count == 0) return 0;
    return m_entries[static_cast<std::size_t>(--m_count)];
}

bool TraceSelection::IsTraceSelected(std::int16_t trace) const {
    // Only the first m_count entries count; slots past them hold stale values left by pops and
    // removals.
    return std::find(m_entries.begin(), m_entries.begin() + m_count, trace) != m_entries.begin() + m_count;
}

// Removes the first match by shifting the later entries down one, so the order of the rest is
// kept; the highlight is left as it is.
void TraceSelection::UnselectTrace(std::int16_t trace) {
    auto end = m_entries.begin() + m_count;
    auto it = std::find(m_entries.begin(), end, trace);
    if (it == end) return;
    std::copy(it + 1, end, it);
    --m_count;
}

void TraceSelection::SelectTrace(std::int16_t trace) {
    // Only traces whose TraceKind is 3 can be selected, and a trace already in the list is
    // ignored, so this path never adds duplicates.
    if (TraceKind(trace) != 3 || IsTraceSelected(trace)) return;
    PushSelectedTrace(trace);
    HighlightTrace(trace);
}

void TraceSelection::DeselectTrace(std::int16_t trace) {
    if (!IsTraceSelected(trace)) return;
    UnselectTrace(trace);
    UnhighlightTrace(trace);
}

void TraceSelection::ToggleTraceSelection(std::int16_t trace) {
    if (IsTraceSelected(trace)) {
        DeselectTrace(trace);
    } else {
        SelectTrace(trace);
    }
}

// A trace of 0 or below clears everything, unhighlighting each entry first. Otherwise the trace
// and, if TwinTrace gives a different number, its twin are each deselected.
void TraceSelection::ClearTraceSelection(std::int16_t trace) {
    if (trace <= 0) {
        for (int i = 0; i < m_count; ++i) UnhighlightTrace(m_entries[static_cast<std::size_t>(i)]);
        m_count = 0;
        return;
    }
    DeselectTrace(trace);
    if (TwinTrace(trace) != trace) DeselectTrace(TwinTrace(trace));
}

void TraceSelection::EraseTraces() {
    // `batch` lives until the method returns, so every plot call below runs inside one redraw
    // batch.
    auto batch = OpenBatch(m_c);
    // A failing step is passed over; the rest still runs.
    auto attempt = [](auto&& step) {
        try {
            step();
        } catch (const std::exception&) {
        }
    };
    // With nothing selected, display traces 1 to 4 and the live XY trace all go through the plot
    // calls. With a selection, entries are popped newest first until the list is empty.
    if (m_count == 0) {
        for (std::int16_t n = 1; n <= 4; ++n) attempt([&] { m_traces.PlotWaveform(n, false, true); });
        attempt([&] { m_traces.PlotXYChannels(0, 0, true); });
    } else {
        while (m_count > 0) {
            const std::int16_t t = PopSelectedTrace();
            if (t == kLiveXYTrace) {
                attempt([&] { m_traces.PlotXYChannels(0, 0, true); });
            } else if (t == kStoredXYTrace) {
                attempt([&] { m_traces.PlotXYMemories(0, 0, false, true); });
            } else if (t > 0) {
                attempt([&] { m_traces.PlotWaveform(DisplayTraceOf(t), false, true); });
                // The twin is taken off the list without unhighlighting, so a later pop does not
                // plot the same waveform a second time.
                UnselectTrace(TwinTrace(t));
            }
        }
    }
    // If the Storage menu is checked and no display trace 1 to 4 still shows data, storage mode is
    // switched off and then on again.
    if (m_c.Panel.MenuChecked(Menu::Storage) && CountShownWaveforms() == 0) {
        attempt([&] {
            m_traces.SetStorageMode(false);
            m_traces.SetStorageMode(true);
        });
    }
}

// Only entries 1 to 4 are counted; twins and XY traces in the list are not.
std::int16_t TraceSelection::CountSelectedTraces() const {
    return static_cast<std::int16_t>(
        std::count_if(m_entries.begin(), m_entries.begin() + m_count, [](std::int16_t t) { return t >= 1 && t < 5; }));
}

// True only when the display trace maps to a slot that is neither -1 (unmapped) nor the XY pair
// entry, and that slot holds samples.
bool TraceSelection::ShowsData(std::int16_t displayTrace) const {
    const std::int16_t slot = m_traces.MapOf(displayTrace);
    return slot != -1 && slot != kXYPairEntry && !m_c.Inst.Waveforms.IsWaveformEmpty(slot);
}

std::int16_t TraceSelection::CountShownWaveforms() const {
    std::int16_t n = 0;
    for (std::int16_t d = 1; d <= 4; ++d) n = static_cast<std::int16_t>(n + (ShowsData(d) ? 1 : 0));
    return n;
}

// The iterator holds a list position, not a trace. Positions run from the given one through
// m_count inclusive, matching the start at 1 in FirstSelectedTrace. The result is the first
// position whose entry is a display trace 1 to 4 with data.
TraceIterator TraceSelection::NextSelectedFrom(int position) const {
    for (int p = position; p <= m_count; ++p) {
        const std::int16_t t = Entry(p);
        if (t >= 1 && t <= 4 && ShowsData(t)) return static_cast<std::int16_t>(p);
    }
    return std::nullopt;
}

TraceIterator TraceSelection::FirstSelectedTrace() const { return NextSelectedFrom(1); }

// Each call returns the slot at the current position and moves the iterator to the next qualifying
// position. For entries [2, 9, 3] with traces 2 and 3 showing data: the first call returns
// MapOf(2) and moves to position 3, the second returns MapOf(3) and empties the iterator, and the
// third returns -1.
std::int16_t TraceSelection::NextSelectedWaveform(TraceIterator& it) const {
    if (!it) return -1;
    const TraceIterator at = NextSelectedFrom(*it);
    if (!at) {
        it.reset();
        return -1;
    }
    const std::int16_t slot = m_traces.MapOf(Entry(*at));
    it = NextSelectedFrom(*at + 1);
    return slot;
}

// This iterator holds the display trace number 1 to 4 itself, not a list position.
TraceIterator TraceSelection::FirstShownTrace() const {
    for (std::int16_t d = 1; d <= 4; ++d) {
        if (ShowsData(d)) return d;
    }
    return std::nullopt;
}

std::int16_t TraceSelection::NextShownWaveform(TraceIterator& it) const {
    if (!it || *it < 1 || *it > 4) {
        it.reset();
        return -1;
    }
    const std::int16_t slot = m_traces.MapOf(*it);
    // An unmapped trace ends the walk at once, even if later traces show data.
    if (slot == -1) {
        it.reset();
        return -1;
    }
    TraceIterator next;
    for (std::int16_t d = static_cast<std::int16_t>(*it + 1); d <= 4; ++d) {
        if (ShowsData(d)) {
            next = d;
            break;
        }
    }
    it = next;
    return slot;
}

} // namespace zembra::display
