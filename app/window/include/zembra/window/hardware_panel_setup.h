// What adapts the main window to the hardware and to the display layout: the
// trigger levels, input couplings and channel 2 a hardware configuration
// offers, the number of display panes with every trace, marker and cursor on
// its pane, and the colour lists' index of a trace colour. UI thread only.
#pragma once

#include <cstdint>

namespace zembra::core {
struct HardwareConfig;
}

namespace zembra::window {

class PanelContext;

// Trigger levels into the board's limits, the couplings and channels the
// configuration allows. Pressing a coupling ribbon stores and pushes it.
void ApplyHardwareConfigToPanel(PanelContext& ctx, const core::HardwareConfig& config);
// n panes (1, 2 or 4): one pane with the dual time base on is refused with a
// beep; the count in force changes nothing. Traces already on their pane are
// left alone.
void SetScreens(PanelContext& ctx, int n);
// Entry 0..7 of the colour lists for a colour 0x00BBGGRR; -1 for any other.
int ColourToPaletteIndex(std::uint32_t colour);

} // namespace zembra::window
