// The trigger panel: source, type and polarity, start mode, method, the two
// levels and the delay. Every change is stored in gSettings.Trigger and
// pushed once to the scope-hardware control; typed and stepped levels and
// delays go through the core's EnterTriggerLevel / EnterTriggerDelay, which
// clamp, store and push them. None of these handlers waits for
// PanelRefreshing. UI thread only.
//
// Trigger type: 2 x type ribbon + polarity (1 pressed), 8 when no type
// ribbon is pressed. The value boxes carry an edit mark on their tag: ":1"
// while focused and unchanged, ":2" once edited, none after a commit.
#pragma once

namespace zembra::window {

class PanelContext;

// Labels, level boxes, source colour and type ribbons after Type and Channel.
void UpdateTriggerPanel(PanelContext& ctx);
// The stored type on the ribbons at load. A type outside 0..8 is reported
// ("Unknown TrigType=", "Internal error") and returns false: the caller ends
// the program.
bool ShowTriggerTypeButton(PanelContext& ctx);
void SetLevelBoxEnabled(PanelContext& ctx, bool enable, int box);
// Steps level box 0 (level or upper) or 1 (lower) by direction -1, 0 or +1
// decade steps of the control's level range; 0 re-enters it unchanged (a
// clamp into new limits). Nothing while a typed value is being entered, the
// box is disabled or the control reports no range.
void StepTriggerLevel(PanelContext& ctx, int box, int direction);
void StepTriggerDelay(PanelContext& ctx, int direction);
// Commits value box 0, 1 (levels) or 2 (delay) as on leaving it; keeps
// EntryHasFocus when keepFocusFlag.
void CommitTriggerBox(PanelContext& ctx, int box, bool keepFocusFlag);

void TriggerSourceClick(PanelContext& ctx);
void TriggerTypeClick(PanelContext& ctx, int i, bool value);
void TriggerPolarityClick(PanelContext& ctx, bool value);
void TriggerModeClick(PanelContext& ctx, int i, bool value);
void TriggerMethodClick(PanelContext& ctx, int i, bool value);

// The type ribbons' release with none pressed, when no press followed it in
// the same change: Type 8, pushed once. Runs from the main loop after the
// release; a test (or a caller that must see it at once) calls it directly.
void SettleTriggerType(PanelContext& ctx);

void WireTriggerPanel(PanelContext& ctx);

} // namespace zembra::window
