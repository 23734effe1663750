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

ChartDispatch::ChartDispatch(ChartModel& m) : m_model(m) {
    ChartModel* model = &m_model;
    auto trace = [model] { return model->TraceAt(model->TraceIndex()) != nullptr; };
    auto axis = [model] { return model->AxisAt(model->AxisIndex()) != nullptr; };

    // Addressing.
    BindProperty(59, [model] { return model->TraceIndex(); }, [model](const Variant& v) { Check(model->SetTraceIndex(v.ToI2()), true); });
    BindProperty(45, [model] { return model->AxisIndex(); }, [model](const Variant& v) { Check(model->SetAxisIndex(v.ToI2()), true); });
    BindProperty(23, [model] { return model->PaneIndex(); }, [model](const Variant& v) { Check(model->SetPaneIndex(v.ToI2()), true); });
    BindProperty(56, [model] { return model->DimensionIndex(); }, [model](const Variant& v) { Check(model->SetDimensionIndex(v.ToI2()), true); });
    BindProperty(20, [model] { return model->PaletteIndex(); }, [model](const Variant& v) { Check(model->SetPaletteIndex(v.ToI2()), true); });

    // The addressed trace and dimension.
#define ZCHART_BIND(id, name, conv, addressed)                                      \
    BindProperty(id, [model] { return model->name(); },                             \
                 [model, addressed](const Variant& v) { Check(model->Set##name(v.conv()), addressed()); })
    ZCHART_BIND(108, TraceAxis, ToI2, trace);
    ZCHART_BIND(107, TracePane, ToI2, trace);
    ZCHART_BIND(102, TraceColor, ToI2, trace);
    ZCHART_BIND(103, TracePoints, ToI4, trace);
    ZCHART_BIND(58, TraceLines, ToI2, trace);
    ZCHART_BIND(104, TraceXOffset, ToR4, trace);
    ZCHART_BIND(105, TraceYOffset, ToR4, trace);
    ZCHART_BIND(96, DataKind, ToI2, trace);
    ZCHART_BIND(95, FirstSampleValue, ToR4, trace);
    ZCHART_BIND(92, SampleInterval, ToR4, trace);
    ZCHART_BIND(97, DimensionFormat, ToI2, trace);
    ZCHART_BIND(98, DimensionEnabled, ToI2, trace);
    ZCHART_BIND(44, DimensionFlagA, ToI2, trace);
    ZCHART_BIND(100, DimensionFlagB, ToI2, trace);
    // The addressed axis: singles, written from any number.
    ZCHART_BIND(46, AxisXMin, ToR8, axis);
    ZCHART_BIND(47, AxisYMin, ToR8, axis);
    ZCHART_BIND(48, AxisXSpan, ToR8, axis);
    ZCHART_BIND(49, AxisYSpan, ToR8, axis);
#undef ZCHART_BIND
    BindProperty(42, [model] { return model->PanePersist(); },
                 [model](const Variant& v) { Check(model->SetPanePersist(v.ToI2()), model->PaneIndex() != 0); });
    BindProperty(88, [model] { return model->PaletteColor(); },
                 [model](const Variant& v) { Check(model->SetPaletteColor(v.ToI4()), model->PaletteIndex() != 0); });
    BindProperty(89, [model] { return model->PaletteContrastColor(); },
                 [model](const Variant& v) { Check(model->SetPaletteContrastColor(v.ToI4()), model->PaletteIndex() != 0); });

    // The display.
    BindProperty(22, [model] { return model->PaneCount(); }, [model](const Variant& v) { Check(model->SetPaneCount(v.ToI2()), true); });
    BindProperty(19, [model] { return model->DisplayMode(); }, [model](const Variant& v) { model->SetDisplayMode(v.ToI2()); });
    BindProperty(24, [model] { return model->FrameVisible(); }, [model](const Variant& v) { model->SetFrameVisible(v.ToI2()); });
    BindProperty(26, [model] { return model->AxesDisplay(); }, [model](const Variant& v) { model->SetAxesDisplay(v.ToI2()); });
    BindProperty(29, [model] { return model->GridVisible(); }, [model](const Variant& v) { model->SetGridVisible(v.ToI2()); });
    BindProperty(90, [model] { return model->PaletteOptionA(); }, [model](const Variant& v) { model->SetPaletteOptionA(v.ToI2()); });
    BindProperty(91, [model] { return model->PaletteOptionB(); }, [model](const Variant& v) { model->SetPaletteOptionB(v.ToI2()); });
    BindProperty(87, [model] { return model->InitFlag(); }, [model](const Variant& v) { model->SetInitFlag(v.ToBool()); });
    BindProperty(110, [model] { return model->PointerShape(); }, [model](const Variant& v) { model->SetPointerShape(v.ToI4()); });
    BindProperty(8, [model] { return model->FocusBorderColor1(); }, [model](const Variant& v) { model->SetFocusBorderColor1(v.ToI4()); });
    BindProperty(10, [model] { return model->FocusBorderColor2(); }, [model](const Variant& v) { model->SetFocusBorderColor2(v.ToI4()); });
    BindProperty(17, [model] { return model->FocusBorderColor3(); }, [model](const Variant& v) { model->SetFocusBorderColor3(v.ToI4()); });
    BindProperty(50, [model] { return model->PointX(); }, [model](const Variant& v) { model->SetPointX(v.ToI4()); });
    BindProperty(51, [model] { return model->PointY(); }, [model](const Variant& v) { model->SetPointY(v.ToI4()); });

    // Verbs.
    BindProperty(57, [model] { return model->TraceCommand(); }, [model](const Variant& v) { model->SetTraceCommand(v.ToI2()); });
    BindProperty(43, [model] { return model->DisplayCommand(); }, [model](const Variant& v) { model->SetDisplayCommand(v.ToI2()); });

    // LoadTraceData(trace I2 by reference, count I4, Y singles, 0, X singles or 0, 0) -> I4.
    BindCall(112, [this](Args a) -> std::int32_t {
        if (a.size() < 3) platform::RaiseError(450, "Wrong number of arguments or invalid property assignment");
        const std::span<const float> y = Singles(a[2], m_scratchY);
        const std::span<const float> x = a.size() > 4 ? Singles(a[4], m_scratchX) : std::span<const float>();
        return m_model.LoadTraceData(a[0].ToI2(), a[1].ToI4(), y, x);
    });
    // PrintDisplay(window, 1, 1, 0, 0, title) -> I4, 0 on success.
    BindCall(113, [this](Args a) -> std::int32_t {
        if (a.size() < 6) platform::RaiseError(450, "Wrong number of arguments or invalid property assignment");
        return m_model.PrintDisplay(static_cast<std::uint32_t>(a[0].ToI4()), a[1].ToI2(), a[2].ToI2(), a[3].ToI2(),
                                    a[4].ToI2(), a[5].ToString());
    });

    // Events to the sinks; focus events stay with the model's own handlers.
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
    m_model.SetEvents(std::move(ev));
}

ChartDispatch::~ChartDispatch() { m_model.SetEvents({}); }

} // namespace zembra::chart
