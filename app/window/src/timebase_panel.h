// The time-base panel: time per division, time position, the dual time
// base (zoom window) with its own time per division and position, the user
// time base and X-Y mode; and the Screens menu's rule. Handlers write
// gSettings.Timebase, recompute the time windows and move or rescale the
// traces; only the time per division and the user time base reach the
// scope-hardware control. UI thread only.
#pragma once

namespace zembra::window {

class PanelContext;

// Refusal texts and titles of the dual time base and X-Y mode.
inline constexpr const char* kDualFourScreens =
    "Dual Timebase is not available since all four screens are used.  Use Display/Screens to change the number "
    "of screens to less than four.";
inline constexpr const char* kDualInXY = "Dual Timebase is not available in X-Y mode.";
inline constexpr const char* kDualTitle = "Trying to enable Dual Timebase";
inline constexpr const char* kXYInDual = "X-Y mode is not available in Dual Timebase mode.";
inline constexpr const char* kXYChannelOff = "X-Y mode is not available if Chn 1 or 2 is not enabled.";
inline constexpr const char* kXYTitle = "Trying to enable X-Y mode";

void TimeDivClick(PanelContext& ctx);
// DspTimeScroll's Change and Scroll.
void TimePositionChange(PanelContext& ctx);
// DualPosScroll's Change and Scroll.
void DualPositionChange(PanelContext& ctx);
void DualTimeDivClick(PanelContext& ctx);
void DualTimeClick(PanelContext& ctx, bool value);
void XYModeClick(PanelContext& ctx, bool value);
void UserTimeClick(PanelContext& ctx, bool value);

// The Screens menu item k (1, 2 or 4): SetScreens inside a redraw batch
// (left to its owner when one is open), then the channel scale.
void ScreensMenuClick(PanelContext& ctx, int k);

void WireTimebasePanel(PanelContext& ctx);

} // namespace zembra::window
