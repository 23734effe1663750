// What the trace display needs of the main window: its readout labels, the
// checks of the display menus, the repeat timer of the pointer machine, the
// zoom-position scroll bar and the chart's focus. The main window implements
// it; tests use a recorder. Window thread only.
#pragma once

#include <cstdint>
#include <string>

namespace zembra::display {

// Labels of the main window the display writes. Indexed labels take the
// control array's index; the others take 0.
enum class Label : std::uint8_t {
    ChnVdivText,   // volts per division of the channel under the pointer
    DeltaXRead,    // trace drag: time moved
    DeltaYRead,    // trace drag: level moved
    MouseDispText, // 0..1 pointer position
    CsrDispText,   // 0..5 cursor values
    TimeText,      // lblTime 0..3: window edges
};

// Menu items whose check the display reads or writes.
enum class Menu : std::uint8_t {
    Cursors,  // "&Cursors " (read)
    Coupled,  // cursors coupled to the waveform (read)
    Storage,  // persistent panes (read)
    Lines,    // the rest are written from the settings
    Grid,
    Frame,
    Axes,
    Screens1,
    Screens2,
    Screens4,
};

// The zoom-position scroll bar DualPosScroll.
struct ScrollBarState {
    int Min = 0;
    int Max = 1024;
    int SmallChange = 1;
    int LargeChange = 64;
    int Value = 0;
};

class PanelPort {
public:
    virtual ~PanelPort() = default;
    virtual void SetCaption(Label label, int index, const std::string& text) = 0;
    virtual void SetLabelVisible(Label label, bool visible) = 0;
    virtual bool MenuChecked(Menu menu) const = 0;
    virtual void SetMenuChecked(Menu menu, bool checked) = 0;
    // The 200 ms timer ScopeDspTimer (its ticks come back as
    // PointerMachine::HandleRepeatTick).
    virtual void SetRepeatTimer(bool on) = 0;
    virtual ScrollBarState DualPosScroll() const = 0;
    // Writes DualPosScroll.Value; runs its change handler, which moves the
    // zoom window.
    virtual void SetDualPosValue(int value) = 0;
    // Gives the chart the keyboard focus.
    virtual void FocusChart() = 0;
    // A zoom-window marker is being dragged: the next zoom-position change
    // snaps the zoom window to it.
    virtual void ZoomMarkerDragged() = 0;
};

// The scope-hardware control's scale tables as the display reads them.
// Both give 0 when the control cannot answer.
class Scaling {
public:
    virtual ~Scaling() = default;
    virtual float VoltsPerDiv(std::int16_t index) = 0;
    virtual float TimePerDiv(std::int16_t index) = 0;
};

} // namespace zembra::display
