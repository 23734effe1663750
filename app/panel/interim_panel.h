// Interim panel operations: what start-up and the setup load need of the
// channel, time-base and trigger panels until their handlers and the panel
// synchronisation come (replaced by the panels' own files in app/panel).
// They write the controls from the settings and enable what the back end
// offers; no control has a handler yet, so nothing here applies a setting to
// the hardware except through the core. UI thread only.
#pragma once

namespace zembra::panel {

class Shell;

// The hardware configuration on the panel: trigger controls, level limits,
// the coupling ribbons the board offers and channel 2's enable.
void ApplyHardwareConfigToPanel(Shell& shell);
// A channel (1 or 2) whose stored coupling is one the board does not offer
// (its ribbon is disabled: the factory's ground on the simulated instrument,
// or a setup of other hardware) takes the offered coupling instead.
void KeepOfferedCoupling(Shell& shell);
// The stored trigger type on the type and polarity ribbons. A type outside
// 0..8 is reported ("Unknown TrigType=") and the edge type shown instead.
void ShowTriggerTypeButton(Shell& shell);
// Labels, level boxes, source colour and type ribbons after Type and Channel.
void UpdateTriggerPanel(Shell& shell);
// Writes the channel, time-base and trigger controls from the settings with
// PanelRefreshing set.
void RefreshPanelControls(Shell& shell);
// The main and zoom windows' start and end times on the readout.
void UpdateTimeWindows(Shell& shell);

} // namespace zembra::panel
