// The real-time chart's state, verbs, point conversion, hit test and event order.
#include "zembra/chart/chart_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zembra::chart {

// Out-of-line defaulted destructors for the observer and host interfaces.
ChartObserver::~ChartObserver() = default;
ChartHost::~ChartHost() = default;

namespace {

bool ValidNumber(std::int16_t n) { return SlotOf(n) >= 0; }

// Only 1, 2 or 4 panes are layouts; any other count, for example 3, is laid out as one pane.
int NormalPaneCount(int count) { return (count == 1 || count == 2 || count == 4) ? count : 1; }

// The projection parameter t is clamped to [0,1], so the distance is to the segment, not the whole
// line. A zero-length segment gives the distance to a. Example: p=(5,5), a=(0,0), b=(10,0) gives
// t=0.5, closest point (5,0), distance 5.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 > 0.0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
    const double cx = ax + t * dx - px, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

// Works for any callable type that tests true when set. An empty handler is skipped.
template <class F, class... A>
void Fire(const F& handler, A&&... args) {
    // A copy, so that a handler that replaces the events does not destroy
    // the function that is running.
    F copy = handler;
    if (copy) copy(std::forward<A>(args)...);
}

} // namespace

// Panes are equal horizontal bands stacked top to bottom, each inset by the margins. Example:
// width 400, height 300, two panes, margins 10 and 10: band 150, pane 2 has top 160, height 130,
// left 10, width 380. Width and height never go below 1.
PlotRect PanePlotRect(int pane, int paneCount, double width, double height, double marginX, double marginY) {
    const int count = NormalPaneCount(paneCount);
    pane = std::clamp(pane, 1, count);
    const double band = height / count;
    PlotRect r;
    r.left = marginX;
    r.width = std::max(1.0, width - 2.0 * marginX);
    r.top = (pane - 1) * band + marginY;
    r.height = std::max(1.0, band - 2.0 * marginY);
    return r;
}

// Example: y=200, height 300, two panes: floor(2*200/300)+1 = 2. A non-positive height returns
// pane 1, and the result is clamped to the layout.
int PaneAt(double y, int paneCount, double height) {
    const int count = NormalPaneCount(paneCount);
    if (height <= 0) return 1;
    const int pane = static_cast<int>(std::floor(count * y / height)) + 1;
    return std::clamp(pane, 1, count);
}

// Each trace starts on the axis with its own number. Its first dimension is generated from
// FirstSampleValue and SampleInterval (DataKind 2), and its second is taken from data (DataKind
// 0).
ChartModel::ChartModel() {
    for (int s = 0; s < kTraceSlots; ++s) {
        Trace& t = m_traces[static_cast<std::size_t>(s)];
        t.Axis = static_cast<std::int16_t>(NumberOfSlot(s));
        t.Dims[0].DataKind = 2;
        t.Dims[1].DataKind = 0;
    }
    // The eight panel colours, then the marker colour.
    static constexpr ColorWord kColors[kPaletteEntries] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000,
                                                           0xFF00FF, 0xFFFF00, 0xFFFFFF, 0xFF0000};
    // Every entry gets cyan as its contrast colour except the cyan entry, which gets black.
    for (int i = 0; i < kPaletteEntries; ++i) {
        m_palette[static_cast<std::size_t>(i)].Color = kColors[i];
        m_palette[static_cast<std::size_t>(i)].Contrast = kColors[i] == 0x00FFFF ? 0x000000 : 0x00FFFF;
    }
}

// --- Traces by number ----------------------------------------------------------

namespace {

// DataKind must be 0 (from data), 1 (interleaved pairs) or 2 (generated). The generator values
// must be finite.
bool ValidDimension(const Dimension& d) {
    return d.DataKind >= 0 && d.DataKind <= 2 && std::isfinite(d.FirstSampleValue) && std::isfinite(d.SampleInterval);
}

// Color names a 1-based palette entry, and Pane must lie within the maximum pane count.
bool ValidSetup(const TraceSetup& s) {
    return ValidNumber(s.Axis) && s.Pane >= 1 && s.Pane <= kMaxPanes && s.Color >= 1 && s.Color <= kPaletteEntries &&
           s.Points >= 0 && std::isfinite(s.XOffset) && std::isfinite(s.YOffset) && ValidDimension(s.Dims[0]) &&
           ValidDimension(s.Dims[1]);
}

// Spans must be nonzero because PointOnScreen divides by them.
bool ValidAxis(const AxisSetup& a) {
    return std::isfinite(a.XMin) && std::isfinite(a.YMin) && std::isfinite(a.XSpan) && std::isfinite(a.YSpan) &&
           a.XSpan != 0.0f && a.YSpan != 0.0f;
}

} // namespace

Trace* ChartModel::TraceSlot(std::int16_t trace) {
    const int s = SlotOf(trace);
    return s < 0 ? nullptr : &m_traces[static_cast<std::size_t>(s)];
}

// The trace is sliced to its TraceSetup base. An unknown number gives a default setup.
TraceSetup ChartModel::TraceSetupOf(std::int16_t trace) const {
    const Trace* t = TraceAt(trace);
    return t ? static_cast<const TraceSetup&>(*t) : TraceSetup{};
}

// An identical setup returns true without a repaint. A change to a hidden trace is stored without
// repainting.
bool ChartModel::SetTrace(std::int16_t trace, const TraceSetup& setup) {
    Trace* t = TraceSlot(trace);
    if (!t || !ValidSetup(setup)) return false;
    TraceSetup& current = *t;
    if (current == setup) return true;
    current = setup;
    if (t->Visible) RequestRepaint();
    return true;
}

// Only traces 9 to 16 can be cursors. The cursor becomes a two-point line of interleaved pairs,
// and SetTrace still validates axis, pane and colour.
bool ChartModel::SetCursor(std::int16_t trace, const CursorSetup& setup) {
    if (trace < 9 || trace > 16) return false;
    TraceSetup s = TraceSetupOf(trace);
    s.Axis = setup.Axis;
    s.Pane = setup.Pane;
    s.Color = setup.Color;
    s.Points = 2;
    s.Lines = 1;
    s.XOffset = s.YOffset = 0.0f;
    for (Dimension& d : s.Dims) {
        d.DataKind = 1;
        d.DimensionEnabled = 1;
        d.DimensionFormat = 6;
    }
    return SetTrace(trace, s);
}

// Hiding an already hidden trace succeeds without a repaint.
bool ChartModel::HideTrace(std::int16_t trace) {
    Trace* t = TraceSlot(trace);
    if (!t) return false;
    if (t->Visible) {
        t->Visible = false;
        RequestRepaint();
    }
    return true;
}

// A highlight change is stored even on a hidden trace, but repaints only when the trace is
// visible.
bool ChartModel::HighlightTrace(std::int16_t trace, bool on) {
    Trace* t = TraceSlot(trace);
    if (!t) return false;
    if (t->Highlighted != on) {
        t->Highlighted = on;
        if (t->Visible) RequestRepaint();
    }
    return true;
}

bool ChartModel::RedrawTrace(std::int16_t trace) {
    Trace* t = TraceSlot(trace);
    if (!t) return false;
    if (t->Visible) RequestRepaint();
    return true;
}

// Like SetTrace, an identical setup returns true without a repaint.
bool ChartModel::SetAxis(std::int16_t axis, const AxisSetup& setup) {
    const int s = SlotOf(axis);
    if (s < 0 || !ValidAxis(setup)) return false;
    AxisSetup& current = m_axes[static_cast<std::size_t>(s)];
    if (current == setup) return true;
    current = setup;
    RequestRepaint();
    return true;
}

std::int16_t ChartModel::PanePersist(int pane) const {
    return pane >= 1 && pane <= kMaxPanes ? m_panePersist[static_cast<std::size_t>(pane - 1)] : std::int16_t{0};
}

// Only a change from nonzero to zero notifies observers and repaints. For example, 3→0 notifies,
// while 0→5 and 3→5 are stored silently.
bool ChartModel::SetPanePersist(int pane, std::int16_t v) {
    if (pane < 1 || pane > kMaxPanes) return false;
    std::int16_t& cur = m_panePersist[static_cast<std::size_t>(pane - 1)];
    const bool switchedOff = cur != 0 && v == 0;
    cur = v;
    if (switchedOff) {
        NotifyPersistCleared(static_cast<std::int16_t>(pane));
        RequestRepaint();
    }
    return true;
}

// Every accepted write repaints, even when the colours are unchanged.
bool ChartModel::SetPaletteEntry(int entry, const PaletteEntry& colours) {
    if (entry < 1 || entry > kPaletteEntries) return false;
    m_palette[static_cast<std::size_t>(entry - 1)] = colours;
    RequestRepaint();
    return true;
}

// This is the inverse of PointOnScreen without trace offsets, with y measured up from the plot's
// bottom. Example: XMin 0, XSpan 10, left 10, width 380, x=200 gives 0+190/380*10 = 5. An unknown
// axis or pane returns the raw pixel coordinates.
ValuePoint ChartModel::ValueAtPoint(std::int16_t axis, std::int16_t pane, std::int32_t x, std::int32_t y) const {
    const Axis* a = AxisAt(axis);
    if (!a || pane < 1 || pane > kMaxPanes) return {static_cast<float>(x), static_cast<float>(y)};
    const PlotRect r = PlotRectOf(pane, m_width, m_height);
    return {static_cast<float>(a->XMin + (x - r.left) / r.width * a->XSpan),
            static_cast<float>(a->YMin + (r.bottom() - y) / r.height * a->YSpan)};
}

// Observers are told only on the transition into suspension. They are iterated over a copy so one
// may add or remove observers.
void ChartModel::SuspendRedraw() {
    if (!m_suspended) {
        const auto observers = m_observers;
        for (ChartObserver* o : observers) o->RedrawSuspending();
    }
    m_suspended = true;
}

// Resuming always requests a repaint, whether or not anything changed while suspended.
void ChartModel::ResumeRedraw() {
    m_suspended = false;
    m_changedWhileSuspended = false;
    RequestRepaint();
}

void ChartModel::Redraw() { RequestRepaint(); }

// A missing host or a throwing host both give false. The result is kept in m_lastCopyOk.
bool ChartModel::CopyImage() {
    try {
        m_lastCopyOk = m_host != nullptr && m_host->CopyImage();
    } catch (...) {
        m_lastCopyOk = false;
    }
    return m_lastCopyOk;
}

std::int32_t ChartModel::SetTracePoints(std::int16_t trace, std::span<const float> y, std::span<const float> x) {
    Trace* tp = TraceSlot(trace);
    if (!tp) return -1;
    Trace& t = *tp;
    const bool interleaved = t.Dims[0].DataKind == 1 || t.Dims[1].DataKind == 1;
    const bool xFromData = !interleaved && t.Dims[0].DataKind == 0 && !x.empty();
    std::size_t n;
    if (interleaved) {
        // Interleaved data holds x,y pairs in Y. An odd trailing value is dropped: 7 values give 3
        // pairs and 6 stored values.
        n = std::min<std::size_t>(y.size() / 2, std::numeric_limits<std::int32_t>::max());
        t.Y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(2 * n));
    } else {
        // Even generated values are bounded by the data given, so that a
        // wild count cannot make every later paint walk billions of points.
        n = y.size();
        // With x from data, the point count is the shorter of the two arrays.
        if (xFromData) n = std::min(n, x.size());
        n = std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max());
        t.Y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (xFromData)
        t.X.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    else
        t.X.clear();
    t.Count = static_cast<std::int32_t>(n);
    // DataVersion is bumped on every load, even an identical one, so anything comparing versions
    // sees new data.
    ++t.DataVersion;
    // Loading makes the trace visible again after HideTrace.
    t.Visible = true;
    const auto observers = m_observers;
    for (ChartObserver* o : observers) o->TraceDataLoaded(trace);
    RequestRepaint();
    return t.Count;
}

bool ChartModel::PanePersistOn(int pane) const {
    return pane >= 1 && pane <= kMaxPanes && m_panePersist[static_cast<std::size_t>(pane - 1)] != 0;
}
// An out-of-range entry is clamped to the nearest valid one, so 0 reads entry 1.
const PaletteEntry& ChartModel::PaletteAt(int entry) const {
    return m_palette[static_cast<std::size_t>(std::clamp(entry, 1, kPaletteEntries) - 1)];
}

// --- Display ---------------------------------------------------------------------

bool ChartModel::SetPaneCount(std::int16_t count) {
    // A count outside 1, 2 and 4 is refused here, unlike NormalPaneCount, which maps it to 1.
    if (count != 1 && count != 2 && count != 4) return false;
    if (count == m_paneCount) return true;
    m_paneCount = count;
    // Pane 0 in the notification stands for all panes, since the layout of every pane changed.
    NotifyPersistCleared(0);
    RequestRepaint();
    return true;
}
void ChartModel::SetFrameVisible(std::int16_t v) {
    m_frameVisible = v;
    RequestRepaint();
}
void ChartModel::SetAxesDisplay(std::int16_t v) {
    m_axesDisplay = v;
    RequestRepaint();
}
void ChartModel::SetGridVisible(std::int16_t v) {
    m_gridVisible = v;
    RequestRepaint();
}
// The pointer shape goes only to observers and does not repaint.
void ChartModel::SetPointerShape(std::int32_t shape) {
    m_pointerShape = shape;
    const auto observers = m_observers;
    for (ChartObserver* o : observers) o->PointerShapeChanged(shape);
}
// Entry i is written without a range check, so callers must pass a valid border index.
void ChartModel::SetFocusBorder(int i, std::int32_t c) {
    m_focusBorder[static_cast<std::size_t>(i)] = static_cast<ColorWord>(c);
    RequestRepaint();
}
bool ChartModel::SetPlotMargins(double marginX, double marginY) {
    // Margins must be finite and non-negative. A change moves every pane's plot, so persistence is
    // cleared for all panes.
    if (!std::isfinite(marginX) || !std::isfinite(marginY) || marginX < 0 || marginY < 0) return false;
    if (marginX == m_marginX && marginY == m_marginY) return true;
    m_marginX = marginX;
    m_marginY = marginY;
    NotifyPersistCleared(0);
    RequestRepaint();
    return true;
}

void ChartModel::SetSize(std::int32_t width, std::int32_t height) {
    // Sizes below 1 are raised to 1, and an unchanged size does not repaint.
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    RequestRepaint();
}

std::int32_t ChartModel::PrintDisplay(std::uint32_t window, std::int16_t a, std::int16_t b, std::int16_t c,
                                      std::int16_t d, const std::string& title) {
    // 1 is the failure result, both without a host and when the host throws.
    if (!m_host) return 1;
    try {
        return m_host->PrintDisplay(window, a, b, c, d, title);
    } catch (...) {
        return 1;
    }
}

// --- Repaint requests --------------------------------------------------------------

void ChartModel::RequestRepaint() {
    // The generation always advances. While suspended the request is only recorded, and while a
    // repaint is pending further requests are absorbed, so observers hear once per pending
    // repaint.
    ++m_generation;
    if (m_suspended) {
        m_changedWhileSuspended = true;
        return;
    }
    if (m_repaintPending) return;
    m_repaintPending = true;
    const auto observers = m_observers;
    for (ChartObserver* o : observers) o->RepaintRequested();
}

void ChartModel::NotifyPersistCleared(std::int16_t pane) {
    const auto observers = m_observers;
    for (ChartObserver* o : observers) o->PersistenceCleared(pane);
}

// Null observers and duplicates are ignored, so each observer is notified at most once per event.
void ChartModel::AddObserver(ChartObserver* observer) {
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}
void ChartModel::RemoveObserver(ChartObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

// --- Geometry and hit test -----------------------------------------------------------

const Trace* ChartModel::TraceAt(int number) const {
    const int s = SlotOf(number);
    return s < 0 ? nullptr : &m_traces[static_cast<std::size_t>(s)];
}
const Axis* ChartModel::AxisAt(int number) const {
    const int s = SlotOf(number);
    return s < 0 ? nullptr : &m_axes[static_cast<std::size_t>(s)];
}

bool ChartModel::PointOnScreen(const Trace& t, std::int32_t i, double width, double height, double& sx,
                               double& sy) const {
    if (i < 0 || i >= t.Count) return false;
    const Axis* a = AxisAt(t.Axis);
    if (!a) return false;
    const std::size_t k = static_cast<std::size_t>(i);
    double vx, vy;
    // Interleaved traces read point k from Y[2k] and Y[2k+1], and a missing pair makes the point
    // unplaceable.
    if (t.Dims[0].DataKind == 1 || t.Dims[1].DataKind == 1) {
        if (2 * k + 1 >= t.Y.size()) return false;
        vx = t.Y[2 * k];
        vy = t.Y[2 * k + 1];
    } else {
        const Dimension& dx = t.Dims[0];
        const Dimension& dy = t.Dims[1];
        if (dx.DataKind == 2)
            vx = dx.FirstSampleValue + static_cast<double>(i) * dx.SampleInterval;
        else
            vx = k < t.X.size() ? t.X[k] : static_cast<double>(i);
        if (dy.DataKind == 2)
            vy = dy.FirstSampleValue + static_cast<double>(i) * dy.SampleInterval;
        else if (k < t.Y.size())
            vy = t.Y[k];
        else
            return false;
    }
    const PlotRect r = PlotRectOf(t.Pane, width, height);
    // Example: value 5, offset 0, XMin 0, XSpan 10, left 10, width 380 gives sx = 10+0.5*380 =
    // 200. sy is measured up from the bottom.
    sx = r.left + (vx + t.XOffset - a->XMin) / a->XSpan * r.width;
    sy = r.bottom() - (vy + t.YOffset - a->YMin) / a->YSpan * r.height;
    return std::isfinite(sx) && std::isfinite(sy);
}

bool ChartModel::HitsTrace(const Trace& t, double x, double y) const {
    if (!t.Visible || t.Count <= 0) return false;
    std::int32_t first = 0, last = t.Count - 1;
    const Dimension& dx = t.Dims[0];
    const Axis* a = AxisAt(t.Axis);
    if (!a) return false;
    const bool generatedX = dx.DataKind == 2 && t.Dims[1].DataKind != 1;
    // For generated x, the pointer column ± tolerance is mapped back to sample indices, and only
    // that range is walked, instead of every point.
    if (generatedX && dx.SampleInterval != 0.0f) {
        // Only the samples near the pointer's column can be hit.
        const PlotRect r = PlotRectOf(t.Pane, m_width, m_height);
        auto indexAt = [&](double sx) {
            const double v = a->XMin + (sx - r.left) / r.width * a->XSpan - t.XOffset;
            return (v - dx.FirstSampleValue) / dx.SampleInterval;
        };
        double i0 = indexAt(x - kHitTolerance), i1 = indexAt(x + kHitTolerance);
        if (i0 > i1) std::swap(i0, i1);
        // The pointer column lies wholly before the first or after the last sample.
        if (i1 < -1.0 || i0 > static_cast<double>(t.Count)) return false;
        // One extra sample on each side keeps the segments that cross into the column in the walk.
        first = static_cast<std::int32_t>(std::clamp(std::floor(i0) - 1.0, 0.0, static_cast<double>(t.Count - 1)));
        last = static_cast<std::int32_t>(std::clamp(std::ceil(i1) + 1.0, 0.0, static_cast<double>(t.Count - 1)));
    }
    double px = 0, py = 0;
    bool havePrev = false;
    for (std::int32_t i = first; i <= last; ++i) {
        double sx, sy;
        // A point that cannot be placed breaks the line, so no segment is drawn across it.
        if (!PointOnScreen(t, i, m_width, m_height, sx, sy)) {
            havePrev = false;
            continue;
        }
        // With lines, each point after the first is tested as a segment from its predecessor. The
        // first point, or any point without lines, is tested alone.
        if (t.Lines != 0 && havePrev) {
            if (SegmentDistance(x, y, px, py, sx, sy) <= kHitTolerance) return true;
        } else if (std::hypot(sx - x, sy - y) <= kHitTolerance) {
            return true;
        }
        px = sx;
        py = sy;
        havePrev = true;
    }
    return false;
}

std::int16_t ChartModel::HitTest(double x, double y) const {
    // Only traces in the pane under y, and within the current pane count, are candidates. 0 means
    // nothing was hit.
    const int pane = PaneAt(y, m_paneCount, m_height);
    // Topmost first: markers over cursors over data traces, and within each
    // group the one drawn last.
    static constexpr std::int16_t kOrder[] = {12, 11, 10, 9, 16, 15, 14, 13, 99, 98, 8, 7, 6, 5, 4, 3, 2, 1};
    for (std::int16_t n : kOrder) {
        const Trace* t = TraceAt(n);
        if (t->Pane != pane || t->Pane > m_paneCount) continue;
        if (HitsTrace(*t, x, y)) return n;
    }
    return 0;
}

// --- Events ------------------------------------------------------------------------

EventTapId ChartModel::AddEventTap(ChartEvents tap) {
    // Ids come from a running counter, so a removed tap's id is not reused by later taps.
    const EventTapId id = m_nextTap++;
    m_taps.emplace_back(id, std::move(tap));
    return id;
}

void ChartModel::RemoveEventTap(EventTapId id) {
    m_taps.erase(std::remove_if(m_taps.begin(), m_taps.end(), [id](const auto& t) { return t.first == id; }),
                 m_taps.end());
}

template <class M, class... A>
void ChartModel::FireAll(M member, A... args) {
    // The model's own handler runs first, then the taps in the order they were added.
    Fire(m_events.*member, args...);
    if (m_taps.empty()) return;
    // The taps present now, each looked up again before it runs, so that one
    // removed by an earlier handler is skipped.
    std::vector<EventTapId> ids;
    ids.reserve(m_taps.size());
    for (const auto& t : m_taps) ids.push_back(t.first);
    for (EventTapId id : ids) {
        auto it = std::find_if(m_taps.begin(), m_taps.end(), [id](const auto& t) { return t.first == id; });
        if (it != m_taps.end()) Fire(it->second.*member, args...);
    }
}

// --- Mouse and focus ---------------------------------------------------------------

void ChartModel::MousePress(std::int16_t button, std::int16_t shift, std::int32_t x, std::int32_t y) {
    // A single press clears the double flag so that the matching release can produce a click.
    m_pressed = true;
    m_pressWasDouble = false;
    FireAll(&ChartEvents::PlotMouseDown, PlotMouseArgs{button, shift, x, y, HitTest(x, y), 0});
}

// A double press fires only PlotDblClick, with no coordinates. Its release then gives no
// PlotClick.
void ChartModel::MouseDoublePress(std::int16_t button, std::int16_t shift, std::int32_t x, std::int32_t y) {
    m_pressed = true;
    m_pressWasDouble = true;
    FireAll(&ChartEvents::PlotDblClick);
}

void ChartModel::MouseMove(std::int16_t buttons, std::int16_t shift, std::int32_t x, std::int32_t y) {
    FireAll(&ChartEvents::PlotMouseMove, PlotMouseArgs{buttons, shift, x, y, HitTest(x, y), 0});
}

void ChartModel::MouseRelease(std::int16_t button, std::int16_t shift, std::int32_t x, std::int32_t y) {
    // A click needs a preceding single press and button 1. The flags are cleared before the
    // handlers run, so a handler sees the released state.
    const bool click = m_pressed && !m_pressWasDouble && button == 1;
    m_pressed = false;
    m_pressWasDouble = false;
    FireAll(&ChartEvents::PlotMouseUp, PlotMouseArgs{button, shift, x, y, HitTest(x, y), 0});
    if (click) FireAll(&ChartEvents::PlotClick);
}

// Focus changes go to the model's handler and every tap, like the mouse events.
void ChartModel::FocusIn() { FireAll(&ChartEvents::GotFocus); }
void ChartModel::FocusOut() { FireAll(&ChartEvents::LostFocus); }

} // namespace zembra::chart
