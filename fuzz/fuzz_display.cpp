// Fuzz harness of the trace display over hand-edited settings and damaged
// records: the input sets the pane count, the zoom split, the window edges,
// the cursor attachments and the channels' scales as a settings file could
// hold them, stores records of any length, start and interval (single values
// among them) and then drives the display and the pointer machine with a
// sequence of plots, erases, mouse events, ticks and clicks. Checks after
// every step: no redraw batch is left open, the machine is in one of its
// states or in no valid state, the trace map names only display entries,
// the selection stays within its capacity, every chart trace holds no more
// points than the record it came from, and the cursor and zoom-marker traces
// hold two points.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "zembra/chart/chart_model.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/scope_display.h"

namespace zc = zembra::core;
namespace zd = zembra::display;
using zembra::fuzz::ByteReader;

namespace {

// Panel port that ignores captions, labels, timers and focus. Menu checks come from the bits of
// menus, and the zoom scroll bar fails the run if the display ever sets a value outside Min..Max.
class Panel : public zd::PanelPort {
public:
    void SetCaption(zd::Label, int, const std::string&) override {}
    void SetLabelVisible(zd::Label, bool) override {}
    // Bit n of menus answers for menu n; for example, menus = 5 reports menus 0 and 2 checked and
    // every other menu unchecked.
    bool MenuChecked(zd::Menu menu) const override { return (menus >> static_cast<int>(menu)) & 1u; }
    void SetMenuChecked(zd::Menu, bool) override {}
    void SetRepeatTimer(bool) override {}
    zd::ScrollBarState DualPosScroll() const override { return scroll; }
    void SetDualPosValue(int value) override {
        ZFUZZ_CHECK(value >= scroll.Min && value <= scroll.Max, "the zoom position stays on its scroll bar");
        scroll.Value = value;
    }
    void FocusChart() override {}
    void ZoomMarkerDragged() override {}
    unsigned menus = 0;
    zd::ScrollBarState scroll{0, 1024, 1, 64, 512};
};

class Scale : public zd::Scaling {
public:
    // Answers from volts for indexes 0..9 and 0 for any other index, negative ones included. Time
    // per division is the same value for every index.
    float VoltsPerDiv(std::int16_t index) override { return index >= 0 && index < 10 ? volts[index] : 0.0F; }
    float TimePerDiv(std::int16_t) override { return time; }
    float volts[10]{};
    float time = 0.001F;
};

// One byte picks the kind of float: raw bits, zero, a signed step from -0.128 to 0.127, or a
// positive step from 0 to 0.0255.
float AnyFloat(ByteReader& in) {
    switch (in.Byte() % 4) {
    case 0: return in.Raw<float>(); // anything, NaN and infinities among them
    case 1: return static_cast<float>(static_cast<std::int8_t>(in.Byte())) * 1e-3F;
    case 2: return 0.0F;
    default: return static_cast<float>(in.Byte()) * 1e-4F;
    }
}

// longest holds the length of every stored record, so most is the largest point count any data
// trace, 1 to 8, may show.
void Check(zd::ScopeDisplay& display, zc::Instrument& inst, zembra::chart::ChartModel& chart,
           const std::vector<std::int32_t>& longest) {
    // A plot or handler that opens a redraw batch must close it before returning to this loop.
    ZFUZZ_CHECK(!inst.RedrawSuspended, "no redraw batch is left open");
    const std::int16_t state = display.Pointer().Machine.State;
    ZFUZZ_CHECK((state >= 1 && state <= 7) || state == zd::kFsmUndefined, "the pointer machine's state");
    for (std::int16_t entry : display.Traces().TraceMap) {
        ZFUZZ_CHECK(entry == -1 || entry == zd::kXYPairEntry || (entry >= 0 && entry < 14), "a trace map entry");
    }
    ZFUZZ_CHECK(display.Selection().Count() <= zd::TraceSelection::kCapacity, "the selection's capacity");
    std::int32_t most = 0;
    for (std::int32_t n : longest) most = std::max(most, n);
    for (int t = 1; t <= 8; ++t) ZFUZZ_CHECK(chart.TraceAt(t)->Count <= most, "no more points than a record holds");
    // Traces 9 to 16 are either empty or a two-point line.
    for (int t = 9; t <= 16; ++t) {
        const auto& trace = *chart.TraceAt(t);
        ZFUZZ_CHECK(trace.Count == 0 || trace.Count == 2, "a cursor or marker is two points");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    zc::Instrument inst;
    zembra::chart::ChartModel chart;
    Panel panel;
    Scale scale;
    // The chart runs from 200 to 1220 wide and from 100 to 1120 high.
    chart.SetSize(200 + in.Byte() * 4, 100 + in.Byte() * 4);
    chart.SetPlotMargins(in.Byte() % 12, in.Byte() % 8);
    zc::ApplyFactorySettings(inst.gSettings);
    auto& s = inst.gSettings;
    // Any signed byte, so pane counts from -128 to 127 reach the display.
    s.Display.nScreens = static_cast<std::int16_t>(static_cast<std::int8_t>(in.Byte()));
    // A byte gives -1, 0 or 1.
    s.Display.DualDisplay = static_cast<std::int16_t>(in.Byte() % 3 - 1);
    s.Display.Lines = static_cast<std::int16_t>(in.Byte() % 2 ? zc::kTrue : zc::kFalse);
    s.Timebase.DualTimebase = static_cast<std::int16_t>(in.Byte() % 2 ? zc::kTrue : zc::kFalse);
    s.Timebase.MainWindowStart = AnyFloat(in);
    s.Timebase.MainWindowEnd = AnyFloat(in);
    s.Timebase.ZoomWindowStart = AnyFloat(in);
    s.Timebase.ZoomWindowEnd = AnyFloat(in);
    for (auto& t : s.CursorTraces) t = static_cast<std::int16_t>(static_cast<std::int8_t>(in.Byte()));
    for (int n = 1; n <= 4; ++n) {
        // Indexes 10 and 11 fall outside Scale's ten entries, so those channels get 0 volts per
        // division.
        s.Channel[n].VdivIndex = static_cast<std::int16_t>(in.Byte() % 12);
        s.Channel[n].OffsetOn = static_cast<std::int16_t>(in.Byte() % 2 ? zc::kTrue : zc::kFalse);
        s.Channel[n].OffsetValue = static_cast<std::int16_t>(static_cast<std::int8_t>(in.Byte()));
        s.Channel[n].Colour = in.Raw<std::uint32_t>();
    }
    for (float& v : scale.volts) v = AnyFloat(in);
    scale.time = AnyFloat(in);
    panel.menus = in.Byte();

    // The display is handed to the instrument and to the store's listener before FormLoad and
    // SetupDisplay run.
    zd::ScopeDisplay display(inst, chart, panel, scale);
    inst.SetDisplay(&display);
    inst.Waveforms.SetListener(&display);
    display.FormLoad();
    display.Traces().SetupDisplay();

    // Starts with 2, so the data traces may hold two points before any record is stored.
    std::vector<std::int32_t> longest(1, 2);
    while (!in.Empty()) {
        const std::uint8_t op = in.Byte();
        // The signed remainder gives -31 to 31. A negative slot stores no record in case 0.
        const auto slot = static_cast<std::int16_t>(static_cast<std::int8_t>(in.Byte()) % 32);
        const auto trace = static_cast<std::int16_t>(in.Byte() % 104);
        const auto shift = static_cast<std::int16_t>(in.Byte() % 8);
        const auto button = static_cast<std::int16_t>(in.Byte() % 3);
        // The signed remainder keeps x in -1399..1399 and y in -999..999, so points left of and
        // above the chart are sent as well.
        const float x = static_cast<float>(static_cast<std::int16_t>(in.Raw<std::int16_t>() % 1400));
        const float y = static_cast<float>(static_cast<std::int16_t>(in.Raw<std::int16_t>() % 1000));
        switch (op % 16) {
        case 0: { // a record
            // 0 to 16000 samples of a sine, so the samples are always finite. Only the start and
            // the interval come from AnyFloat.
            const std::int32_t n = in.Raw<std::uint16_t>() % 16001;
            std::vector<float> samples(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = std::sin(0.01F * i);
            if (slot >= 0) {
                inst.Waveforms.StoreSamples(slot, samples, n, AnyFloat(in), AnyFloat(in), 1, 12);
                // Kind is set only for a slot the store holds: slots 0 to 3 are marked as channel
                // data, later ones as memory data.
                if (static_cast<std::size_t>(slot) < inst.Waveforms.Slots().size()) {
                    inst.Waveforms.MutableSlot(slot).Kind = slot < 4 ? zc::SlotChannelData : zc::SlotMemoryData;
                }
                // Pushed even when the store has no such slot, which only raises the bound Check
                // allows.
                longest.push_back(n);
            }
            break;
        }
        case 1:
            // slot may be negative, so the memory index runs from -11 to 11.
            inst.Waveforms.StoreMemoryValue(static_cast<std::int16_t>(slot % 12), zembra::platform::Variant(1.5));
            break;
        case 2: display.PlotWaveform(slot, false, false); break;
        // Bit 0 and bit 1 of shift pick the two flags, and the waveform index runs from 0 to 5.
        case 3: display.PlotWaveform(trace % 6, shift & 1, (shift & 2) != 0); break;
        case 4: display.Pointer().HandlePlotMouseDown(button, shift, x, y, trace); break;
        case 5: display.Pointer().HandlePlotMouseMove(button, shift, x, y, trace); break;
        case 6: display.Pointer().HandlePlotMouseUp(button, shift, x, y, trace); break;
        case 7: display.Pointer().HandleRepeatTick(); break;
        case 8: display.Pointer().HandlePlotClick(); break;
        case 9: display.Pointer().HandlePlotDblClick(); break;
        // Cursor 0 to 5 is attached to a trace from -2 to 101, so both invalid and empty
        // attachments are tried.
        case 10: display.CursorSet().AttachCursor(shift % 6, static_cast<std::int16_t>(trace - 2)); break;
        case 11: display.CursorSet().PositionZoomMarkers(trace, (shift & 1) != 0); break;
        case 12: display.Selection().EraseTraces(); break;
        case 13: display.Traces().ZeroTraceOffsets(); break;
        case 14: display.Traces().PlotXYMemories(slot, static_cast<std::int16_t>(trace % 32), false, false); break;
        default:
            display.Traces().RepaintTrace(trace);
            display.RedrawChannels();
            break;
        }
        Check(display, inst, chart, longest);
    }
    // display is destroyed before inst because it is the later local. Both pointers to it are
    // cleared first, so neither object holds a pointer to a display that no longer exists.
    inst.SetDisplay(nullptr);
    inst.Waveforms.SetListener(nullptr);
    return 0;
}
