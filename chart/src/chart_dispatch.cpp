// The chart's members bound to their dispatch identifiers.
#include "zembra/chart/chart_dispatch.h"

#include <algorithm>
#include <span>

namespace zembra::chart {

namespace {

using platform::Variant;
using platform::VarType;

// A refused value raises "Invalid property value"; a write with nothing
// addressed is ignored.
void Check(bool accepted, bool addressed) {
    // The error is raised only when something was addressed and the setter refused the value. For
    // example, writing TraceAxis while TraceIndex is 0 makes the `trace` predicate false, so the
    // refused write passes silently.
    if (addressed && !accepted) platform::RaiseError(380, "Invalid property value");
}

// The elements of an array argument as singles: the array's own storage
// when it holds singles, else converted into scratch.
std::span<const float> Singles(const Variant& v, std::vector<float>& scratch) {
    // A non-array argument gives an empty span, which LoadTraceData then treats as no values.
    if (!v.IsArray()) return {};
    const platform::SafeArray& a = v.Array();
    // For an array of singles the span points into the argument's own storage, so it stays valid
    // only as long as that argument does, which is the length of the bound call.
    if (a.ElementType() == VarType::R4) return a.Data<float>();
    // Element i of the scratch copy comes from index lower + i, so an array that does not start at
    // 0 still converts from its first element.
    scratch.resize(a.Size());
    const std::int32_t lower = a.LBound();
    for (std::size_t i = 0; i < scratch.size(); ++i) scratch[i] = a.Get(lower + static_cast<std::int32_t>(i)).ToR4();
    // The scratch vector belongs to the caller, so the returned span outlives this function and
    // its memory is reused by the next call.
    return scratch;
}

} // namespace

ChartContainer::~ChartContainer() = default;

// --- Addressing ------------------------------------------------------------------

namespace {
// 0 means nothing is addressed. Any other value must map to a slot through SlotOf.
bool NumberOrNone(std::int16_t v) { return v == 0 || SlotOf(v) >= 0; }
} // namespace

bool ChartAddressing::SetTraceIndex(std::int16_t v) {
    // A refused index leaves the previous addressing in place.
    if (!NumberOrNone(v)) return false;
    m_trace = v;
    return true;
}
bool ChartAddressing::SetAxisIndex(std::int16_t v) {
    if (!NumberOrNone(v)) return false;
    m_axis = v;
    return true;
}
bool ChartAddressing::SetPaneIndex(std::int16_t v) {
    // Pane 0 is accepted and means no pane. The PanePersist binding treats it as a write with
    // nothing addressed.
    if (v < 0 || v > kMaxPanes) return false;
    m_pane = v;
    return true;
}
bool ChartAddressing::SetDimensionIndex(std::int16_t v) {
    // Only 0 or 1 is accepted, which keeps Dims[m_dimension] in the dimension macros within the
    // trace's two dimensions.
    if (v != 0 && v != 1) return false;
    m_dimension = v;
    return true;
}
bool ChartAddressing::SetPaletteIndex(std::int16_t v) {
    // Entry 0 means no palette entry. The palette getters then return 0 and the setters refuse.
    if (v < 0 || v > kPaletteEntries) return false;
    m_palette = v;
    return true;
}

// The addressed trace's set-up, edited and taken whole; false with no trace
// addressed or when the model refuses the edit.
template <class F>
bool ChartAddressing::EditTrace(F edit) {
    // The whole setup is copied, edited and handed back, so ValidSetup judges the combined result.
    // A refused edit leaves the trace unchanged.
    if (!m_model.TraceAt(m_trace)) return false;
    TraceSetup s = m_model.TraceSetupOf(m_trace);
    edit(s);
    return m_model.SetTrace(m_trace, s);
}

template <class F>
bool ChartAddressing::EditAxis(F edit) {
    // This works like EditTrace for the addressed axis. The model's ValidAxis decides whether the
    // edited copy is taken.
    const Axis* a = m_model.AxisAt(m_axis);
    if (!a) return false;
    AxisSetup s = *a;
    edit(s);
    return m_model.SetAxis(m_axis, s);
}

// With no trace addressed, the getter returns the type's value-initialised default (0 or 0.0f) and
// the setter returns false through EditTrace.
#define ZCHART_TRACE_MEMBER(type, name, field)                                                                         \
    type ChartAddressing::name() const {                                                                               \
        const Trace* t = m_model.TraceAt(m_trace);                                                                     \
        return t ? t->field : type{};                                                                                  \
    }                                                                                                                  \
    bool ChartAddressing::Set##name(type v) {                                                                          \
        return EditTrace([&](TraceSetup& s) { s.field = v; });                                                         \
    }
// Each line generates a getter and setter pair reading and writing one field of the addressed
// trace.
ZCHART_TRACE_MEMBER(std::int16_t, TraceAxis, Axis)
ZCHART_TRACE_MEMBER(std::int16_t, TracePane, Pane)
ZCHART_TRACE_MEMBER(std::int16_t, TraceColor, Color)
ZCHART_TRACE_MEMBER(std::int32_t, TracePoints, Points)
ZCHART_TRACE_MEMBER(std::int16_t, TraceLines, Lines)
ZCHART_TRACE_MEMBER(float, TraceXOffset, XOffset)
ZCHART_TRACE_MEMBER(float, TraceYOffset, YOffset)
#undef ZCHART_TRACE_MEMBER

#define ZCHART_DIM_MEMBER(type, name)                                                                                  \
    type ChartAddressing::name() const {                                                                               \
        const Trace* t = m_model.TraceAt(m_trace);                                                                     \
        return t ? t->Dims[static_cast<std::size_t>(m_dimension)].name : type{};                                       \
    }                                                                                                                  \
    bool ChartAddressing::Set##name(type v) {                                                                          \
        return EditTrace([&](TraceSetup& s) { s.Dims[static_cast<std::size_t>(m_dimension)].name = v; });              \
    }
ZCHART_DIM_MEMBER(std::int16_t, DataKind)
ZCHART_DIM_MEMBER(float, FirstSampleValue)
ZCHART_DIM_MEMBER(float, SampleInterval)
ZCHART_DIM_MEMBER(std::int16_t, DimensionFormat)
ZCHART_DIM_MEMBER(std::int16_t, DimensionEnabled)
ZCHART_DIM_MEMBER(std::int16_t, DimensionFlagA)
ZCHART_DIM_MEMBER(std::int16_t, DimensionFlagB)
#undef ZCHART_DIM_MEMBER

#define ZCHART_AXIS_MEMBER(name, field)                                                                                \
    float ChartAddressing::name() const {                                                                              \
        const Axis* a = m_model.AxisAt(m_axis);                                                                        \
        return a ? a->field : 0.0f;                                                                                    \
    }                                                                                                                  \
    bool ChartAddressing::Set##name(double v) {                                                                        \
        return EditAxis([&](AxisSetup& s) { s.field = static_cast<float>(v); });                                       \
    }
ZCHART_AXIS_MEMBER(AxisXMin, XMin)
ZCHART_AXIS_MEMBER(AxisYMin, YMin)
ZCHART_AXIS_MEMBER(AxisXSpan, XSpan)
ZCHART_AXIS_MEMBER(AxisYSpan, YSpan)
#undef ZCHART_AXIS_MEMBER

std::int32_t ChartAddressing::PaletteColor() const {
    // Palette entries are numbered from 1, and PaletteAt takes that number directly.
    return m_palette >= 1 ? static_cast<std::int32_t>(m_model.PaletteAt(m_palette).Color) : 0;
}
bool ChartAddressing::SetPaletteColor(std::int32_t color) {
    // Entry 0 refuses. The edit replaces one colour of the entry and keeps the other.
    if (m_palette < 1) return false;
    PaletteEntry e = m_model.PaletteAt(m_palette);
    e.Color = static_cast<ColorWord>(color);
    return m_model.SetPaletteEntry(m_palette, e);
}
std::int32_t ChartAddressing::PaletteContrastColor() const {
    return m_palette >= 1 ? static_cast<std::int32_t>(m_model.PaletteAt(m_palette).Contrast) : 0;
}
bool ChartAddressing::SetPaletteContrastColor(std::int32_t color) {
    if (m_palette < 1) return false;
    PaletteEntry e = m_model.PaletteAt(m_palette);
    e.Contrast = static_cast<ColorWord>(color);
    return m_model.SetPaletteEntry(m_palette, e);
}

// The verb is stored first, so reading TraceCommand returns the last verb written even when it
// does nothing. Verbs 1, 5, 6 and 9 redraw the trace, 2 hides it, 3 highlights it and 4 removes
// the highlight.
void ChartAddressing::SetTraceCommand(std::int16_t verb) {
    m_traceVerb = verb;
    switch (verb) {
    case 1:
    case 5:
    case 6:
    case 9: m_model.RedrawTrace(m_trace); break;
    case 2: m_model.HideTrace(m_trace); break;
    case 3:
    case 4: m_model.HighlightTrace(m_trace, verb == 3); break;
    default: break;
    }
}

// Verb 5 suspends repainting and 6 resumes it, 0 redraws and 2 copies the image. The copy's
// success is kept by the model and not returned here.
void ChartAddressing::SetDisplayCommand(std::int16_t verb) {
    m_displayVerb = verb;
    switch (verb) {
    case 5: m_model.SuspendRedraw(); break;
    case 6: m_model.ResumeRedraw(); break;
    case 0: m_model.Redraw(); break;
    case 2: m_model.CopyImage(); break;
    default: break;
    }
}

// Example: with count 100 and an interleaved trace, 200 values are wanted. If y holds 150,
// y.first(150) is passed and the model keeps 75 pairs. A number with no trace slot returns -1.
std::int32_t ChartAddressing::LoadTraceData(std::int16_t trace, std::int32_t count, std::span<const float> y,
                                            std::span<const float> x) {
    // The count is clamped to what the arrays hold: pairs of y when one of
    // the trace's dimensions takes both coordinates from the data.
    const Trace* t = m_model.TraceAt(trace);
    if (!t) return -1;
    // A negative count is treated as 0, so no values are passed.
    const std::size_t n = static_cast<std::size_t>(std::max<std::int32_t>(count, 0));
    const bool interleaved = t->Dims[0].DataKind == 1 || t->Dims[1].DataKind == 1;
    const std::size_t values = interleaved ? 2 * n : n;
    // x is cut to n regardless of layout, since it never holds pairs.
    return m_model.SetTracePoints(trace, y.first(std::min(values, y.size())), x.first(std::min(n, x.size())));
}

// --- Dispatch ------------------------------------------------------------------------


ChartDispatch::ChartDispatch(ChartModel& m, ChartContainer* container)
    : m_model(m), m_container(container), m_at(m) {
    // The lambdas capture the model and the addressing object by pointer. The destructor calls
    // back into the model, so the model must outlive this object.
    ChartModel* model = &m_model;
    ChartAddressing* at = &m_at;
    // These predicates tell Check whether a write had a target: a trace or axis number that
    // resolves to a slot.
    auto trace = [model, at] { return model->TraceAt(at->TraceIndex()) != nullptr; };
    auto axis = [model, at] { return model->AxisAt(at->AxisIndex()) != nullptr; };

    // Addressing.
    BindProperty(
        kDispIdTraceIndex, [at] { return at->TraceIndex(); },
        [at](const Variant& v) { Check(at->SetTraceIndex(v.ToI2()), true); });
    // The index writes always count as addressed, so any refused index raises error 380.
    BindProperty(
        kDispIdAxisIndex, [at] { return at->AxisIndex(); },
        [at](const Variant& v) { Check(at->SetAxisIndex(v.ToI2()), true); });
    BindProperty(
        kDispIdPaneIndex, [at] { return at->PaneIndex(); },
        [at](const Variant& v) { Check(at->SetPaneIndex(v.ToI2()), true); });
    BindProperty(
        kDispIdDimensionIndex, [at] { return at->DimensionIndex(); },
        [at](const Variant& v) { Check(at->SetDimensionIndex(v.ToI2()), true); });
    BindProperty(
        kDispIdPaletteIndex, [at] { return at->PaletteIndex(); },
        [at](const Variant& v) { Check(at->SetPaletteIndex(v.ToI2()), true); });

    // The addressed trace and dimension.
#define ZCHART_BIND(dispId, name, conv, addressed)                                                                     \
    BindProperty(                                                                                                      \
        dispId, [at] { return at->name(); },                                                                           \
        [at, addressed](const Variant& v) { Check(at->Set##name(v.conv()), addressed()); })
    // Reads call the getter. Writes convert the Variant with `conv`, call the setter and let Check
    // raise an error only when the predicate reports a target.
    ZCHART_BIND(kDispIdTraceAxis, TraceAxis, ToI2, trace);
    ZCHART_BIND(kDispIdTracePane, TracePane, ToI2, trace);
    ZCHART_BIND(kDispIdTraceColor, TraceColor, ToI2, trace);
    ZCHART_BIND(kDispIdTracePoints, TracePoints, ToI4, trace);
    ZCHART_BIND(kDispIdTraceLines, TraceLines, ToI2, trace);
    ZCHART_BIND(kDispIdTraceXOffset, TraceXOffset, ToR4, trace);
    ZCHART_BIND(kDispIdTraceYOffset, TraceYOffset, ToR4, trace);
    // The dimension members act on Dims[DimensionIndex] of the addressed trace.
    ZCHART_BIND(kDispIdDataKind, DataKind, ToI2, trace);
    ZCHART_BIND(kDispIdFirstSampleValue, FirstSampleValue, ToR4, trace);
    ZCHART_BIND(kDispIdSampleInterval, SampleInterval, ToR4, trace);
    ZCHART_BIND(kDispIdDimensionFormat, DimensionFormat, ToI2, trace);
    ZCHART_BIND(kDispIdDimensionEnabled, DimensionEnabled, ToI2, trace);
    ZCHART_BIND(kDispIdDimensionFlagA, DimensionFlagA, ToI2, trace);
    ZCHART_BIND(kDispIdDimensionFlagB, DimensionFlagB, ToI2, trace);
    // The addressed axis: singles, written from any number.
    ZCHART_BIND(kDispIdAxisXMin, AxisXMin, ToR8, axis);
    // The value is read as a double and narrowed to a float inside the setter.
    ZCHART_BIND(kDispIdAxisYMin, AxisYMin, ToR8, axis);
    ZCHART_BIND(kDispIdAxisXSpan, AxisXSpan, ToR8, axis);
    ZCHART_BIND(kDispIdAxisYSpan, AxisYSpan, ToR8, axis);
#undef ZCHART_BIND
    // PanePersist counts as addressed only when PaneIndex is nonzero.
    BindProperty(
        kDispIdPanePersist, [at] { return at->PanePersist(); },
        [at](const Variant& v) { Check(at->SetPanePersist(v.ToI2()), at->PaneIndex() != 0); });
    // With PaletteIndex 0 the setter refuses, and because nothing is addressed no error is raised.
    BindProperty(
        kDispIdPaletteColor, [at] { return at->PaletteColor(); },
        [at](const Variant& v) { Check(at->SetPaletteColor(v.ToI4()), at->PaletteIndex() != 0); });
    BindProperty(
        kDispIdPaletteContrastColor, [at] { return at->PaletteContrastColor(); },
        [at](const Variant& v) { Check(at->SetPaletteContrastColor(v.ToI4()), at->PaletteIndex() != 0); });

    // The display.
    BindProperty(
        kDispIdPaneCount, [model] { return model->PaneCount(); },
        [model](const Variant& v) { Check(model->SetPaneCount(v.ToI2()), true); });
    // These display writes pass the value straight to the model without Check, so this layer never
    // raises an error for them.
    BindProperty(
        kDispIdDisplayMode, [model] { return model->DisplayMode(); },
        [model](const Variant& v) { model->SetDisplayMode(v.ToI2()); });
    BindProperty(
        kDispIdFrameVisible, [model] { return model->FrameVisible(); },
        [model](const Variant& v) { model->SetFrameVisible(v.ToI2()); });
    BindProperty(
        kDispIdAxesDisplay, [model] { return model->AxesDisplay(); },
        [model](const Variant& v) { model->SetAxesDisplay(v.ToI2()); });
    BindProperty(
        kDispIdGridVisible, [model] { return model->GridVisible(); },
        [model](const Variant& v) { model->SetGridVisible(v.ToI2()); });
    BindProperty(
        kDispIdPaletteOptionA, [model] { return model->PaletteOptionA(); },
        [model](const Variant& v) { model->SetPaletteOptionA(v.ToI2()); });
    BindProperty(
        kDispIdPaletteOptionB, [model] { return model->PaletteOptionB(); },
        [model](const Variant& v) { model->SetPaletteOptionB(v.ToI2()); });
    // This one is converted with ToBool, unlike the integer display members.
    BindProperty(
        kDispIdInitFlag, [model] { return model->InitFlag(); },
        [model](const Variant& v) { model->SetInitFlag(v.ToBool()); });
    BindProperty(
        kDispIdPointerShape, [model] { return model->PointerShape(); },
        [model](const Variant& v) { model->SetPointerShape(v.ToI4()); });
    BindProperty(
        kDispIdFocusBorderColor1, [model] { return model->FocusBorderColor1(); },
        [model](const Variant& v) { model->SetFocusBorderColor1(v.ToI4()); });
    BindProperty(
        kDispIdFocusBorderColor2, [model] { return model->FocusBorderColor2(); },
        [model](const Variant& v) { model->SetFocusBorderColor2(v.ToI4()); });
    BindProperty(
        kDispIdFocusBorderColor3, [model] { return model->FocusBorderColor3(); },
        [model](const Variant& v) { model->SetFocusBorderColor3(v.ToI4()); });
    // PointX and PointY are stored on the addressing object and read back from it.
    BindProperty(
        kDispIdPointX, [at] { return at->PointX(); }, [at](const Variant& v) { at->SetPointX(v.ToI4()); });
    BindProperty(
        kDispIdPointY, [at] { return at->PointY(); }, [at](const Variant& v) { at->SetPointY(v.ToI4()); });

    // Verbs.
    BindProperty(
        kDispIdTraceCommand, [at] { return at->TraceCommand(); },
        [at](const Variant& v) { at->SetTraceCommand(v.ToI2()); });
    BindProperty(
        kDispIdDisplayCommand, [at] { return at->DisplayCommand(); },
        [at](const Variant& v) { at->SetDisplayCommand(v.ToI2()); });

    // LoadTraceData(trace I2 by reference, count I4, Y singles, 0, X singles or 0, 0) -> I4.
    BindCall(kDispIdLoadTraceData, [this](Args a) -> std::int32_t {
        // Fewer than three arguments raise error 450 before any argument is read. The second array
        // slot, index 3, is never read.
        if (a.size() < 3) platform::RaiseError(450, "Wrong number of arguments or invalid property assignment");
        const std::span<const float> y = Singles(a[2], m_scratchY);
        // X is taken only when a fifth argument exists. An empty span means the model does not
        // take x from data.
        const std::span<const float> x = a.size() > 4 ? Singles(a[4], m_scratchX) : std::span<const float>();
        // a[0] is the trace number and a[1] the requested count, which LoadTraceData clamps.
        return m_at.LoadTraceData(a[0].ToI2(), a[1].ToI4(), y, x);
    });
    // PrintDisplay(window, 1, 1, 0, 0, title) -> I4, 0 on success.
    BindCall(kDispIdPrintDisplay, [this](Args a) -> std::int32_t {
        // All six arguments are required, even though only the model interprets a through d.
        if (a.size() < 6) platform::RaiseError(450, "Wrong number of arguments or invalid property assignment");
        // The window argument comes in as a signed I4 and is reinterpreted as unsigned.
        return m_model.PrintDisplay(static_cast<std::uint32_t>(a[0].ToI4()), a[1].ToI2(), a[2].ToI2(), a[3].ToI2(),
                                    a[4].ToI2(), a[5].ToString());
    });

    // The container's members.
    BindProperty(
        kDispIdWidth, [model] { return model->Width(); },
        [this](const Variant& v) { Resize(v.ToI4(), m_model.Height()); });
    // Width and Height writes go through Resize, keeping the other dimension from the model. Reads
    // always come from the model.
    BindProperty(
        kDispIdHeight, [model] { return model->Height(); },
        [this](const Variant& v) { Resize(m_model.Width(), v.ToI4()); });
    // Without a container there is nothing to focus, so error 5 is raised.
    BindCall(kDispIdSetFocus, [this](Args) {
        if (!m_container) platform::RaiseError(5, "Invalid procedure call or argument");
        m_container->SetFocus();
    });

    // Events to the sinks, beside the model's own handlers (which stay).
    ChartEvents ev;
    // This builds a handler per event id that forwards the six fields of PlotMouseArgs as event
    // arguments.
    auto mouse = [this](platform::DispId id) {
        return [this, id](const PlotMouseArgs& e) { FireEvent(id, e.Button, e.Shift, e.X, e.Y, e.Trace, e.Reserved); };
    };
    ev.PlotMouseDown = mouse(kEventPlotMouseDown);
    ev.PlotMouseMove = mouse(kEventPlotMouseMove);
    ev.PlotMouseUp = mouse(kEventPlotMouseUp);
    ev.TraceRedraw = [this](std::int16_t t, std::int32_t v) { FireEvent(kEventTraceRedraw, t, v); };
    // The click events fire with no arguments.
    ev.PlotClick = [this] { FireEvent(kEventPlotClick, std::span<Variant>()); };
    ev.PlotDblClick = [this] { FireEvent(kEventPlotDblClick, std::span<Variant>()); };
    // The tap is added beside the model's own handlers, which run first in FireAll. The id is kept
    // so the destructor can remove it.
    m_tap = m_model.AddEventTap(std::move(ev));
}

// Removing the tap stops the model from calling lambdas that capture this object after it is
// destroyed.
ChartDispatch::~ChartDispatch() { m_model.RemoveEventTap(m_tap); }

void ChartDispatch::Resize(std::int32_t width, std::int32_t height) {
    // A width or height below 1 raises error 380 before anything changes. A container, when
    // present, does the sizing. Otherwise the model is sized directly.
    if (width < 1 || height < 1) platform::RaiseError(380, "Invalid property value");
    if (m_container)
        m_container->Resize(width, height);
    else
        m_model.SetSize(width, height);
}

} // namespace zembra::chart
