// The front panel's set-up before the first setup is loaded: the factory
// defaults, which channel panel shows, the trigger ribbons' pictures, the
// lists (volts and time per division, zoom steps, colours, trigger source),
// the trigger controls a back end offers, the screen check and the bold
// fonts of a large screen. Start-up calls them in a fixed order; the
// hardware set-up and the panels call some again. UI thread only.
#pragma once

#include <functional>

#include "zembra/forms/controls.h"
#include "zembra/forms/picture.h"

namespace zembra::core {
class Instrument;
struct ScopeSettings;
} // namespace zembra::core

namespace zembra::window {

class PanelContext;
class ScopePanel;

// Every function here works on the instrument and the window of the panels'
// context it is given.

// The factory reset of the panel's fields (core::SetFactoryDefaults): the
// fields it does not name keep their values.
void SetFactoryDefaults(PanelContext& ctx);

// What the panel's set-up runs of other modules, filled in by whoever
// composes the window: the calculator's start (its parser control and
// keypad, step 4) and the System topic's labels (the last step). Either may
// be empty.
struct PanelSetUpSteps {
    std::function<void()> initCalculator;
    std::function<void()> initSystemTopic;
};

// The panel's set-up at load, in its fixed order (with yields).
void InitialisePanel(PanelContext& ctx, const PanelSetUpSteps& steps);

// Its first step after the channel panels: the trigger ribbons' pictures
// (TriggerPictures, cut once into TrigPicClip), the type ribbons enabled,
// the polarity ribbon disabled.
void SetTriggerPictures(ScopePanel& w);

// Volts/division lists (and the four channel panels on one place), then the
// colour lists and the offset texts' colour.
void FillChannelLists(PanelContext& ctx);
void FillVdivLists(PanelContext& ctx);
// Channel panel `channel`'s (0..3) colour list ("Black" .. "White", the
// colour codes 0..7) and its offset text's colour.
void FillColourList(ScopePanel& w, int channel);
// The time/division list from the control's table; TimeDivIndex is kept
// below the entry count and selected.
void FillTimeDivList(PanelContext& ctx, forms::ListControl& list);
// The seven zoom steps for the present time/division.
void FillDualTimeDivList(PanelContext& ctx, forms::ListControl& list);
void FillDualTimeDivList(core::Instrument& inst, forms::ListControl& list);
// "Chn 1", "Chn 2" and, on any back end but the simulated one, "Ext"; selects
// Trigger.Channel. A setup made on real hardware that triggers on "Ext" and
// is loaded on the simulated instrument selects "Chn 1" instead, with
// Channel 0 and the trigger gain of channel 1.
void FillTriggerSourceList(PanelContext& ctx, forms::ListControl& list);
// Enables and presses the trigger controls by back-end kind and trigger mode.
void EnableTriggerControls(PanelContext& ctx);
// The screen check at load: an information box below 640 x 480 pixels; the
// context's gLargeDisplay from 1024 x 768 on (the panels and the user
// time-base dialog read it).
void CheckScreenSize(PanelContext& ctx);
// Bold fonts on the panels' lists and value boxes when gLargeDisplay.
void ApplyLargeDisplayFonts(PanelContext& ctx);

// The pictures of the trigger ribbons: 29 cells (0..28) of 24 x 20 pixels on
// a grid of 5 columns and 6 rows. Type ribbon i with polarity p: released
// 6i + 3p, pressed 6i + 3p + 1, disabled 6i + 3p + 2; polarity ribbon:
// released 24, pressed 25, disabled 27 (released) and 28 (pressed); 26 unused.
forms::Picture TriggerPictures();
inline constexpr int kTrigPicRows = 6;
inline constexpr int kTrigPicCols = 5;
inline constexpr int kTrigPicCellWidth = 24;
inline constexpr int kTrigPicCellHeight = 20;
inline constexpr int kTrigPicCells = 29;

} // namespace zembra::window
