// The chart's members bound to their dispatch identifiers.
#include "zembra/chart/chart_dispatch.h"

#include <algorithm>
#include <span>
#include <type_traits>
#include <utility>

namespace zembra::chart {

namespace {

using platform::Variant;
using platform::VarType;

// A refused value raises "Invalid property value"; a write with nothing
// addressed is ignored.
void Check(bool accepted, bool addressed) {
    if (addressed && !accepted) platform::RaiseError(380, "Invalid property value");
}

// The elements of an array argument as singles: the array's own storage
// when it holds singles, else converted into scratch.
std::span<const float> Singles(const Variant& v, std::vector<float>& scratch) {
    if (!v.IsArray()) return {};
    const platform::SafeArray& a = v.Array();
    if (a.ElementType() == VarType::R4) return a.Data<float>();
    scratch.resize(a.Size());
    const std::int32_t lower = a.LBound();
    for (std::size_t i = 0; i < scratch.size(); ++i) scratch[i] = a.Get(lower + static_cast<std::int32_t>(i)).ToR4();
    return scratch;
}

} // namespace

ChartContainer::~ChartContainer() = default;

ChartDispatch::ChartDispatch(ChartModel& m, ChartContainer* container) : m_model(m), m_container(container) {
    ChartModel* model = &m_model;
    Addressing* at = &m_at;
    auto trace = [model, at] { return model->TraceAt(at->Trace) != nullptr; };
    auto axis = [model, at] { return model->AxisAt(at->Axis) != nullptr; };

    // Addressing: which trace, axis, pane, dimension and palette entry the
    // members below read and write. A number outside the range is refused.
    auto number = [](std::int16_t v) { return v == 0 || SlotOf(v) >= 0; };
    auto bindIndex = [this](platform::DispId id, std::int16_t Addressing::*field, auto valid) {
        Addressing* a = &m_at;
        BindProperty(
            id, [a, field] { return a->*field; },
            [a, field, valid](const Variant& v) {
                const std::int16_t n = v.ToI2();
                Check(valid(n), true);
                a->*field = n;
            });
    };
    bindIndex(kDispIdTraceIndex, &Addressing::Trace, number);
    bindIndex(kDispIdAxisIndex, &Addressing::Axis, number);
    bindIndex(kDispIdPaneIndex, &Addressing::Pane, [](std::int16_t v) { return v >= 0 && v <= kMaxPanes; });
    bindIndex(kDispIdDimensionIndex, &Addressing::Dimension, [](std::int16_t v) { return v == 0 || v == 1; });
    bindIndex(kDispIdPaletteIndex, &Addressing::Palette, [](std::int16_t v) { return v >= 0 && v <= kPaletteEntries; });

    // The addressed trace: read from its set-up (0 with none addressed),
    // written as its set-up with one member changed.
    auto bindTrace = [this, model, at, trace](platform::DispId id, auto member, auto conv) {
        BindProperty(
            id,
            [model, at, member]() -> Variant {
                using T = std::remove_cvref_t<decltype(member(std::declval<TraceSetup&>(), 0))>;
                if (!model->TraceAt(at->Trace)) return Variant(T{});
                TraceSetup s = model->TraceSetupOf(at->Trace);
                return Variant(member(s, at->Dimension));
            },
            [model, at, member, conv, trace](const Variant& v) {
                if (!trace()) return;
                TraceSetup s = model->TraceSetupOf(at->Trace);
                member(s, at->Dimension) = conv(v);
                Check(model->SetTrace(at->Trace, s), true);
            });
    };
    auto i2 = [](const Variant& v) { return v.ToI2(); };
    auto i4 = [](const Variant& v) { return v.ToI4(); };
    auto r4 = [](const Variant& v) { return v.ToR4(); };
#define ZCHART_TRACE(field)                                                                                            \
    [](TraceSetup & s, std::int16_t) -> auto& { return s.field; }
#define ZCHART_DIM(field)                                                                                              \
    [](TraceSetup & s, std::int16_t d) -> auto& { return s.Dims[static_cast<std::size_t>(d)].field; }
    bindTrace(kDispIdTraceAxis, ZCHART_TRACE(Axis), i2);
    bindTrace(kDispIdTracePane, ZCHART_TRACE(Pane), i2);
    bindTrace(kDispIdTraceColor, ZCHART_TRACE(Color), i2);
    bindTrace(kDispIdTracePoints, ZCHART_TRACE(Points), i4);
    bindTrace(kDispIdTraceLines, ZCHART_TRACE(Lines), i2);
    bindTrace(kDispIdTraceXOffset, ZCHART_TRACE(XOffset), r4);
    bindTrace(kDispIdTraceYOffset, ZCHART_TRACE(YOffset), r4);
    bindTrace(kDispIdDataKind, ZCHART_DIM(DataKind), i2);
    bindTrace(kDispIdFirstSampleValue, ZCHART_DIM(FirstSampleValue), r4);
    bindTrace(kDispIdSampleInterval, ZCHART_DIM(SampleInterval), r4);
    bindTrace(kDispIdDimensionFormat, ZCHART_DIM(DimensionFormat), i2);
    bindTrace(kDispIdDimensionEnabled, ZCHART_DIM(DimensionEnabled), i2);
    bindTrace(kDispIdDimensionFlagA, ZCHART_DIM(DimensionFlagA), i2);
    bindTrace(kDispIdDimensionFlagB, ZCHART_DIM(DimensionFlagB), i2);
#undef ZCHART_TRACE
#undef ZCHART_DIM

    // The addressed axis: singles, written from any number.
    auto bindAxis = [this, model, at, axis](platform::DispId id, float AxisSetup::*field) {
        BindProperty(
            id,
            [model, at, field] {
                const Axis* a = model->AxisAt(at->Axis);
                return a ? a->*field : 0.0f;
            },
            [model, at, field, axis](const Variant& v) {
                if (!axis()) return;
                AxisSetup s = *model->AxisAt(at->Axis);
                s.*field = static_cast<float>(v.ToR8());
                Check(model->SetAxis(at->Axis, s), true);
            });
    };
    bindAxis(kDispIdAxisXMin, &AxisSetup::XMin);
    bindAxis(kDispIdAxisYMin, &AxisSetup::YMin);
    bindAxis(kDispIdAxisXSpan, &AxisSetup::XSpan);
    bindAxis(kDispIdAxisYSpan, &AxisSetup::YSpan);

    BindProperty(
        kDispIdPanePersist, [model, at] { return model->PanePersist(at->Pane); },
        [model, at](const Variant& v) {
            if (at->Pane != 0) Check(model->SetPanePersist(at->Pane, v.ToI2()), true);
        });
    auto bindPalette = [this, model, at](platform::DispId id, ColorWord PaletteEntry::*field) {
        BindProperty(
            id,
            [model, at, field] {
                return at->Palette >= 1 ? static_cast<std::int32_t>(model->PaletteAt(at->Palette).*field)
                                        : std::int32_t{0};
            },
            [model, at, field](const Variant& v) {
                if (at->Palette < 1) return;
                PaletteEntry e = model->PaletteAt(at->Palette);
                e.*field = static_cast<ColorWord>(v.ToI4());
                Check(model->SetPaletteEntry(at->Palette, e), true);
            });
    };
    bindPalette(kDispIdPaletteColor, &PaletteEntry::Color);
    bindPalette(kDispIdPaletteContrastColor, &PaletteEntry::Contrast);

    // The display.
    BindProperty(
        kDispIdPaneCount, [model] { return model->PaneCount(); },
        [model](const Variant& v) { Check(model->SetPaneCount(v.ToI2()), true); });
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
    // Point conversion on the addressed axis and pane.
    BindProperty(
        kDispIdPointX, [model, at] { return model->ValueAtPoint(at->Axis, at->Pane, at->PointX, at->PointY).X; },
        [at](const Variant& v) { at->PointX = v.ToI4(); });
    BindProperty(
        kDispIdPointY, [model, at] { return model->ValueAtPoint(at->Axis, at->Pane, at->PointX, at->PointY).Y; },
        [at](const Variant& v) { at->PointY = v.ToI4(); });

    // Verbs; the last one written reads back.
    // TraceCommand on the addressed trace: 1 apply set-up and draw, 2 hide,
    // 3 highlight, 4 remove the highlight, 5 apply colour, 6 apply pane,
    // 9 apply offsets; others are ignored.
    BindProperty(
        kDispIdTraceCommand, [at] { return at->TraceVerb; },
        [model, at](const Variant& v) {
            at->TraceVerb = v.ToI2();
            switch (at->TraceVerb) {
            case 1:
            case 5:
            case 6:
            case 9:
                model->RedrawTrace(at->Trace);
                break;
            case 2:
                model->HideTrace(at->Trace);
                break;
            case 3:
            case 4:
                model->HighlightTrace(at->Trace, at->TraceVerb == 3);
                break;
            default:
                break;
            }
        });
    // DisplayCommand: 5 suspend redraw, 6 resume and redraw, 0 redraw after
    // an axis-range change, 2 copy an image to the clipboard; others ignored.
    BindProperty(
        kDispIdDisplayCommand, [at] { return at->DisplayVerb; },
        [model, at](const Variant& v) {
            at->DisplayVerb = v.ToI2();
            switch (at->DisplayVerb) {
            case 5:
                model->SuspendRedraw();
                break;
            case 6:
                model->ResumeRedraw();
                break;
            case 0:
                model->Redraw();
                break;
            case 2:
                model->CopyImage();
                break;
            default:
                break;
            }
        });

    // LoadTraceData(trace I2 by reference, count I4, Y singles, 0, X singles or 0, 0) -> I4.
    BindCall(kDispIdLoadTraceData, [this](Args a) -> std::int32_t {
        if (a.size() < 3) platform::RaiseError(450, "Wrong number of arguments or invalid property assignment");
        const std::span<const float> y = Singles(a[2], m_scratchY);
        const std::span<const float> x = a.size() > 4 ? Singles(a[4], m_scratchX) : std::span<const float>();
        return LoadTraceData(a[0].ToI2(), a[1].ToI4(), y, x);
    });
    // PrintDisplay(window, 1, 1, 0, 0, title) -> I4, 0 on success.
    BindCall(kDispIdPrintDisplay, [this](Args a) -> std::int32_t {
        if (a.size() < 6) platform::RaiseError(450, "Wrong number of arguments or invalid property assignment");
        return m_model.PrintDisplay(static_cast<std::uint32_t>(a[0].ToI4()), a[1].ToI2(), a[2].ToI2(), a[3].ToI2(),
                                    a[4].ToI2(), a[5].ToString());
    });

    // The container's members.
    BindProperty(
        kDispIdWidth, [model] { return model->Width(); },
        [this](const Variant& v) { Resize(v.ToI4(), m_model.Height()); });
    BindProperty(
        kDispIdHeight, [model] { return model->Height(); },
        [this](const Variant& v) { Resize(m_model.Width(), v.ToI4()); });
    BindCall(kDispIdSetFocus, [this](Args) {
        if (!m_container) platform::RaiseError(5, "Invalid procedure call or argument");
        m_container->SetFocus();
    });

    // Events to the sinks, beside the model's own handlers (which stay).
    ChartEvents ev;
    auto mouse = [this](platform::DispId id) {
        return [this, id](const PlotMouseArgs& e) { FireEvent(id, e.Button, e.Shift, e.X, e.Y, e.Trace, e.Reserved); };
    };
    ev.PlotMouseDown = mouse(kEventPlotMouseDown);
    ev.PlotMouseMove = mouse(kEventPlotMouseMove);
    ev.PlotMouseUp = mouse(kEventPlotMouseUp);
    ev.TraceRedraw = [this](std::int16_t t, std::int32_t v) { FireEvent(kEventTraceRedraw, t, v); };
    ev.PlotClick = [this] { FireEvent(kEventPlotClick, std::span<Variant>()); };
    ev.PlotDblClick = [this] { FireEvent(kEventPlotDblClick, std::span<Variant>()); };
    m_tap = m_model.AddEventTap(std::move(ev));
}

ChartDispatch::~ChartDispatch() { m_model.RemoveEventTap(m_tap); }

std::int32_t ChartDispatch::LoadTraceData(std::int16_t trace, std::int32_t count, std::span<const float> y,
                                          std::span<const float> x) {
    // The count is clamped to what the arrays hold: pairs of y when one of
    // the trace's dimensions takes both coordinates from the data.
    const Trace* t = m_model.TraceAt(trace);
    if (!t) return -1;
    const std::size_t n = static_cast<std::size_t>(std::max<std::int32_t>(count, 0));
    const bool interleaved = t->Dims[0].DataKind == 1 || t->Dims[1].DataKind == 1;
    const std::size_t values = interleaved ? 2 * n : n;
    return m_model.SetTracePoints(trace, y.first(std::min(values, y.size())), x.first(std::min(n, x.size())));
}

void ChartDispatch::Resize(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) platform::RaiseError(380, "Invalid property value");
    if (m_container)
        m_container->Resize(width, height);
    else
        m_model.SetSize(width, height);
}

} // namespace zembra::chart
