// Setup load and save over the settings file, and the group readers and writers.
#include "zembra/core/setups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings_file.h"
#include "zembra/platform/scoped_flag.h"
#include "zembra/platform/profile.h"

namespace zembra::core {

namespace zp = zembra::platform;

namespace {

std::string Key(std::string_view stem, int index) { return std::string(stem) + std::to_string(index); }

bool ValidScope(int scope) { return scope >= kMinScopeNumber && scope <= kMaxScopeNumber; }
bool ValidSetup(int setup) { return setup >= kMinSetupNumber && setup <= kMaxSetupNumber; }

// An integer field: present value when the key is missing, factory value
// when the stored value is outside minValue..maxValue.
void ReadField(SettingsFile& file, std::int16_t& field, std::string_view section, std::string_view key,
               std::int16_t factory, int minValue = INT16_MIN, int maxValue = INT16_MAX) {
    const std::optional<int> v = ReadIniInteger(file, section, key);
    if (!v) {
        return;
    }
    field = (*v < minValue || *v > maxValue) ? factory : static_cast<std::int16_t>(*v);
}

void ReadBoolField(SettingsFile& file, std::int16_t& field, std::string_view section, std::string_view key,
                   std::int16_t factory) {
    ReadField(file, field, section, key, factory, -1, 0);
}

// A real field whose key, when missing, keeps the present value; a value that
// is not a number reads as `bad`.
void ReadRealField(SettingsFile& file, float& field, std::string_view section, std::string_view key, float bad) {
    field = ReadIniReal(file, section, key, field, bad);
}

void ReadScreenCount(SettingsFile& file, std::int16_t& field, std::string_view section, std::int16_t factory) {
    const std::optional<int> v = ReadIniInteger(file, section, "CRT_nScreens");
    if (!v) {
        return;
    }
    field = IsValidScreenCount(*v) ? static_cast<std::int16_t>(*v) : factory;
}

constexpr std::array<const char*, kFormWindowCount> kFormPrefixes{
    "Scope_Form_",     "Config_Form_",     "MeasPara_Form_",    "MeasOpt_Form_",
    "MeasSetup_Form_", "MeasSelect_Form_", "UserTimebase_Form_"};

// Order in which the window positions are read and written.
constexpr std::array<int, kFormWindowCount> kFormOrder{0, 1, 3, 2, 5, 4, 6};

struct OptionKey {
    SetupOption option;
    const char* key;
};

// Load order and save order of the options differ (Coupled and Auto swap).
constexpr std::array<OptionKey, 6> kOptionsLoadOrder{{
    {SetupOption::MeasureOn, "Measure_On"},
    {SetupOption::StatisticsOn, "Statistics_On"},
    {SetupOption::CursorOn, "Cursor_On"},
    {SetupOption::CursorAuto, "Cursor_Auto"},
    {SetupOption::CursorCoupled, "Cursor_Coupled"},
    {SetupOption::AnnotateDataOn, "AnnotateData_On"},
}};
constexpr std::array<OptionKey, 6> kOptionsSaveOrder{{
    {SetupOption::MeasureOn, "Measure_On"},
    {SetupOption::StatisticsOn, "Statistics_On"},
    {SetupOption::CursorOn, "Cursor_On"},
    {SetupOption::CursorCoupled, "Cursor_Coupled"},
    {SetupOption::CursorAuto, "Cursor_Auto"},
    {SetupOption::AnnotateDataOn, "AnnotateData_On"},
}};

// Holds the panel-refresh guard and, when this load opened it, the chart's
// redraw batch; releases what is still held when the load ends in any way.
class LoadGuards {
public:
    LoadGuards(Instrument& instrument, SetupHost& host)
        : m_instrument(instrument), m_host(host), m_refresh(std::in_place, instrument.PanelRefreshing) {
        if (!m_instrument.RedrawSuspended) {
            try {
                m_host.OpenRedrawBatch();
            } catch (...) {
                m_refresh.reset();
                throw;
            }
            m_instrument.RedrawSuspended = true;
            m_ownsBatch = true;
        }
    }
    ~LoadGuards() {
        m_refresh.reset();
        if (m_ownsBatch) {
            m_instrument.RedrawSuspended = false;
            try {
                m_host.CloseRedrawBatch();
            } catch (...) {
                // Unwinding already; the flag is cleared so the next batch can open.
            }
        }
    }
    LoadGuards(const LoadGuards&) = delete;
    LoadGuards& operator=(const LoadGuards&) = delete;

    void ReleasePanelRefresh() { m_refresh.reset(); }
    void CloseBatch() {
        if (m_ownsBatch) {
            m_ownsBatch = false;
            m_instrument.RedrawSuspended = false;
            m_host.CloseRedrawBatch();
        }
    }

private:
    Instrument& m_instrument;
    SetupHost& m_host;
    std::optional<platform::ScopedFlag> m_refresh;
    bool m_ownsBatch = false;
};

} // namespace

MeasurementSetup FactoryMeasurements() {
    MeasurementSetup m{};
    MeasureParameters& p = m.Parameters;
    p.ThresholdUnit = 0;
    p.UpperThreshold = 90;
    p.MidThreshold = 50;
    p.LowerThreshold = 10;
    p.WidthPlus = 1;
    p.WidthMinus = 1;
    p.DelayFromSlope = 0;
    p.DelayFromNumber = 1;
    p.DelayFromThreshold = 1;
    p.DelayFromChannel = 0;
    p.DelayToSlope = 0;
    p.DelayToNumber = 2;
    p.DelayToThreshold = 1;
    p.DelayToChannel = 0;
    m.V1V2Quantity = {0, 1}; // Vtop, Vbase
    m.V1V2Channel = {0, 0};
    constexpr std::array<std::int16_t, 4> kReadouts{8, 5, 0, 1}; // Freq, Vrms, Vtop, Vbase
    for (std::size_t i = 0; i < m.MeasureItems.size(); ++i) {
        MeasureItem& item = m.MeasureItems[i];
        item.Quantity = i < kReadouts.size() ? kReadouts[i] : 0;
        item.EdgeNum = 1;
        item.Source = 0;
        item.Level = 1;
    }
    return m;
}

void ReadChannelSettings(SettingsFile& file, ChannelSettings& c, int n, std::string_view section) {
    const ChannelSettings f = FactorySettings().Channel[n];
    ReadBoolField(file, c.UserGainOn, section, Key("UserGain_On", n), f.UserGainOn);
    ReadField(file, c.GainCode, section, Key("GainCode", n), f.GainCode, kMinGainCode, kMaxGainCode);
    ReadField(file, c.VdivIndex, section, Key("Vdiv_Channel", n), f.VdivIndex, kMinVdivIndex, kMaxVdivIndex);
    ReadField(file, c.Coupling, section, Key("Coupling_Channel", n), f.Coupling, kMinCoupling, kMaxCoupling);
    ReadBoolField(file, c.OffsetOn, section, Key("OffsetOn_Channel", n), f.OffsetOn);
    ReadField(file, c.PhysicalChannel, section, Key("Physical_Channel", n), f.PhysicalChannel, kMinPhysicalChannel,
              kMaxPhysicalChannel);
    ReadField(file, c.OffsetValue, section, Key("OffsetValue_Channel", n), f.OffsetValue, kMinOffsetValue,
              kMaxOffsetValue);
    c.Colour = ReadIniColour(file, section, Key("Color_Channel", n));
    ReadBoolField(file, c.Enabled, section, Key("Enabled_Channel", n), f.Enabled);
}

bool WriteChannelSettings(SettingsFile& file, const ChannelSettings& c, int n, std::string_view section) {
    bool ok = true;
    ok &= WriteIniInt(file, section, Key("UserGain_On", n), c.UserGainOn);
    ok &= WriteIniInt(file, section, Key("GainCode", n), c.GainCode);
    ok &= WriteIniInt(file, section, Key("Vdiv_Channel", n), c.VdivIndex);
    ok &= WriteIniInt(file, section, Key("Coupling_Channel", n), c.Coupling);
    ok &= WriteIniInt(file, section, Key("OffsetOn_Channel", n), c.OffsetOn);
    ok &= WriteIniInt(file, section, Key("Physical_Channel", n), c.PhysicalChannel);
    ok &= WriteIniInt(file, section, Key("OffsetValue_Channel", n), c.OffsetValue);
    ok &= WriteIniColour(file, section, Key("Color_Channel", n), c.Colour);
    ok &= WriteIniInt(file, section, Key("Enabled_Channel", n), c.Enabled);
    return ok;
}

void ReadTimebaseSettings(SettingsFile& file, TimebaseSettings& t, std::string_view section) {
    const TimebaseSettings f = FactorySettings().Timebase;
    ReadField(file, t.TimeDivIndex, section, "Timebase_TimeDiv", f.TimeDivIndex, kMinTimeDivIndex, kMaxTimeDivIndex);
    ReadField(file, t.Offset, section, "Timebase_Offset", f.Offset, kMinTimebaseOffset, kMaxTimebaseOffset);
    ReadBoolField(file, t.DualTimebase, section, "Timebase_Dual_Timebase ", f.DualTimebase);
    ReadField(file, t.DualTimeDivIndex, section, "Timebase_Base", f.DualTimeDivIndex, kMinDualTimeDivIndex,
              kMaxDualTimeDivIndex);
    ReadField(file, t.DualPosition, section, "Timebase_Dual_Position", f.DualPosition, kMinDualPosition,
              kMaxDualPosition);
    ReadBoolField(file, t.XYMode, section, "Timebase_XYMode", f.XYMode);
    // The user time base is saved but never restored: a load always leaves it off.
    t.UserTb = kFalse;
}

bool WriteTimebaseSettings(SettingsFile& file, const TimebaseSettings& t, std::string_view section) {
    bool ok = true;
    ok &= WriteIniInt(file, section, "Timebase_TimeDiv", t.TimeDivIndex);
    ok &= WriteIniInt(file, section, "Timebase_Offset", t.Offset);
    ok &= WriteIniInt(file, section, "Timebase_Dual_Timebase ", t.DualTimebase);
    ok &= WriteIniInt(file, section, "Timebase_Base", t.DualTimeDivIndex);
    ok &= WriteIniInt(file, section, "Timebase_Dual_Position", t.DualPosition);
    ok &= WriteIniInt(file, section, "Timebase_XYMode", t.XYMode);
    ok &= WriteIniInt(file, section, "Timebase_UserTb", t.UserTb);
    return ok;
}

void ReadUserTimebaseSettings(SettingsFile& file, TimebaseSettings& t, std::string_view section) {
    t.UserTbDisp = kFalse;
    t.UserTbTopMost = kFalse;
    t.AutoRate = kFalse;
    t.AutoSample = kFalse;
    t.SamplePeriod = kDefaultSamplePeriod;
    t.UseNumber = kDefaultUseNumber;
    t.SweepTime = kDefaultSweepTime;
    ReadBoolField(file, t.UserTbDisp, section, "Timebase_UserTbDisp", kFalse);
    ReadBoolField(file, t.UserTbTopMost, section, "Timebase_UserTbTopMost", kFalse);
    ReadBoolField(file, t.AutoRate, section, "Timebase_AutoRate", kFalse);
    ReadBoolField(file, t.AutoSample, section, "Timebase_AutoSample", kFalse);
    t.SamplePeriod = ReadIniReal(file, section, "Timebase_SamplePeriod", kDefaultSamplePeriod, kDefaultSamplePeriod);
    if (!(t.SamplePeriod >= 0)) {
        t.SamplePeriod = kDefaultSamplePeriod;
    }
    ReadBoolField(file, t.UseNumber, section, "Timebase_UseNumber", kDefaultUseNumber);
    ReadField(file, t.SamplesPerChn, section, "Timebase_SamplesPerChn", kDefaultSamplesPerChn, 0, kMaxSamplesPerChn);
    if (t.SamplesPerChn < kMinSamplesPerChn) {
        t.SamplesPerChn = kDefaultSamplesPerChn;
    }
    t.SweepTime = ReadIniReal(file, section, "Timebase_SweepTime", kDefaultSweepTime, kDefaultSweepTime);
    if (!(t.SweepTime >= 0)) {
        t.SweepTime = kDefaultSweepTime;
    }
}

bool WriteUserTimebaseSettings(SettingsFile& file, const TimebaseSettings& t, std::string_view section) {
    bool ok = true;
    ok &= WriteIniInt(file, section, "Timebase_UserTbDisp", t.UserTbDisp);
    ok &= WriteIniInt(file, section, "Timebase_UserTbTopMost", t.UserTbTopMost);
    ok &= WriteIniInt(file, section, "Timebase_AutoRate", t.AutoRate);
    ok &= WriteIniInt(file, section, "Timebase_AutoSample", t.AutoSample);
    ok &= WriteIniReal(file, section, "Timebase_SamplePeriod", t.SamplePeriod);
    ok &= WriteIniInt(file, section, "Timebase_UseNumber", t.UseNumber);
    ok &= WriteIniInt(file, section, "Timebase_SamplesPerChn", t.SamplesPerChn);
    ok &= WriteIniReal(file, section, "Timebase_SweepTime", t.SweepTime);
    return ok;
}

void ReadTriggerSettings(SettingsFile& file, TriggerSettings& t, std::string_view section) {
    const TriggerSettings f = FactorySettings().Trigger;
    ReadField(file, t.State, section, "Trigger_State", f.State);
    ReadField(file, t.Channel, section, "Trigger_Channel", f.Channel, kMinTriggerChannel, kMaxTriggerChannel);
    ReadField(file, t.Mode, section, "Trigger_Mode", f.Mode, kMinTriggerMode, kMaxTriggerMode);
    ReadField(file, t.Type, section, "Trigger_Type", f.Type, kMinTriggerType, kMaxTriggerType);
    ReadField(file, t.Method, section, "Trigger_Method", f.Method, kMinTriggerMethod, kMaxTriggerMethod);
    ReadRealField(file, t.Upper, section, "Trigger_Upper", f.Upper);
    ReadRealField(file, t.Lower, section, "Trigger_Lower", f.Lower);
    ReadRealField(file, t.Delay, section, "Trigger_Delay", f.Delay);
}

bool WriteTriggerSettings(SettingsFile& file, const TriggerSettings& t, std::string_view section) {
    bool ok = true;
    ok &= WriteIniInt(file, section, "Trigger_State", t.State);
    ok &= WriteIniInt(file, section, "Trigger_Channel", t.Channel);
    ok &= WriteIniInt(file, section, "Trigger_Mode", t.Mode);
    ok &= WriteIniInt(file, section, "Trigger_Type", t.Type);
    ok &= WriteIniReal(file, section, "Trigger_Upper", t.Upper);
    ok &= WriteIniReal(file, section, "Trigger_Lower", t.Lower);
    ok &= WriteIniInt(file, section, "Trigger_Method", t.Method);
    ok &= WriteIniReal(file, section, "Trigger_Delay", t.Delay);
    return ok;
}

void ReadDisplaySettings(SettingsFile& file, DisplaySettings& d, std::string_view section) {
    const DisplaySettings f = FactorySettings().Display;
    ReadScreenCount(file, d.nScreens, section, f.nScreens);
    ReadField(file, d.GridType, section, "CRT_GridType", f.GridType);
    ReadBoolField(file, d.Frame, section, "CRT_Frame", f.Frame);
    ReadBoolField(file, d.Axes, section, "CRT_Axes", f.Axes);
    ReadBoolField(file, d.Grid, section, "CRT_Grid", f.Grid);
    ReadBoolField(file, d.Lines, section, "CRT_Lines", f.Lines);
    for (int i = 0; i < 4; ++i) {
        ReadField(file, d.ChnOnDisp[static_cast<std::size_t>(i)], section, Key("CRT_Chn on Disp", i),
                  f.ChnOnDisp[static_cast<std::size_t>(i)]);
    }
}

bool WriteDisplaySettings(SettingsFile& file, const DisplaySettings& d, std::string_view section) {
    bool ok = true;
    ok &= WriteIniInt(file, section, "CRT_nScreens", d.nScreens);
    ok &= WriteIniInt(file, section, "CRT_GridType", d.GridType);
    ok &= WriteIniInt(file, section, "CRT_Frame", d.Frame);
    ok &= WriteIniInt(file, section, "CRT_Axes", d.Axes);
    ok &= WriteIniInt(file, section, "CRT_Grid", d.Grid);
    ok &= WriteIniInt(file, section, "CRT_Lines", d.Lines);
    for (int i = 0; i < 4; ++i) {
        ok &= WriteIniInt(file, section, Key("CRT_Chn on Disp", i), d.ChnOnDisp[static_cast<std::size_t>(i)]);
    }
    return ok;
}

void ReadMeasureParameters(SettingsFile& file, MeasurementSetup& m,
                           const std::array<std::int16_t, kCursorTraceCount>& cursorTraces, std::string_view section) {
    const MeasurementSetup f = FactoryMeasurements();
    MeasureParameters& p = m.Parameters;
    const MeasureParameters& fp = f.Parameters;
    ReadRealField(file, p.UpperThreshold, section, "Meas_UpperThreshold", 0);
    ReadRealField(file, p.MidThreshold, section, "Meas_MidThreshold", 0);
    ReadRealField(file, p.LowerThreshold, section, "Meas_LowerThreshold", 0);
    ReadField(file, p.WidthPlus, section, "Meas_WidthPlus", fp.WidthPlus, 0, kMaxLevelChoice);
    ReadField(file, p.WidthMinus, section, "Meas_WidthMinus", fp.WidthMinus, 0, kMaxLevelChoice);
    ReadField(file, p.DelayFromSlope, section, "Delay_From_Slope", fp.DelayFromSlope, 0, kMaxSlope);
    ReadField(file, p.DelayFromNumber, section, "Delay_From_Number", fp.DelayFromNumber, kMinEdgeNumber, INT16_MAX);
    ReadField(file, p.DelayFromThreshold, section, "Delay_From_Threshold", fp.DelayFromThreshold, 0, kMaxLevelChoice);
    ReadField(file, p.DelayFromChannel, section, "Delay_From_Channel", fp.DelayFromChannel, 0, kMaxSourceSlot);
    ReadField(file, p.DelayToSlope, section, "Delay_To_Slope", fp.DelayToSlope, 0, kMaxSlope);
    ReadField(file, p.DelayToNumber, section, "Delay_To_Numer", fp.DelayToNumber, kMinEdgeNumber, INT16_MAX);
    ReadField(file, p.DelayToThreshold, section, "Delay_To_Threshold", fp.DelayToThreshold, 0, kMaxLevelChoice);
    ReadField(file, p.DelayToChannel, section, "Delay_To_Channel", fp.DelayToChannel, 0, kMaxSourceSlot);
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ReadField(file, m.V1V2Quantity[k], section, Key("CursorV1Value", i), f.V1V2Quantity[k], 0, kMaxQuantity);
        ReadField(file, m.V1V2Channel[k], section, Key("CursorV1Chn", i), f.V1V2Channel[k], 0, kMaxSourceSlot);
    }
    // The cursor attachments decide the sources of the delay and of V1/V2.
    p.DelayFromChannel = static_cast<std::int16_t>(TraceSlot(cursorTraces[1]));
    p.DelayToChannel = static_cast<std::int16_t>(TraceSlot(cursorTraces[2]));
    m.V1V2Channel[0] = static_cast<std::int16_t>(TraceSlot(cursorTraces[3]));
    m.V1V2Channel[1] = static_cast<std::int16_t>(TraceSlot(cursorTraces[4]));
}

bool WriteMeasureParameters(SettingsFile& file, const MeasurementSetup& m, std::string_view section) {
    bool ok = true;
    const MeasureParameters& p = m.Parameters;
    ok &= WriteIniReal(file, section, "Meas_UpperThreshold", p.UpperThreshold);
    ok &= WriteIniReal(file, section, "Meas_MidThreshold", p.MidThreshold);
    ok &= WriteIniReal(file, section, "Meas_LowerThreshold", p.LowerThreshold);
    ok &= WriteIniInt(file, section, "Meas_WidthPlus", p.WidthPlus);
    ok &= WriteIniInt(file, section, "Meas_WidthMinus", p.WidthMinus);
    ok &= WriteIniInt(file, section, "Delay_From_Slope", p.DelayFromSlope);
    ok &= WriteIniInt(file, section, "Delay_From_Number", p.DelayFromNumber);
    ok &= WriteIniInt(file, section, "Delay_From_Threshold", p.DelayFromThreshold);
    ok &= WriteIniInt(file, section, "Delay_From_Channel", p.DelayFromChannel);
    ok &= WriteIniInt(file, section, "Delay_To_Slope", p.DelayToSlope);
    ok &= WriteIniInt(file, section, "Delay_To_Numer", p.DelayToNumber);
    ok &= WriteIniInt(file, section, "Delay_To_Threshold", p.DelayToThreshold);
    ok &= WriteIniInt(file, section, "Delay_To_Channel", p.DelayToChannel);
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ok &= WriteIniInt(file, section, Key("CursorV1Value", i), m.V1V2Quantity[k]);
        ok &= WriteIniInt(file, section, Key("CursorV1Chn", i), m.V1V2Channel[k]);
    }
    return ok;
}

void ReadMeasureItem(SettingsFile& file, MeasureItem& item, int index, std::string_view section) {
    const MeasureItem f = FactoryMeasurements().MeasureItems[static_cast<std::size_t>(index)];
    ReadField(file, item.Quantity, section, Key("Quantity_Measurement", index), f.Quantity, 0, kMaxQuantity);
    ReadField(file, item.EdgeNum, section, Key("EdgeNum_Measurement", index), f.EdgeNum, kMinEdgeNumber, INT16_MAX);
    ReadField(file, item.Source, section, Key("Channel_Measurement", index), f.Source, 0, kMaxSourceSlot);
}

bool WriteMeasureItem(SettingsFile& file, const MeasureItem& item, int index, std::string_view section) {
    bool ok = true;
    ok &= WriteIniInt(file, section, Key("Quantity_Measurement", index), item.Quantity);
    ok &= WriteIniInt(file, section, Key("EdgeNum_Measurement", index), item.EdgeNum);
    ok &= WriteIniInt(file, section, Key("Channel_Measurement", index), item.Source);
    return ok;
}

void ReadFormPosition(SettingsFile& file, FormPosition& position, int window, FormPosition mainWindow,
                      std::string_view section) {
    const int shift = window == kFormScopePanel ? 0 : 50;
    const auto def = [shift](int v) { return static_cast<std::int16_t>(std::clamp(v + shift, INT16_MIN, INT16_MAX)); };
    const std::string prefix = kFormPrefixes[static_cast<std::size_t>(window)];
    position.Left = ReadIniInt(file, section, prefix + "Left", def(mainWindow.Left));
    position.Top = ReadIniInt(file, section, prefix + "Top", def(mainWindow.Top));
}

bool WriteFormPosition(SettingsFile& file, const FormPosition& position, int window, std::string_view section) {
    bool ok = true;
    const std::string prefix = kFormPrefixes[static_cast<std::size_t>(window)];
    ok &= WriteIniInt(file, section, prefix + "Left", position.Left);
    ok &= WriteIniInt(file, section, prefix + "Top", position.Top);
    return ok;
}

void CoreSetupHost::ApplySettingsToHardware() { DsoApplySettings(m_instrument); }

void CoreSetupHost::UpdateSettings() { DsoUpdateSettings(m_instrument); }

bool LoadSetup(Instrument& instrument, SetupHost& host, int scope, int setup) {
    return LoadSetup(instrument, host, instrument.gSettings, scope, setup);
}

bool SaveSetup(Instrument& instrument, SetupHost& host, int scope, int setup, std::string_view name) {
    return SaveSetup(instrument, host, instrument.gSettings, scope, setup, name);
}

bool LoadSetup(Instrument& instrument, SetupHost& host, ScopeSettings& settings, int scope, int setup) {
    if (!ValidScope(scope) || !ValidSetup(setup)) {
        return false;
    }
    SettingsFile& file = instrument.IniFile;
    WindowHooks& window = instrument.Window();
    LoadGuards guards(instrument, host);
    // Every key of the load sees one state of the file, read once.
    std::optional<SettingsSnapshot> snapshot(std::in_place, file);
    const ScopeSettings factory = FactorySettings();

    window.Yield();
    const std::string section = SetupSectionName(scope, setup);

    for (int i = 0; i < kCursorTraceCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ReadField(file, settings.CursorTraces[k], section, Key("Current_Channel", i), factory.CursorTraces[k],
                  kMinDataTrace, kMaxDataTrace);
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        ReadChannelSettings(file, settings.Channel[n], n, section);
        window.Yield();
    }
    settings.UserGainTopMost = ReadIniBool(file, section, "UserGain_TopMost", kFalse);
    settings.UserGainDisp = ReadIniBool(file, section, "UserGain_Disp", kFalse);

    ReadTimebaseSettings(file, settings.Timebase, section);
    window.Yield();
    ReadUserTimebaseSettings(file, settings.Timebase, section);
    window.Yield();
    ReadTriggerSettings(file, settings.Trigger, section);
    window.Yield();
    ReadDisplaySettings(file, settings.Display, section);
    window.Yield();

    MeasurementSetup& m = host.Measurements();
    ReadMeasureParameters(file, m, settings.CursorTraces, section);
    for (int i = 0; i < 4; ++i) {
        MeasureItem& item = m.MeasureItems[static_cast<std::size_t>(i)];
        ReadMeasureItem(file, item, i, section);
        host.SetReadout(i, item.Source, item.Quantity, item.EdgeNum);
        window.Yield();
    }

    instrument.gLockBaseAddress =
        ReadIniInt(file, kSystemSetupSection, Key("Lock_Base_Address", instrument.gScopeNumber), 0);

    for (std::size_t i = 0; i < kOptionsLoadOrder.size(); ++i) {
        const OptionKey& o = kOptionsLoadOrder[i];
        const bool on = ReadIniOption(file, section, o.key, host.OptionChecked(o.option));
        // The toggle flips the check back to the value read and runs what goes with it.
        host.SetOptionChecked(o.option, !on);
        window.Yield();
        host.ToggleOption(o.option);
        window.Yield();
        if (i >= 4) {
            window.Yield();
            window.Yield();
        }
    }

    const FormPosition mainWindow = host.MainWindowPosition();
    for (const int w : kFormOrder) {
        ReadFormPosition(file, instrument.FormPositions[static_cast<std::size_t>(w)], w, mainWindow, section);
        window.Yield();
    }
    snapshot.reset();

    host.ApplySettingsToHardware();
    const bool statistics = host.OptionChecked(SetupOption::StatisticsOn);
    host.EnableResetStatistics(statistics);
    window.Yield();
    host.ShowStatisticsPanel(statistics);
    for (int i = 0; i < 4; ++i) {
        m.MeasureItems[static_cast<std::size_t>(i)].Count = 0;
    }
    window.Yield();
    ShowRunState(instrument);
    window.Yield();
    host.UpdateSettings();
    window.Yield();
    host.RefreshPanelControls();
    window.Yield();
    guards.ReleasePanelRefresh();
    host.RedrawChannels();
    window.Yield();
    guards.CloseBatch();
    return true;
}

bool SaveSetup(Instrument& instrument, SetupHost& host, const ScopeSettings& settings, int scope, int setup,
               std::string_view name) {
    if (!ValidScope(scope) || !ValidSetup(setup)) {
        return false;
    }
    SettingsFile& file = instrument.IniFile;
    // One replacement of the file for the whole setup. The snapshot, opened
    // after the batch, takes the batch's copy (the one read of the file) and
    // spares the keys that already hold their values.
    zp::ProfileBatch batch(file.Name());
    SettingsSnapshot snapshot(file);
    bool ok = true;
    const std::string section = SetupSectionName(scope, setup);
    ok &= WriteIniText(file, section, "Setup_Name", setup == 0 ? std::string_view("Default_Setup") : name);
    for (int i = 0; i < kCursorTraceCount; ++i) {
        ok &= WriteIniInt(file, section, Key("Current_Channel", i), settings.CursorTraces[static_cast<std::size_t>(i)]);
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        ok &= WriteChannelSettings(file, settings.Channel[n], n, section);
    }
    ok &= WriteIniInt(file, section, "UserGain_TopMost", settings.UserGainTopMost);
    ok &= WriteIniInt(file, section, "UserGain_Disp", settings.UserGainDisp);
    ok &= WriteTimebaseSettings(file, settings.Timebase, section);
    ok &= WriteUserTimebaseSettings(file, settings.Timebase, section);
    ok &= WriteTriggerSettings(file, settings.Trigger, section);
    ok &= WriteDisplaySettings(file, settings.Display, section);
    const MeasurementSetup& m = host.Measurements();
    ok &= WriteMeasureParameters(file, m, section);
    for (int i = 0; i < 4; ++i) {
        ok &= WriteMeasureItem(file, m.MeasureItems[static_cast<std::size_t>(i)], i, section);
    }
    ok &= WriteIniInt(file, kSystemSetupSection, Key("Lock_Base_Address", instrument.gScopeNumber),
                      instrument.gLockBaseAddress);
    for (const OptionKey& o : kOptionsSaveOrder) {
        ok &= WriteIniOption(file, section, o.key, host.OptionChecked(o.option));
    }
    for (const int w : kFormOrder) {
        ok &= WriteFormPosition(file, instrument.FormPositions[static_cast<std::size_t>(w)], w, section);
    }
    if (ok && batch.Close()) {
        return true;
    }
    // A save is whole or not at all: a refused value drops the others, and
    // the copy of the file that took them is dropped too.
    batch.Abandon();
    file.SetName(std::string(file.Name()));
    return false;
}

std::int16_t BoardTypeFromModel(int driverType, std::string_view model) {
    static constexpr std::array<const char*, 10> kIsaFamily{"ZS-1612", "ZS-1612PCI", "ZS-1616", "ZS-1616PCI",
                                                            "ZS-1208", "ZS-1208PCI", "ZS-101",  "ZS-102",
                                                            "ZS-104",  "ZS-108"};
    static constexpr std::array<const char*, 10> kHighVoltageFamily{
        "HV-812", "HV-816", "HV-1208", "HV-1216", "HV-1608", "HV-1616", "HV-412", "HV-416", "HV-212", "HV-216"};
    static constexpr std::array<const char*, 10> kPortableFamily{"ZP-1612", "ZP-1616", "ZP-1208", "ZP-1216", "ZP-812",
                                                                 "ZP-816",  "ZP-412",  "ZP-416",  "ZP-212",  "ZP-216"};
    static constexpr std::array<const char*, 3> kUsbFamily{"ZU-12", "ZU-16", "ZU-24"};

    const auto find = [model](const auto& table, int first) -> std::int16_t {
        for (std::size_t k = 0; k < table.size(); ++k) {
            if (model == table[k]) {
                return static_cast<std::int16_t>(first + static_cast<int>(k));
            }
        }
        return static_cast<std::int16_t>(first);
    };
    switch (driverType) {
    case 2:
    case 21:
        return find(kIsaFamily, 0);
    case 3:
        return find(kHighVoltageFamily, 10);
    case 22:
        return find(kPortableFamily, 0);
    case 24:
        return find(kUsbFamily, 0);
    default:
        return 0;
    }
}

} // namespace zembra::core
