// The settings model: the one description of the instrument's front-panel
// state (channels, time base, trigger, display, cursor attachments), its
// factory values and valid ranges, and the remembered window positions. The
// one instance of the model and the flags that go with it live in
// core::Instrument (instrument.h).
//
// Everything here is touched on the window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zembra::core {

// Booleans of the settings model are 16-bit: -1 true, 0 false.
inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

// Colours are 0x00BBGGRR (red in the low byte).
inline constexpr std::uint32_t kColourBlack = 0x000000;
inline constexpr std::uint32_t kColourRed = 0x0000FF;
inline constexpr std::uint32_t kColourGreen = 0x00FF00;
inline constexpr std::uint32_t kColourYellow = 0x00FFFF;
inline constexpr std::uint32_t kColourBlue = 0xFF0000;
inline constexpr std::uint32_t kColourMagenta = 0xFF00FF;
inline constexpr std::uint32_t kColourCyan = 0xFFFF00;
inline constexpr std::uint32_t kColourWhite = 0xFFFFFF;

// Valid ranges of the model's fields (inclusive). A value outside its range
// that comes from the settings file is replaced by the factory value.
inline constexpr int kChannelCount = 4;     // display channels 1..4
inline constexpr int kCursorTraceCount = 5; // CursorTraces 0..4
inline constexpr int kMinDataTrace = 1;     // chart traces 1..4 and zoom twins 5..8
inline constexpr int kMaxDataTrace = 8;
inline constexpr int kMinVdivIndex = 0; // volts/division table has 10 entries
inline constexpr int kMaxVdivIndex = 9;
inline constexpr int kMinCoupling = 0; // 0 AC, 1 DC, 2 ground
inline constexpr int kMaxCoupling = 2;
inline constexpr int kMinOffsetValue = -80; // tenths of a division
inline constexpr int kMaxOffsetValue = 80;
inline constexpr int kMinGainCode = 0;        // position in the driver's input-range list
inline constexpr int kMaxGainCode = 255;      // gain codes are below 256
inline constexpr int kMinPhysicalChannel = 0; // hardware input channel
inline constexpr int kMaxPhysicalChannel = 255;
inline constexpr int kMinTimeDivIndex = 0; // widest time/division table has 23 entries
inline constexpr int kMaxTimeDivIndex = 22;
inline constexpr int kMinTimebaseOffset = -50; // percent of the window
inline constexpr int kMaxTimebaseOffset = 50;
inline constexpr int kMinDualTimeDivIndex = 0; // zoom steps
inline constexpr int kMaxDualTimeDivIndex = 6;
inline constexpr int kMinDualPosition = 0; // zoom window position in the main window
inline constexpr int kMaxDualPosition = 1024;
inline constexpr int kMinSamplesPerChn = 1; // user time base record length
inline constexpr int kMaxSamplesPerChn = 16000;
inline constexpr int kMinTriggerChannel = 0; // 0 channel 1, 1 channel 2, 2 external
inline constexpr int kMaxTriggerChannel = 2;
inline constexpr int kMinTriggerMode = 0; // 0 auto, 1 normal
inline constexpr int kMaxTriggerMode = 1;
inline constexpr int kMinTriggerType = 0; // 0..7, see TriggerSettings::Type
inline constexpr int kMaxTriggerType = 7;
inline constexpr int kMinTriggerMethod = 0; // 0 post-trigger, 1 pre-trigger
inline constexpr int kMaxTriggerMethod = 1;

// Missing-key values of the user time-base fields, which a setup load gives
// them before it reads their keys.
inline constexpr float kDefaultSamplePeriod = 0.001F; // seconds
inline constexpr std::int16_t kDefaultUseNumber = kTrue;
inline constexpr std::int16_t kDefaultSamplesPerChn = 100;
inline constexpr float kDefaultSweepTime = 0.1F; // seconds

// True for the pane counts the chart supports (1, 2 or 4).
constexpr bool IsValidScreenCount(int n) { return n == 1 || n == 2 || n == 4; }

// Input settings of one display channel.
struct ChannelSettings {
    std::int16_t VdivIndex = 0;        // index into the control's volts/division table
    std::int16_t Coupling = 0;         // 0 AC, 1 DC, 2 ground
    std::int16_t OffsetOn = kFalse;    // Boolean: the DC offset is applied
    std::int16_t OffsetValue = 0;      // DC offset, tenths of a division, -80..80
    std::uint32_t Colour = 0;          // trace colour 0x00BBGGRR
    std::int16_t UserGainSelected = 0; // state of the panel's input-range button (not saved)
    std::int16_t UserGainOn = kFalse;  // Boolean: user input range replaces V/div
    std::int16_t GainCode = 0;         // driver gain code of the user input range
    std::int16_t Enabled = kFalse;     // Boolean: acquired and shown
    std::int16_t PhysicalChannel = 0;  // hardware input channel feeding this channel

    bool operator==(const ChannelSettings&) const = default;
};

// The four display channels, indexed 1..4 as the program numbers them.
struct ChannelTable {
    std::array<ChannelSettings, kChannelCount> Items{};

    // n is 1..4; anything else is a programming error and is folded into
    // 1..4 the way chart traces map onto channels ((n - 1) mod 4 + 1).
    ChannelSettings& operator[](int n) { return Items[IndexOf(n)]; }
    const ChannelSettings& operator[](int n) const { return Items[IndexOf(n)]; }

    bool operator==(const ChannelTable&) const = default;

private:
    static constexpr std::size_t IndexOf(int n) {
        int r = (n - 1) % kChannelCount;
        if (r < 0) {
            r += kChannelCount;
        }
        return static_cast<std::size_t>(r);
    }
};

struct TimebaseSettings {
    std::int16_t TimeDivIndex = 0;      // index into the control's time/division table
    std::int16_t Offset = 0;            // horizontal position, percent of the window, -50..50
    std::int16_t DualTimebase = kFalse; // Boolean: zoom time base on
    std::int16_t DualTimeDivIndex = 0;  // zoom step 0..6
    std::int16_t DualPosition = 0;      // zoom window position 0..1024
    float MainWindowStart = 0;          // seconds; computed by panel synchronisation (not saved)
    float MainWindowEnd = 0;
    float ZoomWindowStart = 0;
    float ZoomWindowEnd = 0;
    std::int16_t XYMode = kFalse;        // Boolean: X-Y display
    std::int16_t UserTb = kFalse;        // Boolean: user time base in use (saved, a load clears it)
    std::int16_t UserTbDisp = kFalse;    // Boolean: show the user time-base dialog automatically
    std::int16_t UserTbTopMost = kFalse; // Boolean: user time-base dialog kept on top
    std::int16_t AutoRate = kFalse;      // Boolean: sample period left to the hardware
    std::int16_t AutoSample = kFalse;    // Boolean: record length left to the hardware
    float SamplePeriod = 0;              // seconds
    std::int16_t UseNumber = kFalse;     // Boolean: length given as SamplesPerChn, not SweepTime
    std::int16_t SamplesPerChn = 0;      // samples per channel
    float SweepTime = 0;                 // seconds

    bool operator==(const TimebaseSettings&) const = default;
};

struct TriggerSettings {
    std::int16_t State = 0;   // carried and saved only
    std::int16_t Channel = 0; // 0 channel 1, 1 channel 2, 2 external
    std::int16_t Gain = 0;    // gain code of the trigger source (set by the trigger panel, not saved)
    std::int16_t Mode = 0;    // 0 auto, 1 on a trigger only
    std::int16_t Type = 0;    // 0 above, 1 below, 2 inside, 3 outside, 4 rising, 5 falling,
                              // 6 rising with hysteresis, 7 falling with hysteresis
    float Upper = 0;          // volts: the level, or the upper level of a two-level type
    float Lower = 0;          // volts: lower level of a two-level type
    std::int16_t Method = 0;  // 0 post-trigger, 1 pre-trigger
    float Delay = 0;          // seconds

    bool operator==(const TriggerSettings&) const = default;
};

// True for the trigger types that use both levels (2, 3, 6, 7).
constexpr bool IsTwoLevelTriggerType(int type) { return type == 2 || type == 3 || type == 6 || type == 7; }

struct DisplaySettings {
    std::int16_t nScreens = 0;   // panes of the chart: 1, 2 or 4
    std::int16_t GridType = 0;   // carried and saved only
    std::int16_t Frame = kFalse; // Booleans: frame, axes, grid drawn; points joined
    std::int16_t Axes = kFalse;
    std::int16_t Grid = kFalse;
    std::int16_t Lines = kFalse;
    std::int16_t DualDisplay = kFalse;       // Boolean: panes split for the zoom window (not saved)
    std::array<std::int16_t, 4> ChnOnDisp{}; // carried and saved only

    bool operator==(const DisplaySettings&) const = default;
};

// The whole settings model.
struct ScopeSettings {
    std::int16_t UserGainTopMost = kFalse; // Boolean: input-range dialog kept on top
    std::int16_t UserGainDisp = kFalse;    // Boolean: set by the input-range dialog
    // [0] data trace last pressed; [1], [2] traces of time cursors 1 and 2;
    // [3], [4] traces of voltage cursors 1 and 2. Trace t is slot (t - 1) mod 4.
    std::array<std::int16_t, kCursorTraceCount> CursorTraces{};
    ChannelTable Channel;
    TimebaseSettings Timebase;
    TriggerSettings Trigger;
    DisplaySettings Display;

    bool operator==(const ScopeSettings&) const = default;
};

// The model after the factory defaults: every channel enabled, cyan, V/div
// index 7, coupling 2 (ground), physical channel n - 1, no offset; time base
// index 9, zoom step 1 at position 50; rising-edge trigger on channel 1 in
// auto mode, State -1; one pane with frame, axes, grid and lines; all
// cursors on trace 1. Fields the factory defaults do not set are 0.
ScopeSettings FactorySettings();

// Gives every field of `settings` its factory value (the whole record).
void ApplyFactorySettings(ScopeSettings& settings);

// The factory reset of the front panel and of the setup dialog's Reset: sets
// exactly the cursor attachments; per channel VdivIndex, Coupling, OffsetOn,
// OffsetValue, Colour, Enabled and PhysicalChannel; of the time base
// TimeDivIndex, DualTimebase, DualTimeDivIndex, DualPosition and XYMode; of
// the trigger State, Channel, Mode, Type, Upper, Lower and Method; of the
// display nScreens, Frame, Axes, Grid, Lines and DualDisplay; all from
// FactorySettings(). Every other field keeps its value (the user gain
// fields, the time-base offset, window edges and user time base, the
// trigger gain and delay, the grid type and ChnOnDisp).
void SetFactoryDefaults(ScopeSettings& settings);

// The waveform slot of a chart data trace: (trace - 1) mod 4, the remainder
// taking the sign of the dividend (so a trace of 0 gives -1).
constexpr int TraceSlot(int trace) { return (trace - 1) % kChannelCount; }

// DC offset of display channel n in volts: OffsetValue x 0.1 x volts/div,
// computed in double precision and rounded to single. n is taken as
// ((n - 1) mod 4) + 1. Does not look at OffsetOn. `voltsPerDiv` is the volts
// per division of the channel's VdivIndex (0 when the control cannot give it).
float ChannelOffsetVoltsFor(const ScopeSettings& settings, int n, double voltsPerDiv);

class Instrument;

// DC offset of display channel n of the instrument's settings in volts, with
// the volts per division that its scope-hardware control gives for the
// channel's VdivIndex (0 when the control cannot give it).
float ChannelOffsetVolts(Instrument& instrument, int n);

// Remembered position of one window, in twips.
struct FormPosition {
    std::int16_t Left = 0;
    std::int16_t Top = 0;

    bool operator==(const FormPosition&) const = default;
};

// Window numbers of FormPositions.
enum FormWindow : int {
    kFormScopePanel = 0,    // main window
    kFormConfig = 1,        // hardware configuration
    kFormMeasParameter = 2, // measurement parameters
    kFormMeasOption = 3,    // measurement display
    kFormSetup = 4,         // save or recall setups
    kFormSelectScope = 5,   // instrument names
    kFormUserTb = 6,        // user time base
    kFormWindowCount = 7,
};

// The remembered positions of the windows, by window number.
using FormPositionTable = std::array<FormPosition, kFormWindowCount>;

inline constexpr int kMinScopeNumber = 1; // instruments 1..8
inline constexpr int kMaxScopeNumber = 8;
inline constexpr int kMinSetupNumber = 0; // 0 the default setup, 1..10 user setups
inline constexpr int kMaxSetupNumber = 10;

// Name of the settings file before start-up has read its own key.
inline constexpr const char* kDefaultIniFileName = "Zembra2.ini";

} // namespace zembra::core
