// Setups: the settings model and the values that travel with it, loaded from
// and saved to the settings file as setup 0 (the default setup) or 1..10 (user
// setups) of instrument 1..8; the group readers and writers they are built
// from; and the board model index of a model name. Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/numeric/measure_quantities.h"
#include "zembra/numeric/wavecalc32.h"

namespace zembra::core {

// Measurement values saved with a setup; they belong to the measurement
// display, which keeps them in one record of this type.
struct MeasurementSetup {
    MeasureParameters Parameters{};             // threshold unit and offsets not saved
    std::array<std::int16_t, 2> V1V2Quantity{}; // measured quantity of V1 and V2
    std::array<std::int16_t, 2> V1V2Channel{};  // their waveform slots
    std::array<MeasureItem, 9> MeasureItems{};  // 0..3 the readouts (saved), 4..8 not saved
};

// The measurement display's defaults: thresholds 90/50/10 percent, widths at
// the middle level, delay from edge 1 to edge 2 of channel 1 at the middle
// level, V1 = Vtop and V2 = Vbase of channel 1, readouts Freq, Vrms, Vtop and
// Vbase of channel 1 at edge 1. A damaged value in the file falls back to these.
MeasurementSetup FactoryMeasurements();

// Valid ranges of the saved measurement fields.
inline constexpr int kMaxQuantity = numeric::kLastQuantity; // every code of the quantities
inline constexpr int kMaxLevelChoice = 2; // 0 upper, 1 middle, 2 lower
inline constexpr int kMaxSlope = 1;       // 0 rising, 1 falling
inline constexpr int kMaxSourceSlot = 14; // channels 0..3, memories 4..14
inline constexpr int kMinEdgeNumber = 1;

// The six menu options saved with a setup.
enum class SetupOption : int {
    MeasureOn,      // "&Measurements"
    StatisticsOn,   // "St&atistics"
    CursorOn,       // "&Cursors "
    CursorAuto,     // "A&uto Measure"
    CursorCoupled,  // "Co&upled"
    AnnotateDataOn, // "&Enable Notes"
};

// What a setup load and save need of the main window, the chart, the
// measurement display and the acquisition control, beyond the instrument's
// ports: a load yields through the window port and shows the run state with
// ShowRunState. The program implements it over its windows; tests implement
// it with a recorder. Any call may throw; a load then still releases its
// guards.
class Instrument;

class SetupHost {
public:
    virtual ~SetupHost() = default;

    // Opens / closes (and redraws) a redraw batch of the chart.
    virtual void OpenRedrawBatch() = 0;
    virtual void CloseRedrawBatch() = 0;

    // The measurement values saved with a setup, read and written in place.
    virtual MeasurementSetup& Measurements() = 0;
    // Relabels readout `index` (0..3) and remeasures its source. True when
    // the readout changed (an index outside 0..3 changes nothing: false).
    virtual bool SetReadout(int index, int slot, int quantity, int edge) = 0;

    // Check state of a menu option, and its toggle operation, which flips the
    // check and does everything that goes with the option.
    virtual bool OptionChecked(SetupOption option) const = 0;
    virtual void SetOptionChecked(SetupOption option, bool checked) = 0;
    virtual void ToggleOption(SetupOption option) = 0;

    // The main window's present position, twips.
    virtual FormPosition MainWindowPosition() const = 0;

    // Pushes channel, time-base and trigger settings to the hardware.
    virtual void ApplySettingsToHardware() = 0;
    // Enables "&Reset Statistics" / shows the statistics panel.
    virtual void EnableResetStatistics(bool enabled) = 0;
    virtual void ShowStatisticsPanel(bool shown) = 0;
    // Pushes the model to the control and re-arms a running acquisition.
    virtual void UpdateSettings() = 0;
    // Writes the panel controls from the model.
    virtual void RefreshPanelControls() = 0;
    // Plots display traces 1..4 again (skips its work while PanelRefreshing).
    virtual void RedrawChannels() = 0;
};

// A setup host whose hardware push and settings update go to the instrument
// core itself (DsoApplySettings, DsoUpdateSettings of `instrument`, which
// must outlive it). The program derives from it for the window-side calls.
class CoreSetupHost : public SetupHost {
public:
    explicit CoreSetupHost(Instrument& instrument) : m_instrument(instrument) {}
    void ApplySettingsToHardware() override;
    void UpdateSettings() override;

protected:
    Instrument& m_instrument;
};

// Loads setup `setup` (0..10) of instrument `scope` (1..8) from the
// instrument's settings file into `settings` and the host's measurement
// values (also the instrument's gLockBaseAddress and FormPositions), and
// brings the panel, the hardware and the display in line. Missing keys keep
// the present values (or the fixed missing-key values); a value out of range
// takes the factory value. The instrument's PanelRefreshing is held through
// PanelRefreshGuard until the channels are redrawn (inside an outer refresh
// it stays set), and a redraw batch is opened unless one is already open;
// both are released on every path, also when a host call throws (the
// exception then propagates). False, with nothing done, for an instrument or
// setup number out of range.
[[nodiscard]] bool LoadSetup(Instrument& instrument, SetupHost& host, ScopeSettings& settings, int scope, int setup);
// The same into the instrument's own gSettings.
[[nodiscard]] bool LoadSetup(Instrument& instrument, SetupHost& host, int scope, int setup);

// Writes `settings` and the values that travel with it as setup `setup` of
// instrument `scope` into the instrument's settings file, with one write of
// the file. Setup 0 stores the name
// "Default_Setup" whatever `name` is. Does not yield or touch the display.
// False when the numbers are out of range or the file did not take every
// value; the file is then left as it was.
[[nodiscard]] bool SaveSetup(Instrument& instrument, SetupHost& host, const ScopeSettings& settings, int scope,
                             int setup, std::string_view name);
// The same from the instrument's own gSettings.
[[nodiscard]] bool SaveSetup(Instrument& instrument, SetupHost& host, int scope, int setup, std::string_view name);

// Group readers and writers over one setup section of `file`, made from the
// rows of the settings schema (settings_schema.h), which give each key's
// range and values. Readers take a field's present value when its key is
// missing, and the factory value when the stored value is out of range,
// unless the row names other values. Writers write every key of their group
// and return whether the file took all of them.
void ReadChannelSettings(SettingsFile& file, ChannelSettings& channel, int n, std::string_view section);
bool WriteChannelSettings(SettingsFile& file, const ChannelSettings& channel, int n, std::string_view section);
// Also clears UserTb after reading it.
void ReadTimebaseSettings(SettingsFile& file, TimebaseSettings& timebase, std::string_view section);
bool WriteTimebaseSettings(SettingsFile& file, const TimebaseSettings& timebase, std::string_view section);
// Resets the user time-base fields to their missing-key values first.
void ReadUserTimebaseSettings(SettingsFile& file, TimebaseSettings& timebase, std::string_view section);
bool WriteUserTimebaseSettings(SettingsFile& file, const TimebaseSettings& timebase, std::string_view section);
void ReadTriggerSettings(SettingsFile& file, TriggerSettings& trigger, std::string_view section);
bool WriteTriggerSettings(SettingsFile& file, const TriggerSettings& trigger, std::string_view section);
void ReadDisplaySettings(SettingsFile& file, DisplaySettings& display, std::string_view section);
bool WriteDisplaySettings(SettingsFile& file, const DisplaySettings& display, std::string_view section);
// Replaces the delay channels and the V1/V2 channels from `cursorTraces`.
void ReadMeasureParameters(SettingsFile& file, MeasurementSetup& m,
                           const std::array<std::int16_t, kCursorTraceCount>& cursorTraces, std::string_view section);
bool WriteMeasureParameters(SettingsFile& file, const MeasurementSetup& m, std::string_view section);
void ReadMeasureItem(SettingsFile& file, MeasureItem& item, int index, std::string_view section);
bool WriteMeasureItem(SettingsFile& file, const MeasureItem& item, int index, std::string_view section);
void ReadFormPosition(SettingsFile& file, FormPosition& position, int window, FormPosition mainWindow,
                      std::string_view section);
bool WriteFormPosition(SettingsFile& file, const FormPosition& position, int window, std::string_view section);

// Board model index for a driver type and the exact (case-sensitive) model
// name: driver types 2, 21 and 22 give 0..9, 3 gives 10..19, 24 gives 0..2;
// no match gives the family's first index (10 for driver type 3, else 0);
// any other driver type gives 0.
std::int16_t BoardTypeFromModel(int driverType, std::string_view model);

} // namespace zembra::core
