// Setup load and save over the settings file, and the group readers and writers.
#include "zembra/core/setups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "zembra/core/settings_file.h"
#include "zembra/platform/profile.h"

namespace zembra::core {

namespace zp = zembra::platform;

namespace {

std::string Key(std::string_view stem, int index) { return std::string(stem) + std::to_string(index); }

bool ValidScope(int scope) { return scope >= kMinScopeNumber && scope <= kMaxScopeNumber; }
bool ValidSetup(int setup) { return setup >= kMinSetupNumber && setup <= kMaxSetupNumber; }

// An integer field: present value when the key is missing, factory value
// when the stored value is outside minValue..maxValue.
void ReadField(std::int16_t& field, std::string_view section, std::string_view key, std::int16_t factory,
               int minValue = INT16_MIN, int maxValue = INT16_MAX)
{
    const std::optional<int> v = ReadIniInteger(section, key);
    if (!v) {
        return;
    }
    field = (*v < minValue || *v > maxValue) ? factory : static_cast<std::int16_t>(*v);
}

void ReadBoolField(std::int16_t& field, std::string_view section, std::string_view key, std::int16_t factory)
{
    ReadField(field, section, key, factory, -1, 0);
}

// A real field whose key, when missing, keeps the present value; a value that
// is not a number reads as `bad`.
void ReadRealField(float& field, std::string_view section, std::string_view key, float bad)
{
    field = ReadIniReal(section, key, field, bad);
}

void ReadScreenCount(std::int16_t& field, std::string_view section, std::int16_t factory)
{
    const std::optional<int> v = ReadIniInteger(section, "CRT_nScreens");
    if (!v) {
        return;
    }
    field = IsValidScreenCount(*v) ? static_cast<std::int16_t>(*v) : factory;
}

constexpr std::array<const char*, kFormWindowCount> kFormPrefixes{
    "Scope_Form_", "Config_Form_", "MeasPara_Form_", "MeasOpt_Form_",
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
    explicit LoadGuards(SetupHost& host) : m_host(host)
    {
        PanelRefreshing = true;
        if (!RedrawSuspended) {
            try {
                m_host.OpenRedrawBatch();
            } catch (...) {
                PanelRefreshing = false;
                throw;
            }
            RedrawSuspended = true;
            m_ownsBatch = true;
        }
    }
    ~LoadGuards()
    {
        PanelRefreshing = false;
        if (m_ownsBatch) {
            RedrawSuspended = false;
            try {
                m_host.CloseRedrawBatch();
            } catch (...) {
                // Unwinding already; the flag is cleared so the next batch can open.
            }
        }
    }
    LoadGuards(const LoadGuards&) = delete;
    LoadGuards& operator=(const LoadGuards&) = delete;

    void ReleasePanelRefresh() { PanelRefreshing = false; }
    void CloseBatch()
    {
        if (m_ownsBatch) {
            m_ownsBatch = false;
            RedrawSuspended = false;
            m_host.CloseRedrawBatch();
        }
    }

private:
    SetupHost& m_host;
    bool m_ownsBatch = false;
};

} // namespace

MeasurementSetup FactoryMeasurements()
{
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
    m.V1V2Quantity = {0, 1};  // Vtop, Vbase
    m.V1V2Channel = {0, 0};
    constexpr std::array<std::int16_t, 4> kReadouts{8, 5, 0, 1};  // Freq, Vrms, Vtop, Vbase
    for (std::size_t i = 0; i < m.MeasureItems.size(); ++i) {
        MeasureItem& item = m.MeasureItems[i];
        item.Quantity = i < kReadouts.size() ? kReadouts[i] : 0;
        item.EdgeNum = 1;
        item.Source = 0;
        item.Level = 1;
    }
    return m;
}

void ReadChannelSettings(ChannelSettings& c, int n, std::string_view section)
{
    const ChannelSettings f = FactorySettings().Channel[n];
    ReadBoolField(c.UserGainOn, section, Key("UserGain_On", n), f.UserGainOn);
    ReadField(c.GainCode, section, Key("GainCode", n), f.GainCode, kMinGainCode, kMaxGainCode);
    ReadField(c.VdivIndex, section, Key("Vdiv_Channel", n), f.VdivIndex, kMinVdivIndex, kMaxVdivIndex);
    ReadField(c.Coupling, section, Key("Coupling_Channel", n), f.Coupling, kMinCoupling, kMaxCoupling);
    ReadBoolField(c.OffsetOn, section, Key("OffsetOn_Channel", n), f.OffsetOn);
    ReadField(c.PhysicalChannel, section, Key("Physical_Channel", n), f.PhysicalChannel,
              kMinPhysicalChannel, kMaxPhysicalChannel);
    ReadField(c.OffsetValue, section, Key("OffsetValue_Channel", n), f.OffsetValue, kMinOffsetValue,
              kMaxOffsetValue);
    c.Colour = ReadIniColour(section, Key("Color_Channel", n));
    ReadBoolField(c.Enabled, section, Key("Enabled_Channel", n), f.Enabled);
}

void WriteChannelSettings(const ChannelSettings& c, int n, std::string_view section)
{
    WriteIniInt(section, Key("UserGain_On", n), c.UserGainOn);
    WriteIniInt(section, Key("GainCode", n), c.GainCode);
    WriteIniInt(section, Key("Vdiv_Channel", n), c.VdivIndex);
    WriteIniInt(section, Key("Coupling_Channel", n), c.Coupling);
    WriteIniInt(section, Key("OffsetOn_Channel", n), c.OffsetOn);
    WriteIniInt(section, Key("Physical_Channel", n), c.PhysicalChannel);
    WriteIniInt(section, Key("OffsetValue_Channel", n), c.OffsetValue);
    WriteIniColour(section, Key("Color_Channel", n), c.Colour);
    WriteIniInt(section, Key("Enabled_Channel", n), c.Enabled);
}

void ReadTimebaseSettings(TimebaseSettings& t, std::string_view section)
{
    const TimebaseSettings f = FactorySettings().Timebase;
    ReadField(t.TimeDivIndex, section, "Timebase_TimeDiv", f.TimeDivIndex, kMinTimeDivIndex, kMaxTimeDivIndex);
    ReadField(t.Offset, section, "Timebase_Offset", f.Offset, kMinTimebaseOffset, kMaxTimebaseOffset);
    ReadBoolField(t.DualTimebase, section, "Timebase_Dual_Timebase ", f.DualTimebase);
    ReadField(t.DualTimeDivIndex, section, "Timebase_Base", f.DualTimeDivIndex, kMinDualTimeDivIndex,
              kMaxDualTimeDivIndex);
    ReadField(t.DualPosition, section, "Timebase_Dual_Position", f.DualPosition, kMinDualPosition,
              kMaxDualPosition);
    ReadBoolField(t.XYMode, section, "Timebase_XYMode", f.XYMode);
    // The user time base is saved but never restored: a load always leaves it off.
    t.UserTb = kFalse;
}

void WriteTimebaseSettings(const TimebaseSettings& t, std::string_view section)
{
    WriteIniInt(section, "Timebase_TimeDiv", t.TimeDivIndex);
    WriteIniInt(section, "Timebase_Offset", t.Offset);
    WriteIniInt(section, "Timebase_Dual_Timebase ", t.DualTimebase);
    WriteIniInt(section, "Timebase_Base", t.DualTimeDivIndex);
    WriteIniInt(section, "Timebase_Dual_Position", t.DualPosition);
    WriteIniInt(section, "Timebase_XYMode", t.XYMode);
    WriteIniInt(section, "Timebase_UserTb", t.UserTb);
}

void ReadUserTimebaseSettings(TimebaseSettings& t, std::string_view section)
{
    t.UserTbDisp = kFalse;
    t.UserTbTopMost = kFalse;
    t.AutoRate = kFalse;
    t.AutoSample = kFalse;
    t.SamplePeriod = kDefaultSamplePeriod;
    t.UseNumber = kDefaultUseNumber;
    t.SweepTime = kDefaultSweepTime;
    ReadBoolField(t.UserTbDisp, section, "Timebase_UserTbDisp", kFalse);
    ReadBoolField(t.UserTbTopMost, section, "Timebase_UserTbTopMost", kFalse);
    ReadBoolField(t.AutoRate, section, "Timebase_AutoRate", kFalse);
    ReadBoolField(t.AutoSample, section, "Timebase_AutoSample", kFalse);
    t.SamplePeriod = ReadIniReal(section, "Timebase_SamplePeriod", kDefaultSamplePeriod, kDefaultSamplePeriod);
    if (!(t.SamplePeriod >= 0)) {
        t.SamplePeriod = kDefaultSamplePeriod;
    }
    ReadBoolField(t.UseNumber, section, "Timebase_UseNumber", kDefaultUseNumber);
    ReadField(t.SamplesPerChn, section, "Timebase_SamplesPerChn", kDefaultSamplesPerChn, 0, kMaxSamplesPerChn);
    if (t.SamplesPerChn < kMinSamplesPerChn) {
        t.SamplesPerChn = kDefaultSamplesPerChn;
    }
    t.SweepTime = ReadIniReal(section, "Timebase_SweepTime", kDefaultSweepTime, kDefaultSweepTime);
    if (!(t.SweepTime >= 0)) {
        t.SweepTime = kDefaultSweepTime;
    }
}

void WriteUserTimebaseSettings(const TimebaseSettings& t, std::string_view section)
{
    WriteIniInt(section, "Timebase_UserTbDisp", t.UserTbDisp);
    WriteIniInt(section, "Timebase_UserTbTopMost", t.UserTbTopMost);
    WriteIniInt(section, "Timebase_AutoRate", t.AutoRate);
    WriteIniInt(section, "Timebase_AutoSample", t.AutoSample);
    WriteIniReal(section, "Timebase_SamplePeriod", t.SamplePeriod);
    WriteIniInt(section, "Timebase_UseNumber", t.UseNumber);
    WriteIniInt(section, "Timebase_SamplesPerChn", t.SamplesPerChn);
    WriteIniReal(section, "Timebase_SweepTime", t.SweepTime);
}

void ReadTriggerSettings(TriggerSettings& t, std::string_view section)
{
    const TriggerSettings f = FactorySettings().Trigger;
    ReadField(t.State, section, "Trigger_State", f.State);
    ReadField(t.Channel, section, "Trigger_Channel", f.Channel, kMinTriggerChannel, kMaxTriggerChannel);
    ReadField(t.Mode, section, "Trigger_Mode", f.Mode, kMinTriggerMode, kMaxTriggerMode);
    ReadField(t.Type, section, "Trigger_Type", f.Type, kMinTriggerType, kMaxTriggerType);
    ReadField(t.Method, section, "Trigger_Method", f.Method, kMinTriggerMethod, kMaxTriggerMethod);
    ReadRealField(t.Upper, section, "Trigger_Upper", f.Upper);
    ReadRealField(t.Lower, section, "Trigger_Lower", f.Lower);
    ReadRealField(t.Delay, section, "Trigger_Delay", f.Delay);
}

void WriteTriggerSettings(const TriggerSettings& t, std::string_view section)
{
    WriteIniInt(section, "Trigger_State", t.State);
    WriteIniInt(section, "Trigger_Channel", t.Channel);
    WriteIniInt(section, "Trigger_Mode", t.Mode);
    WriteIniInt(section, "Trigger_Type", t.Type);
    WriteIniReal(section, "Trigger_Upper", t.Upper);
    WriteIniReal(section, "Trigger_Lower", t.Lower);
    WriteIniInt(section, "Trigger_Method", t.Method);
    WriteIniReal(section, "Trigger_Delay", t.Delay);
}

void ReadDisplaySettings(DisplaySettings& d, std::string_view section)
{
    const DisplaySettings f = FactorySettings().Display;
    ReadScreenCount(d.nScreens, section, f.nScreens);
    ReadField(d.GridType, section, "CRT_GridType", f.GridType);
    ReadBoolField(d.Frame, section, "CRT_Frame", f.Frame);
    ReadBoolField(d.Axes, section, "CRT_Axes", f.Axes);
    ReadBoolField(d.Grid, section, "CRT_Grid", f.Grid);
    ReadBoolField(d.Lines, section, "CRT_Lines", f.Lines);
    for (int i = 0; i < 4; ++i) {
        ReadField(d.ChnOnDisp[static_cast<std::size_t>(i)], section, Key("CRT_Chn on Disp", i),
                  f.ChnOnDisp[static_cast<std::size_t>(i)]);
    }
}

void WriteDisplaySettings(const DisplaySettings& d, std::string_view section)
{
    WriteIniInt(section, "CRT_nScreens", d.nScreens);
    WriteIniInt(section, "CRT_GridType", d.GridType);
    WriteIniInt(section, "CRT_Frame", d.Frame);
    WriteIniInt(section, "CRT_Axes", d.Axes);
    WriteIniInt(section, "CRT_Grid", d.Grid);
    WriteIniInt(section, "CRT_Lines", d.Lines);
    for (int i = 0; i < 4; ++i) {
        WriteIniInt(section, Key("CRT_Chn on Disp", i), d.ChnOnDisp[static_cast<std::size_t>(i)]);
    }
}

void ReadMeasureParameters(MeasurementSetup& m, const std::array<std::int16_t, kCursorTraceCount>& cursorTraces,
                           std::string_view section)
{
    const MeasurementSetup f = FactoryMeasurements();
    MeasureParameters& p = m.Parameters;
    const MeasureParameters& fp = f.Parameters;
    ReadRealField(p.UpperThreshold, section, "Meas_UpperThreshold", 0);
    ReadRealField(p.MidThreshold, section, "Meas_MidThreshold", 0);
    ReadRealField(p.LowerThreshold, section, "Meas_LowerThreshold", 0);
    ReadField(p.WidthPlus, section, "Meas_WidthPlus", fp.WidthPlus, 0, kMaxLevelChoice);
    ReadField(p.WidthMinus, section, "Meas_WidthMinus", fp.WidthMinus, 0, kMaxLevelChoice);
    ReadField(p.DelayFromSlope, section, "Delay_From_Slope", fp.DelayFromSlope, 0, kMaxSlope);
    ReadField(p.DelayFromNumber, section, "Delay_From_Number", fp.DelayFromNumber, kMinEdgeNumber, INT16_MAX);
    ReadField(p.DelayFromThreshold, section, "Delay_From_Threshold", fp.DelayFromThreshold, 0, kMaxLevelChoice);
    ReadField(p.DelayFromChannel, section, "Delay_From_Channel", fp.DelayFromChannel, 0, kMaxSourceSlot);
    ReadField(p.DelayToSlope, section, "Delay_To_Slope", fp.DelayToSlope, 0, kMaxSlope);
    ReadField(p.DelayToNumber, section, "Delay_To_Numer", fp.DelayToNumber, kMinEdgeNumber, INT16_MAX);
    ReadField(p.DelayToThreshold, section, "Delay_To_Threshold", fp.DelayToThreshold, 0, kMaxLevelChoice);
    ReadField(p.DelayToChannel, section, "Delay_To_Channel", fp.DelayToChannel, 0, kMaxSourceSlot);
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ReadField(m.V1V2Quantity[k], section, Key("CursorV1Value", i), f.V1V2Quantity[k], 0, kMaxQuantity);
        ReadField(m.V1V2Channel[k], section, Key("CursorV1Chn", i), f.V1V2Channel[k], 0, kMaxSourceSlot);
    }
    // The cursor attachments decide the sources of the delay and of V1/V2.
    p.DelayFromChannel = static_cast<std::int16_t>(TraceSlot(cursorTraces[1]));
    p.DelayToChannel = static_cast<std::int16_t>(TraceSlot(cursorTraces[2]));
    m.V1V2Channel[0] = static_cast<std::int16_t>(TraceSlot(cursorTraces[3]));
    m.V1V2Channel[1] = static_cast<std::int16_t>(TraceSlot(cursorTraces[4]));
}

void WriteMeasureParameters(const MeasurementSetup& m, std::string_view section)
{
    const MeasureParameters& p = m.Parameters;
    WriteIniReal(section, "Meas_UpperThreshold", p.UpperThreshold);
    WriteIniReal(section, "Meas_MidThreshold", p.MidThreshold);
    WriteIniReal(section, "Meas_LowerThreshold", p.LowerThreshold);
    WriteIniInt(section, "Meas_WidthPlus", p.WidthPlus);
    WriteIniInt(section, "Meas_WidthMinus", p.WidthMinus);
    WriteIniInt(section, "Delay_From_Slope", p.DelayFromSlope);
    WriteIniInt(section, "Delay_From_Number", p.DelayFromNumber);
    WriteIniInt(section, "Delay_From_Threshold", p.DelayFromThreshold);
    WriteIniInt(section, "Delay_From_Channel", p.DelayFromChannel);
    WriteIniInt(section, "Delay_To_Slope", p.DelayToSlope);
    WriteIniInt(section, "Delay_To_Numer", p.DelayToNumber);
    WriteIniInt(section, "Delay_To_Threshold", p.DelayToThreshold);
    WriteIniInt(section, "Delay_To_Channel", p.DelayToChannel);
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        WriteIniInt(section, Key("CursorV1Value", i), m.V1V2Quantity[k]);
        WriteIniInt(section, Key("CursorV1Chn", i), m.V1V2Channel[k]);
    }
}

void ReadMeasureItem(MeasureItem& item, int index, std::string_view section)
{
    const MeasureItem f = FactoryMeasurements().MeasureItems[static_cast<std::size_t>(index)];
    ReadField(item.Quantity, section, Key("Quantity_Measurement", index), f.Quantity, 0, kMaxQuantity);
    ReadField(item.EdgeNum, section, Key("EdgeNum_Measurement", index), f.EdgeNum, kMinEdgeNumber, INT16_MAX);
    ReadField(item.Source, section, Key("Channel_Measurement", index), f.Source, 0, kMaxSourceSlot);
}

void WriteMeasureItem(const MeasureItem& item, int index, std::string_view section)
{
    WriteIniInt(section, Key("Quantity_Measurement", index), item.Quantity);
    WriteIniInt(section, Key("EdgeNum_Measurement", index), item.EdgeNum);
    WriteIniInt(section, Key("Channel_Measurement", index), item.Source);
}

void ReadFormPosition(FormPosition& position, int window, FormPosition mainWindow, std::string_view section)
{
    const int shift = window == kFormScopePanel ? 0 : 50;
    const auto def = [shift](int v) {
        return static_cast<std::int16_t>(std::clamp(v + shift, INT16_MIN, INT16_MAX));
    };
    const std::string prefix = kFormPrefixes[static_cast<std::size_t>(window)];
    position.Left = ReadIniInt(section, prefix + "Left", def(mainWindow.Left));
    position.Top = ReadIniInt(section, prefix + "Top", def(mainWindow.Top));
}

void WriteFormPosition(const FormPosition& position, int window, std::string_view section)
{
    const std::string prefix = kFormPrefixes[static_cast<std::size_t>(window)];
    WriteIniInt(section, prefix + "Left", position.Left);
    WriteIniInt(section, prefix + "Top", position.Top);
}

bool LoadSetup(SetupHost& host, ScopeSettings& settings, int scope, int setup)
{
    if (!ValidScope(scope) || !ValidSetup(setup)) {
        return false;
    }
    LoadGuards guards(host);
    // Every key of the load sees one state of the file, read once.
    std::optional<SettingsSnapshot> snapshot(std::in_place);
    const ScopeSettings factory = FactorySettings();

    host.Yield();
    const std::string section = SetupSectionName(scope, setup);

    for (int i = 0; i < kCursorTraceCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        ReadField(settings.CursorTraces[k], section, Key("Current_Channel", i), factory.CursorTraces[k],
                  kMinDataTrace, kMaxDataTrace);
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        ReadChannelSettings(settings.Channel[n], n, section);
        host.Yield();
    }
    settings.UserGainTopMost = ReadIniBool(section, "UserGain_TopMost", kFalse);
    settings.UserGainDisp = ReadIniBool(section, "UserGain_Disp", kFalse);

    ReadTimebaseSettings(settings.Timebase, section);
    host.Yield();
    ReadUserTimebaseSettings(settings.Timebase, section);
    host.Yield();
    ReadTriggerSettings(settings.Trigger, section);
    host.Yield();
    ReadDisplaySettings(settings.Display, section);
    host.Yield();

    MeasurementSetup& m = host.Measurements();
    ReadMeasureParameters(m, settings.CursorTraces, section);
    for (int i = 0; i < 4; ++i) {
        MeasureItem& item = m.MeasureItems[static_cast<std::size_t>(i)];
        ReadMeasureItem(item, i, section);
        host.SetReadout(i, item.Source, item.Quantity, item.EdgeNum);
        host.Yield();
    }

    gLockBaseAddress = ReadIniInt(kSystemSetupSection, Key("Lock_Base_Address", gScopeNumber), 0);

    for (std::size_t i = 0; i < kOptionsLoadOrder.size(); ++i) {
        const OptionKey& o = kOptionsLoadOrder[i];
        const bool on = ReadIniOption(section, o.key, host.OptionChecked(o.option));
        // The toggle flips the check back to the value read and runs what goes with it.
        host.SetOptionChecked(o.option, !on);
        host.Yield();
        host.ToggleOption(o.option);
        host.Yield();
        if (i >= 4) {
            host.Yield();
            host.Yield();
        }
    }

    const FormPosition mainWindow = host.MainWindowPosition();
    for (const int w : kFormOrder) {
        ReadFormPosition(FormPositions[static_cast<std::size_t>(w)], w, mainWindow, section);
        host.Yield();
    }
    snapshot.reset();

    host.ApplySettingsToHardware();
    const bool statistics = host.OptionChecked(SetupOption::StatisticsOn);
    host.EnableResetStatistics(statistics);
    host.Yield();
    host.ShowStatisticsPanel(statistics);
    for (int i = 0; i < 4; ++i) {
        m.MeasureItems[static_cast<std::size_t>(i)].Count = 0;
    }
    host.Yield();
    host.ShowRunState();
    host.Yield();
    host.UpdateSettings();
    host.Yield();
    host.RefreshPanelControls();
    host.Yield();
    guards.ReleasePanelRefresh();
    host.RedrawChannels();
    host.Yield();
    guards.CloseBatch();
    return true;
}

bool SaveSetup(SetupHost& host, const ScopeSettings& settings, int scope, int setup, std::string_view name)
{
    if (!ValidScope(scope) || !ValidSetup(setup)) {
        return false;
    }
    // One replacement of the file for the whole setup; the snapshot (opened
    // first, closed last) spares the keys that already hold their values.
    SettingsSnapshot snapshot;
    zp::ProfileBatch batch(gIniFileName);
    bool ok = true;
    const std::string section = SetupSectionName(scope, setup);
    ok &= WriteIniText(section, "Setup_Name", setup == 0 ? std::string_view("Default_Setup") : name);
    for (int i = 0; i < kCursorTraceCount; ++i) {
        ok &= WriteIniInt(section, Key("Current_Channel", i), settings.CursorTraces[static_cast<std::size_t>(i)]);
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        WriteChannelSettings(settings.Channel[n], n, section);
    }
    WriteIniInt(section, "UserGain_TopMost", settings.UserGainTopMost);
    WriteIniInt(section, "UserGain_Disp", settings.UserGainDisp);
    WriteTimebaseSettings(settings.Timebase, section);
    WriteUserTimebaseSettings(settings.Timebase, section);
    WriteTriggerSettings(settings.Trigger, section);
    WriteDisplaySettings(settings.Display, section);
    const MeasurementSetup& m = host.Measurements();
    WriteMeasureParameters(m, section);
    for (int i = 0; i < 4; ++i) {
        WriteMeasureItem(m.MeasureItems[static_cast<std::size_t>(i)], i, section);
    }
    WriteIniInt(kSystemSetupSection, Key("Lock_Base_Address", gScopeNumber), gLockBaseAddress);
    for (const OptionKey& o : kOptionsSaveOrder) {
        WriteIniOption(section, o.key, host.OptionChecked(o.option));
    }
    for (const int w : kFormOrder) {
        WriteFormPosition(FormPositions[static_cast<std::size_t>(w)], w, section);
    }
    return batch.Close() && ok;
}

std::int16_t BoardTypeFromModel(int driverType, std::string_view model)
{
    static constexpr std::array<const char*, 10> kIsaFamily{
        "ZS-1612", "ZS-1612PCI", "ZS-1616", "ZS-1616PCI", "ZS-1208",
        "ZS-1208PCI", "ZS-101", "ZS-102", "ZS-104", "ZS-108"};
    static constexpr std::array<const char*, 10> kHighVoltageFamily{
        "HV-812", "HV-816", "HV-1208", "HV-1216", "HV-1608",
        "HV-1616", "HV-412", "HV-416", "HV-212", "HV-216"};
    static constexpr std::array<const char*, 10> kPortableFamily{
        "ZP-1612", "ZP-1616", "ZP-1208", "ZP-1216", "ZP-812",
        "ZP-816", "ZP-412", "ZP-416", "ZP-212", "ZP-216"};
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
