// The front panel's set-up before the first setup is loaded.
#include "zembra/window/panel_init.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/value_text.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"

namespace zembra::window {

namespace {

// Foreground colours for a control whose setting is in use (kActive) or not in use (kInactive).
constexpr forms::Color kActive = forms::kGreen;
constexpr forms::Color kInactive = forms::kLightGrey;

// Handles the application's pending window events. InitialisePanel calls this between its slower
// fill steps.
void DoEvents() { forms::Application::Instance().DoEvents(); }

// Returns true only for driver kinds 0, 21 and 22. EnableTriggerControls uses it to grey out
// nearly all trigger controls when the trigger mode is 0.
bool IsSimulatedOrPlainBoard(int kind) { return kind == 0 || kind == 21 || kind == 22; }

// --- The trigger pictures.

constexpr forms::Color kFace = 0xC0C0C0;
// kFace fills the released and disabled cells. kPressedFace fills the pressed ones.
constexpr forms::Color kPressedFace = 0x909090;
constexpr forms::Color kInk = 0x000000;
constexpr forms::Color kPressedInk = 0x00FFFF; // yellow on the pressed face
constexpr forms::Color kDisabledInk = 0x808080;
constexpr forms::Color kLevelInk = 0x0000C0; // the level lines, dark red

// A view onto one cell of the trigger picture grid, with its own 0-based coordinates. Cell indices
// count row by row, so the origin is column index % kTrigPicCols and row index / kTrigPicCols. The
// constructor paints the whole cell in the face colour. A Cell holds a reference to the picture,
// so it must not outlive it.
class Cell {
public:
    Cell(forms::Picture& picture, int index, forms::Color face)
        : m_p(picture), m_x0((index % kTrigPicCols) * kTrigPicCellWidth),
          m_y0((index / kTrigPicCols) * kTrigPicCellHeight) {
        for (int y = 0; y < kTrigPicCellHeight; ++y)
            for (int x = 0; x < kTrigPicCellWidth; ++x) Dot(x, y, face);
    }
    void Dot(int x, int y, forms::Color c) {
        // Clipping here keeps every stroke, including arrow heads near an edge, inside this cell
        // so it cannot spill into a neighbour.
        if (x < 0 || y < 0 || x >= kTrigPicCellWidth || y >= kTrigPicCellHeight) return;
        m_p.SetPixel(m_x0 + x, m_y0 + y, c);
    }
    // This is Bresenham's integer line: err tracks the offset from the true line, and both end
    // points are drawn. For example, Line(4,3,19,17) starts with dx 15, dy -14 and err 1. Its
    // first step moves both x and y, to (5,4).
    void Line(int x1, int y1, int x2, int y2, forms::Color c) {
        const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
        const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            Dot(x1, y1, c);
            if (x1 == x2 && y1 == y2) break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x1 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y1 += sy;
            }
        }
    }
    // An arrow head at (x, y) pointing up (dir -1) or down (+1).
    void Arrow(int x, int y, int dir, forms::Color c) {
        // The two strokes run back two pixels on each side of the tip. With dir -1 they go to y+2,
        // so the tip points up.
        Line(x, y, x - 2, y - 2 * dir, c);
        Line(x, y, x + 2, y - 2 * dir, c);
    }

private:
    forms::Picture& m_p;
    int m_x0;
    int m_y0;
};

// The symbol of trigger type `type` (0 level, 1 limit, 2 edge, 3 two level)
// with polarity p in one cell.
void DrawType(Cell& cell, int type, int p, forms::Color ink, forms::Color level) {
    switch (type) {
    case 0: // above / below one level
        cell.Line(3, 10, 20, 10, level);
        cell.Line(12, p ? 5 : 15, 12, p ? 15 : 5, ink);
        cell.Arrow(12, p ? 15 : 5, p ? 1 : -1, ink);
        break;
    case 1: // inside / outside two levels
        cell.Line(3, 6, 20, 6, level);
        cell.Line(3, 14, 20, 14, level);
        if (p == 0) {
            cell.Line(12, 8, 12, 12, ink);
            cell.Arrow(12, 8, -1, ink);
            cell.Arrow(12, 12, 1, ink);
        } else {
            cell.Line(12, 1, 12, 4, ink);
            cell.Arrow(12, 1, -1, ink);
            cell.Line(12, 16, 12, 19, ink);
            cell.Arrow(12, 18, 1, ink);
        }
        break;
    case 2: // rising / falling edge
        cell.Line(3, p ? 4 : 16, 11, p ? 4 : 16, ink);
        cell.Line(11, 4, 11, 16, ink);
        cell.Line(11, p ? 16 : 4, 20, p ? 16 : 4, ink);
        cell.Arrow(11, p ? 12 : 8, p ? 1 : -1, ink);
        break;
    // Any type other than 0, 1 or 2 draws this two-level symbol.
    default: // two levels: an edge through both with hysteresis
        cell.Line(3, 7, 20, 7, level);
        cell.Line(3, 13, 20, 13, level);
        cell.Line(4, p ? 3 : 17, 19, p ? 17 : 3, ink);
        cell.Arrow(p ? 16 : 16, p ? 14 : 6, p ? 1 : -1, ink);
        break;
    }
}

// When p is 0, the vertical bar turns the dash into a plus. Any other p leaves a minus with a
// falling stroke.
void DrawPolarity(Cell& cell, int p, forms::Color ink) {
    // "+" with a rising stroke, or "-" with a falling one.
    cell.Line(3, 10, 9, 10, ink);
    if (p == 0) cell.Line(6, 7, 6, 13, ink);
    cell.Line(12, p ? 4 : 16, 20, p ? 16 : 4, ink);
}

} // namespace

// Each trigger type takes six cells starting at 6*type. Polarity p adds 3, and each triple is
// released, pressed and disabled. For example, type 2 with p 1 fills cells 15, 16 and 17. Cells 24
// to 28 belong to the polarity button, and 26 is left plain. The grid must therefore hold at least
// 29 cells.
forms::Picture TriggerPictures() {
    forms::Picture picture(kTrigPicCols * kTrigPicCellWidth, kTrigPicRows * kTrigPicCellHeight, kFace);
    for (int type = 0; type < 4; ++type) {
        for (int p = 0; p < 2; ++p) {
            const int first = 6 * type + 3 * p;
            Cell released(picture, first, kFace);
            DrawType(released, type, p, kInk, kLevelInk);
            Cell pressed(picture, first + 1, kPressedFace);
            // Pressed cells draw the level lines in the pressed ink too, so the whole symbol shows
            // in one colour on the darker face.
            DrawType(pressed, type, p, kPressedInk, kPressedInk);
            Cell disabled(picture, first + 2, kFace);
            DrawType(disabled, type, p, kDisabledInk, kDisabledInk);
        }
    }
    Cell released(picture, 24, kFace);
    DrawPolarity(released, 0, kInk);
    Cell pressed(picture, 25, kPressedFace);
    DrawPolarity(pressed, 1, kPressedInk);
    Cell unused(picture, 26, kFace);
    Cell disabledUp(picture, 27, kFace);
    DrawPolarity(disabledUp, 0, kDisabledInk);
    Cell disabledDown(picture, 28, kFace);
    DrawPolarity(disabledDown, 1, kDisabledInk);
    return picture;
}

// Replaces the instrument's gSettings with the core defaults.
void SetFactoryDefaults(PanelContext& ctx) { core::SetFactoryDefaults(ctx.inst.gSettings); }

// The picture is built only while the clip is empty, so later calls reuse it. Type buttons get
// only the polarity-0 cells. The polarity button uses cells 24, 25 and 27 and starts disabled;
// EnableTriggerControls turns it on.
void SetTriggerPictures(ScopePanel& w) {
    if (w.TrigPicClip.Picture().Empty()) {
        w.TrigPicClip.SetPicture(TriggerPictures());
        w.TrigPicClip.SetRows(kTrigPicRows);
        w.TrigPicClip.SetCols(kTrigPicCols);
    }
    for (int i = 0; i < 4; ++i) {
        forms::Ribbon& r = w.TrigTypeBut(i);
        r.SetPictureUp(w.TrigPicClip.GraphicCell(6 * i));
        r.SetPictureDn(w.TrigPicClip.GraphicCell(6 * i + 1));
        r.SetPictureDisabled(w.TrigPicClip.GraphicCell(6 * i + 2));
        r.SetEnabled(true);
    }
    w.TrigPolarityBut.SetPictureUp(w.TrigPicClip.GraphicCell(24));
    w.TrigPolarityBut.SetPictureDn(w.TrigPicClip.GraphicCell(25));
    w.TrigPolarityBut.SetPictureDisabled(w.TrigPicClip.GraphicCell(27));
    w.TrigPolarityBut.SetEnabled(false);
}

// The run state is reset and the factory defaults are loaded before any list is filled. This order
// matters because the fills read and clamp gSettings: the time list clamps TimeDivIndex, the dual
// list reads that index, and the source list checks Trigger.Channel. An optional step is skipped
// when it tests false.
void InitialisePanel(PanelContext& ctx, const PanelSetUpSteps& steps) {
    ScopePanel& w = ctx.w;
    core::Instrument& inst = ctx.inst;
    // Only channel 1's frame is shown. FillVdivLists stacks all four frames in the same place.
    for (int i = 0; i < 4; ++i) w.ChanFrame(i).SetVisible(i == 0);
    SetTriggerPictures(w);

    if (steps.initCalculator) steps.initCalculator();
    inst.gSetupNumber = 0;
    inst.Run.gRunState = core::kRunStopped;
    inst.Run.gRunMode = core::kModeIdle;
    SetFactoryDefaults(ctx);
    DoEvents();
    FillChannelLists(ctx);
    DoEvents();
    FillTimeDivList(ctx, w.TimeDivCombo);
    DoEvents();
    FillDualTimeDivList(ctx, w.DualTimeDivCombo);
    DoEvents();
    FillTriggerSourceList(ctx, w.TrigChanCombo);
    DoEvents();
    DoEvents();
    if (steps.initSystemTopic) steps.initSystemTopic();
}

void FillVdivLists(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    // The volts table is rebuilt for each channel. If it throws, that channel's list stays empty
    // and its stored VdivIndex is left unchanged. Settings channels are numbered 1 to 4, hence i +
    // 1. Each list defaults to its last entry; for example, n = 12 stores and selects index 11.
    for (int i = 1; i < 4; ++i) w.ChanFrame(i).Move(w.ChanFrame(0).Left(), w.ChanFrame(0).Top());
    for (int i = 0; i < 4; ++i) {
        forms::ListControl& list = w.ChanVdivCombo(i);
        std::int16_t n = 0;
        try {
            n = core::InitVoltsDivTable(ctx.inst);
        } catch (const std::exception&) {
            n = 0; // no back end loaded: the list stays empty
        }
        list.Clear();
        for (std::int16_t k = 0; k < n; ++k)
            list.AddItem(core::FormatValuePerDiv(core::VoltsPerDiv(ctx.inst, k), "VOLT"));
        if (n <= 0) continue;
        ctx.inst.gSettings.Channel[i + 1].VdivIndex = static_cast<std::int16_t>(n - 1);
        list.SetListIndex(n - 1);
    }
}

void FillColourList(ScopePanel& w, int channel) {
    // The list position is the colour index selected later, so the order of these names matters.
    static const char* const kColours[] = {"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"};
    forms::ListControl& list = w.ChanColorCombo(channel);
    list.Clear();
    for (const char* name : kColours) list.AddItem(name);
    w.ChanOffsetDsp(channel).SetForeColor(kInactive);
}

void FillChannelLists(PanelContext& ctx) {
    FillVdivLists(ctx);
    for (int i = 0; i < 4; ++i) {
        FillColourList(ctx.w, i);
        DoEvents();
    }
}

// The stored index is clamped to the list and written back. For example, with 30 entries an index
// of 40 becomes 29. With an empty list any index becomes -1, which selects nothing. Values below
// -1 also become -1.
void FillTimeDivList(PanelContext& ctx, forms::ListControl& list) {
    core::Instrument& inst = ctx.inst;
    std::int16_t n = 0;
    try {
        n = core::InitTimeDivTable(inst);
    } catch (const std::exception&) {
        n = 0; // no back end loaded: the list stays empty
    }
    list.Clear();
    for (std::int16_t i = 0; i < n; ++i) list.AddItem(core::FormatValuePerDiv(core::TimePerDiv(inst, i), "TIME"));
    std::int16_t& index = inst.gSettings.Timebase.TimeDivIndex;
    if (index >= list.ListCount()) index = static_cast<std::int16_t>(list.ListCount() - 1);
    if (index < -1) index = -1;
    list.SetListIndex(index);
}

void FillDualTimeDivList(PanelContext& ctx, forms::ListControl& list) { FillDualTimeDivList(ctx.inst, list); }

// Builds seven entries, each k/20 of the selected time per division. For example, at 1 ms/div k =
// 1 gives 50 µs and k = 20 gives 1 ms. If the lookup throws, every entry is built from zero.
void FillDualTimeDivList(core::Instrument& inst, forms::ListControl& list) {
    list.Clear();
    float t = 0;
    try {
        t = core::TimePerDiv(inst, inst.gSettings.Timebase.TimeDivIndex);
    } catch (const std::exception&) {
        t = 0;
    }
    for (int k : {1, 2, 4, 8, 12, 16, 20}) list.AddItem(core::FormatEngineering(k * t / 20) + "s/div");
}

// Ext is offered only when the driver type is not the simulated one. For example, a stored Channel
// of 2 under the simulated driver is outside the two-entry list, so it becomes 0.
void FillTriggerSourceList(PanelContext& ctx, forms::ListControl& list) {
    core::TriggerSettings& trigger = ctx.inst.gSettings.Trigger;
    list.Clear();
    list.AddItem("Chn 1");
    list.AddItem("Chn 2");
    if (ctx.inst.gHwConfig.DriverType != core::kDriverTypeSimulated) list.AddItem("Ext");
    if (trigger.Channel < 0 || trigger.Channel >= list.ListCount()) {
        // A source this back end does not have (an external trigger from a
        // setup of real hardware): trigger on channel 1 with its gain.
        trigger.Channel = 0;
        trigger.Gain = ctx.inst.gSettings.Channel[1].GainCode;
    }
    list.SetListIndex(trigger.Channel);
}

// Driver kinds 23 to 25 enable the second trigger method. The lower level display is off for kind
// 0 and kinds 23 to 25, and the delay display is off only for kind 0. Other type buttons keep the
// enabled state they already had (SetTriggerPictures enables all four).
void EnableTriggerControls(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    const int kind = ctx.inst.gHwConfig.DriverType;
    w.TriggerFrame.SetEnabled(true);

    const bool pre = kind >= 23 && kind <= 25;
    const bool lower = !(kind == 0 || (kind >= 23 && kind <= 25));
    w.TrigMethod(0).SetEnabled(true);
    w.TrigMethod(1).SetEnabled(pre);
    w.TrigHiDsp(0).SetEnabled(true);
    w.TrigHiDsp(1).SetEnabled(lower);
    w.TrigDeDsp.SetEnabled(kind != 0);
    // Moves the selection to the edge type when a type button that may not be offered (1 or 3) is
    // pressed.
    auto edgeForTwoLevel = [&] {
        if (w.TrigTypeBut(1).Value() || w.TrigTypeBut(3).Value()) w.TrigTypeBut(2).SetValue(true);
    };
    if (kind == 0) {
        w.TrigTypeBut(0).SetEnabled(true);
        w.TrigTypeBut(2).SetEnabled(true);
        w.TrigTypeBut(1).SetEnabled(false);
        w.TrigTypeBut(3).SetEnabled(false);
        edgeForTwoLevel();
    } else if (kind == 23 || kind == 25) {
        w.TrigTypeBut(2).SetValue(true);
        w.TrigTypeBut(2).SetEnabled(true);
    } else if (kind == 24) {
        w.TrigTypeBut(0).SetEnabled(true);
        w.TrigTypeBut(2).SetEnabled(true);
        edgeForTwoLevel();
    }

    w.TrigPolarityBut.SetEnabled(true);
    w.TrigChanCombo.SetEnabled(true);
    // In a nonzero trigger mode the source and upper level are marked active, and the method
    // overrides below are skipped.
    if (ctx.inst.gSettings.Trigger.Mode != 0) {
        w.TrigChanCombo.SetForeColor(kActive);
        w.TrigHiDsp(0).SetForeColor(kActive);
        return;
    }
    if (IsSimulatedOrPlainBoard(kind)) {
        w.TrigMethod(0).SetValue(true);
        w.TrigMethod(0).SetEnabled(true);
        w.TrigMethod(1).SetEnabled(false);
        w.TrigHiDsp(0).SetForeColor(kInactive);
        w.TrigHiDsp(1).SetForeColor(kInactive);
        w.TrigDeDsp.SetEnabled(false);
        for (int i = 0; i < 4; ++i) w.TrigTypeBut(i).SetEnabled(false);
        w.TrigPolarityBut.SetEnabled(false);
        w.TrigChanCombo.SetEnabled(false);
    } else if (kind >= 23 && kind <= 25) {
        w.TrigMethod(0).SetValue(true);
        w.TrigMethod(0).SetEnabled(true);
        w.TrigMethod(1).SetEnabled(false);
    }
}

// Converts the screen size from twips to pixels, with max(1, ...) guarding against a zero divisor.
// For example, 15360 twips at 15 per pixel is 1024. A screen under 640x480 only gets a warning and
// set-up continues. gLargeDisplay is read by ApplyLargeDisplayFonts and passed to the user
// timebase dialog when it is first created.
void CheckScreenSize(PanelContext& ctx) {
    const forms::ScreenMetrics& s = forms::Application::Instance().Screen();
    const long width = std::lround(static_cast<double>(s.widthTwips) / std::max(1, s.twipsPerPixelX));
    const long height = std::lround(static_cast<double>(s.heightTwips) / std::max(1, s.twipsPerPixelY));
    if (width < 640 || height < 480) {
        forms::Services::Messages().Show("This application requries a VGA or better video display",
                                         forms::mb::kOKOnly | forms::mb::kInformation, "Zembra");
    }
    ctx.gLargeDisplay = width >= 1024 && height >= 768;
}

// Bold fonts follow gLargeDisplay, so this must run after CheckScreenSize.
void ApplyLargeDisplayFonts(PanelContext& ctx) {
    ScopePanel& w = ctx.w;
    const bool bold = ctx.gLargeDisplay;
    for (int i = 0; i < 4; ++i) {
        w.ChanVdivCombo(i).SetFontBold(bold);
        w.ChanOffsetDsp(i).SetFontBold(bold);
        w.ChanColorCombo(i).SetFontBold(bold);
    }
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &w.TimeDivCombo, &w.DualTimeDivCombo, &w.TrigChanCombo, &w.TrigDeDsp, &w.TrigHiDsp(0), &w.TrigHiDsp(1)})
        c->SetFontBold(bold);
}

} // namespace zembra::window
