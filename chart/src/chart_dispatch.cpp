// The chart's members bound to their dispatch identifiers.
#include "zembra/chart/chart_dispatch.h"

#include <span>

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
    auto trace = [model] { return model->TraceAt(model->TraceIndex()) != nullptr; };
    auto axis = [model] { return model->AxisAt(model->AxisIndex()) != nullptr; };

    // Addressing.
    BindProperty(
        kDispIdTraceIndex, [model] { return model->TraceIndex(); },
        [model](const Variant& v) { Check(model->SetTraceIndex(v.ToI2()), true); });
    BindProperty(
        kDispIdAxisIndex, [model] { return model->AxisIndex(); },
        [model](const Variant& v) { Check(model->SetAxisIndex(v.ToI2()), true); });
    BindProperty(
        kDispIdPaneIndex, [model] { return model->PaneIndex(); },
        [model](const Variant& v) { Check(model->SetPaneIndex(v.ToI2()), true); });
    BindProperty(
        kDispIdDimensionIndex, [model] { return model->DimensionIndex(); },
        [model](const Variant& v) { Check(model->SetDimensionIndex(v.ToI2()), true); });
    BindProperty(
        kDispIdPaletteIndex, [model] { return model->PaletteIndex(); },
        [model](const Variant& v) { Check(model->SetPaletteIndex(v.ToI2()), true); });

    // The addressed trace and dimension.
#define ZCHART_BIND(dispId, name, conv, addressed)                                                                     \
    BindProperty(                                                                                                      \
        dispId, [model] { return model->name(); },                                                                     \
        [model, addressed](const Variant& v) { Check(model->Set##name(v.conv()), addressed()); })
    ZCHART_BIND(kDispIdTraceAxis, TraceAxis, ToI2, trace);
    ZCHART_BIND(kDispIdTracePane, TracePane, ToI2, trace);
    ZCHART_BIND(kDispIdTraceColor, TraceColor, ToI2, trace);
    ZCHART_BIND(kDispIdTracePoints, TracePoints, ToI4, trace);
    ZCHART_BIND(kDispIdTraceLines, TraceLines, ToI2, trace);
    ZCHART_BIND(kDispIdTraceXOffset, TraceXOffset, ToR4, trace);
    ZCHART_BIND(kDispIdTraceYOffset, TraceYOffset, ToR4, trace);
    ZCHART_BIND(kDispIdDataKind, DataKind, ToI2, trace);
    ZCHART_BIND(kDispIdFirstSampleValue, FirstSampleValue, ToR4, trace);
    ZCHART_BIND(kDispIdSampleInterval, SampleInterval, ToR4, trace);
    ZCHART_BIND(kDispIdDimensionFormat, DimensionFormat, ToI2, trace);
    ZCHART_BIND(kDispIdDimensionEnabled, DimensionEnabled, ToI2, trace);
    ZCHART_BIND(kDispIdDimensionFlagA, DimensionFlagA, ToI2, trace);
    ZCHART_BIND(kDispIdDimensionFlagB, DimensionFlagB, ToI2, trace);
    // The addressed axis: singles, written from any number.
    ZCHART_BIND(kDispIdAxisXMin, AxisXMin, ToR8, axis);
    ZCHART_BIND(kDispIdAxisYMin, AxisYMin, ToR8, axis);
    ZCHART_BIND(kDispIdAxisXSpan, AxisXSpan, ToR8, axis);
    ZCHART_BIND(kDispIdAxisYSpan, AxisYSpan, ToR8, axis);
#undef ZCHART_BIND
    BindProperty(
        kDispIdPanePersist, [model] { return model->PanePersist(); },
        [model](const Variant& v) { Check(model->SetPanePersist(v.ToI2()), model->PaneIndex() != 0); });
    BindProperty(
        kDispIdPaletteColor, [model] { return model->PaletteColor(); },
        [model](const Variant& v) { Check(model->SetPaletteColor(v.ToI4()), model->PaletteIndex() != 0); });
    BindProperty(
        kDispIdPaletteContrastColor, [model] { return model->PaletteContrastColor(); },
        [model](const Variant& v) { Check(model->SetPaletteContrastColor(v.ToI4()), model->PaletteIndex() != 0); });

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
    BindProperty(
        kDispIdPointX, [model] { return model->PointX(); }, [model](const Variant& v) { model->SetPointX(v.ToI4()); });
    BindProperty(
        kDispIdPointY, [model] { return model->PointY(); }, [model](const Variant& v) { model->SetPointY(v.ToI4()); });

    // Verbs.
    BindProperty(
        kDispIdTraceCommand, [model] { return model->TraceCommand(); },
        [model](const Variant& v) { model->SetTraceCommand(v.ToI2()); });
    BindProperty(
        kDispIdDisplayCommand, [model] { return model->DisplayCommand(); },
        [model](const Variant& v) { model->SetDisplayCommand(v.ToI2()); });

    // LoadTraceData(trace I2 by reference, count I4, Y singles, 0, X singles or 0, 0) -> I4.
    BindCall(kDispIdLoadTraceData, [this](Args a) -> std::int32_t {
        if (a.size() < 3) platform::RaiseError(450, "Wrong number of arguments or invalid property assignment");
        const std::span<const float> y = Singles(a[2], m_scratchY);
        const std::span<const float> x = a.size() > 4 ? Singles(a[4], m_scratchX) : std::span<const float>();
        return m_model.LoadTraceData(a[0].ToI2(), a[1].ToI4(), y, x);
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

void ChartDispatch::Resize(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) platform::RaiseError(380, "Invalid property value");
    if (m_container)
        m_container->Resize(width, height);
    else
        m_model.SetSize(width, height);
}

} // namespace zembra::chart
