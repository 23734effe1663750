// The four channel panels: channel on/off, volts per division, input
// coupling, DC offset (scroll bar or typed voltage), trace colour and the
// user input range. Each handler writes the channel's record in gSettings and
// pushes the settings to the scope-hardware control, changes the traces, or
// both. Channels 1 and 2 reach the hardware; 3 and 4 act on their traces.
//
// i is the control-array index 0..3 of display channel n = i + 1. UI thread
// only; errors of the control end in a beep or in DsoUpdateSettings' own
// report, never in a handler that leaves the panel half-changed.
#pragma once

#include <string_view>

namespace zembra::window {

class PanelContext;

// Applies the offset scroll position of panel i: OffsetValue, the offset
// text, the trace offsets and the cursor readouts. Does nothing while
// PanelRefreshing is set.
void ApplyChannelOffset(PanelContext& ctx, int i);
// Takes the voltage typed (or written by a remote command) into the offset
// box of panel i and applies it: the position is round(-10 v / V/div), half
// to even. Text that does not parse, a position beyond 8 divisions or a V/div
// of 0 sounds a beep and keeps the position; the box then shows the offset in
// force.
void ApplyOffsetText(PanelContext& ctx, int i);

// The handlers, as the controls fire them (also callable directly).
void ChannelEnableClick(PanelContext& ctx, int i, bool value);
void ChannelVdivClick(PanelContext& ctx, int i);
void ChannelCouplingClick(PanelContext& ctx, int k, bool value);
void ChannelOffsetCheckClick(PanelContext& ctx, int i, bool value);
void ChannelColourClick(PanelContext& ctx, int i);
void ChannelUserGainClick(PanelContext& ctx, int i, bool value);
// Shows the next channel panel ((i + 1) mod 4) and puts the focus on its V/div list.
void ShowNextChannelPanel(PanelContext& ctx, int i);

// The remote offset command (digit "1" of the hidden command label): applies
// the offset text of the panel whose index the label's tag holds. A tag that
// is not a number in 0..3 (after rounding) is ignored.
void ApplyRemoteOffset(PanelContext& ctx, std::string_view tag);

// Wires the handlers of the four panels onto their controls.
void WireChannelPanels(PanelContext& ctx);

} // namespace zembra::window
