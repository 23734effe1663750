// Trace numbering, pane counts, the seconds text and the redraw batch shared
// by the display's modules.
#include "zembra/display/display_context.h"

#include <cmath>

#include "chart_put.h"
#include "zembra/core/value_text.h"
#include "zembra/display/trace_numbers.h"

namespace zembra::display {

// Cursor traces are tested first, then markers, then the display-to-twin range together with the
// two XY traces. A trace in none of them yields 0.
std::int16_t TraceKind(int trace) {
    if (trace >= kFirstCursorTrace && trace <= kLastCursorTrace) return 2;
    if (trace >= kFirstMarkerTrace && trace <= kLastMarkerTrace) return 1;
    if ((trace >= kFirstDisplayTrace && trace <= kLastTwinTrace) || trace == kLiveXYTrace || trace == kStoredXYTrace)
        return 3;
    return 0;
}

// A display trace maps to its twin and a twin maps back to its display trace, so applying this
// twice returns the start trace. Any other trace comes back unchanged.
std::int16_t TwinTrace(int trace) {
    if (trace >= kFirstDisplayTrace && trace <= kLastDisplayTrace) return TwinOf(trace);
    if (trace >= kFirstTwinTrace && trace <= kLastTwinTrace) return DisplayTraceOf(trace);
    return static_cast<std::int16_t>(trace);
}

// Traces 9 and 11 swap, and so do 10 and 12. Every other trace is its own partner.
std::int16_t PartnerMarker(int trace) {
    switch (trace) {
    case 9: return 11;
    case 11: return 9;
    case 10: return 12;
    case 12: return 10;
    default: return static_cast<std::int16_t>(trace);
    }
}

int ScreenCount(const core::ScopeSettings& settings) {
    const int n = settings.Display.nScreens;
    // A count that core::IsValidScreenCount refuses falls back to one pane.
    return core::IsValidScreenCount(n) ? n : 1;
}

std::string FormatSeconds(float seconds) {
    // Magnitudes under 1e-15 print as a bare "0", with no unit, rather than as a tiny engineering
    // value. For example, 0.0f gives "0" and 2.5e-3f goes through FormatEngineering with "s"
    // appended.
    if (std::fabs(seconds) < 1e-15F) return "0";
    return core::FormatEngineering(seconds) + "s";
}

forms::RedrawBatch OpenBatch(DisplayContext& c) {
    // The lambda captures c by reference, so c must outlive the returned batch. The batch gets the
    // instrument's RedrawSuspended flag and a callback that forwards each suspend or resume to
    // detail::SuspendRedraw.
    return forms::RedrawBatch(c.Inst.RedrawSuspended, [&c](bool suspend) { detail::SuspendRedraw(c, suspend); });
}

} // namespace zembra::display
