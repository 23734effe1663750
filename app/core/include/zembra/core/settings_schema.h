// The settings schema: every key of a setup section once, with the field it
// holds, its encoding, its valid range, its factory value and what a load
// gives the field when the key is missing or its value damaged. The setup
// readers and writers, the factory values of the settings model and of the
// measurement display, the field-only factory reset and the settings fuzz
// harness are all made from these tables; the keys that hold no field of a
// setup record (the setup's name, the lock key of System_Setup, the six menu
// options and the window positions) are listed beside them at the end.
// Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"
#include "zembra/platform/profile.h"

namespace zembra::core {

// How a key's value is written and read.
enum class SettingKind : std::uint8_t {
    Integer,     // decimal integer; a value outside min..max reads as the bad value
    Boolean,     // an integer, -1 or 0
    ScreenCount, // an integer that IsValidScreenCount takes (1, 2 or 4)
    Length,      // an integer; also a value kept for a missing key is replaced when below min
    Real,        // single-precision number text; no number, or outside min..max, reads as the bad value
    Colour,      // a colour name (ColourName); a missing key and an unknown name read as cyan
    SavedOnly,   // an integer that is written but never read: a load gives it the missing value
};

// The facts of one key, whatever record holds its field.
struct SettingInfo {
    const char* key;                            // the key; for a repeated block its stem, the number following
    SettingKind kind;                           // encoding
    double min;                                 // valid range, inclusive (integers: 16-bit values)
    double max;                                 //
    double factory;                             // factory value (FactorySettings, FactoryMeasurements)
    std::span<const double> factoryByOrdinal{}; // when given: factory value of the n-th record (past its end: factory)
    std::optional<double> missing{};            // value of a missing key; none: the field keeps its value
    std::optional<double> bad{};                // value of a damaged one; none: the factory value
    bool panelReset = false;                    // set by the field-only factory reset (SetFactoryDefaults)

    constexpr double Factory(int ordinal) const {
        const auto k = static_cast<std::size_t>(ordinal);
        return ordinal >= 0 && k < factoryByOrdinal.size() ? factoryByOrdinal[k] : factory;
    }
    constexpr double Bad(int ordinal) const { return bad ? *bad : Factory(ordinal); }

    constexpr SettingInfo ByOrdinal(std::span<const double> values) const {
        SettingInfo s = *this;
        s.factoryByOrdinal = values;
        return s;
    }
    constexpr SettingInfo WhenMissing(double value) const {
        SettingInfo s = *this;
        s.missing = value;
        return s;
    }
    constexpr SettingInfo WhenBad(double value) const {
        SettingInfo s = *this;
        s.bad = value;
        return s;
    }
    constexpr SettingInfo Reset() const {
        SettingInfo s = *this;
        s.panelReset = true;
        return s;
    }
};

// One field of a record: exactly one pointer is set, by the type of the field
// (integer and Boolean kinds: `integer`, Real: `real`, Colour: `colour`).
struct FieldRef {
    std::int16_t* integer = nullptr;
    float* real = nullptr;
    std::uint32_t* colour = nullptr;

    double Get() const;
    void Set(double value) const;
};

// A row of a table over records of type Record: the key's facts and the field
// of a record it holds; `ordinal` is the record's or the element's position in
// its block (0 for a block of one).
template <class Record>
struct SettingRow {
    SettingInfo info;
    FieldRef (*field)(Record& record, int ordinal);
};

namespace schema_detail {
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
};
inline FieldRef Ref(std::int16_t& v) { return {&v, nullptr, nullptr}; }
inline FieldRef Ref(float& v) { return {nullptr, &v, nullptr}; }
inline FieldRef Ref(std::uint32_t& v) { return {nullptr, nullptr, &v}; }

inline constexpr double kInt16Min = std::numeric_limits<std::int16_t>::min();
inline constexpr double kInt16Max = std::numeric_limits<std::int16_t>::max();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace schema_detail

// The field `Member` of a record, and element `ordinal` of the array `Member`.
template <auto Member>
FieldRef FieldOf(typename schema_detail::MemberOf<decltype(Member)>::Record& record, int /*ordinal*/) {
    return schema_detail::Ref(record.*Member);
}
template <auto Member>
FieldRef ElementOf(typename schema_detail::MemberOf<decltype(Member)>::Record& record, int ordinal) {
    return schema_detail::Ref((record.*Member)[static_cast<std::size_t>(ordinal)]);
}

constexpr SettingInfo IntegerKey(const char* key, double min, double max, double factory) {
    return {key, SettingKind::Integer, min, max, factory};
}
// An integer of any 16-bit value.
constexpr SettingInfo IntegerKey(const char* key, double factory) {
    return IntegerKey(key, schema_detail::kInt16Min, schema_detail::kInt16Max, factory);
}
constexpr SettingInfo BooleanKey(const char* key, double factory) {
    return {key, SettingKind::Boolean, kTrue, kFalse, factory};
}
constexpr SettingInfo RealKey(const char* key, double factory, double min = -schema_detail::kInfinity) {
    return {key, SettingKind::Real, min, schema_detail::kInfinity, factory};
}

// --- The setup section's keys, in the order a save writes them. ---

// Current_Channel0..4: the cursor attachments.
inline constexpr std::array<SettingRow<ScopeSettings>, 1> kCursorTraceRows{{
    {IntegerKey("Current_Channel", kMinDataTrace, kMaxDataTrace, 1).Reset(), ElementOf<&ScopeSettings::CursorTraces>},
}};

// Channel n (1..4): each key followed by n.
inline constexpr std::array<double, kChannelCount> kPhysicalChannelFactory{0, 1, 2, 3}; // channel n: n - 1
inline constexpr std::array<SettingRow<ChannelSettings>, 9> kChannelRows{{
    {BooleanKey("UserGain_On", kFalse), FieldOf<&ChannelSettings::UserGainOn>},
    {IntegerKey("GainCode", kMinGainCode, kMaxGainCode, 0), FieldOf<&ChannelSettings::GainCode>},
    {IntegerKey("Vdiv_Channel", kMinVdivIndex, kMaxVdivIndex, 7).Reset(), FieldOf<&ChannelSettings::VdivIndex>},
    {IntegerKey("Coupling_Channel", kMinCoupling, kMaxCoupling, 2).Reset(), FieldOf<&ChannelSettings::Coupling>},
    {BooleanKey("OffsetOn_Channel", kFalse).Reset(), FieldOf<&ChannelSettings::OffsetOn>},
    {IntegerKey("Physical_Channel", kMinPhysicalChannel, kMaxPhysicalChannel, 0)
         .ByOrdinal(kPhysicalChannelFactory)
         .Reset(),
     FieldOf<&ChannelSettings::PhysicalChannel>},
    {IntegerKey("OffsetValue_Channel", kMinOffsetValue, kMaxOffsetValue, 0).Reset(),
     FieldOf<&ChannelSettings::OffsetValue>},
    {SettingInfo{"Color_Channel", SettingKind::Colour, 0, 0xFFFFFF, kColourCyan}.WhenMissing(kColourCyan).Reset(),
     FieldOf<&ChannelSettings::Colour>},
    {BooleanKey("Enabled_Channel", kTrue).Reset(), FieldOf<&ChannelSettings::Enabled>},
}};

// The input-range dialog's two flags.
inline constexpr std::array<SettingRow<ScopeSettings>, 2> kPanelFlagRows{{
    {BooleanKey("UserGain_TopMost", kFalse).WhenMissing(kFalse), FieldOf<&ScopeSettings::UserGainTopMost>},
    {BooleanKey("UserGain_Disp", kFalse).WhenMissing(kFalse), FieldOf<&ScopeSettings::UserGainDisp>},
}};

// The time base. "Timebase_Dual_Timebase " has its trailing blank.
inline constexpr std::array<SettingRow<TimebaseSettings>, 7> kTimebaseRows{{
    {IntegerKey("Timebase_TimeDiv", kMinTimeDivIndex, kMaxTimeDivIndex, 9).Reset(),
     FieldOf<&TimebaseSettings::TimeDivIndex>},
    {IntegerKey("Timebase_Offset", kMinTimebaseOffset, kMaxTimebaseOffset, 0), FieldOf<&TimebaseSettings::Offset>},
    {BooleanKey("Timebase_Dual_Timebase ", kFalse).Reset(), FieldOf<&TimebaseSettings::DualTimebase>},
    {IntegerKey("Timebase_Base", kMinDualTimeDivIndex, kMaxDualTimeDivIndex, 1).Reset(),
     FieldOf<&TimebaseSettings::DualTimeDivIndex>},
    {IntegerKey("Timebase_Dual_Position", kMinDualPosition, kMaxDualPosition, 50).Reset(),
     FieldOf<&TimebaseSettings::DualPosition>},
    {BooleanKey("Timebase_XYMode", kFalse).Reset(), FieldOf<&TimebaseSettings::XYMode>},
    // Saved, but a load always leaves the user time base off.
    {SettingInfo{"Timebase_UserTb", SettingKind::SavedOnly, kTrue, kFalse, kFalse}.WhenMissing(kFalse),
     FieldOf<&TimebaseSettings::UserTb>},
}};

// The user time base: a missing key gives its own value, not the present one.
inline constexpr std::array<SettingRow<TimebaseSettings>, 8> kUserTimebaseRows{{
    {BooleanKey("Timebase_UserTbDisp", kFalse).WhenMissing(kFalse), FieldOf<&TimebaseSettings::UserTbDisp>},
    {BooleanKey("Timebase_UserTbTopMost", kFalse).WhenMissing(kFalse), FieldOf<&TimebaseSettings::UserTbTopMost>},
    {BooleanKey("Timebase_AutoRate", kFalse).WhenMissing(kFalse), FieldOf<&TimebaseSettings::AutoRate>},
    {BooleanKey("Timebase_AutoSample", kFalse).WhenMissing(kFalse), FieldOf<&TimebaseSettings::AutoSample>},
    {RealKey("Timebase_SamplePeriod", 0, 0).WhenMissing(kDefaultSamplePeriod).WhenBad(kDefaultSamplePeriod),
     FieldOf<&TimebaseSettings::SamplePeriod>},
    {BooleanKey("Timebase_UseNumber", kFalse).WhenMissing(kDefaultUseNumber).WhenBad(kDefaultUseNumber),
     FieldOf<&TimebaseSettings::UseNumber>},
    // A record length of 0 reads as 100, also when it is the value kept.
    {SettingInfo{"Timebase_SamplesPerChn", SettingKind::Length, kMinSamplesPerChn, kMaxSamplesPerChn, 0}.WhenBad(
         kDefaultSamplesPerChn),
     FieldOf<&TimebaseSettings::SamplesPerChn>},
    {RealKey("Timebase_SweepTime", 0, 0).WhenMissing(kDefaultSweepTime).WhenBad(kDefaultSweepTime),
     FieldOf<&TimebaseSettings::SweepTime>},
}};

// The trigger (the load reads its integers before its reals).
inline constexpr std::array<SettingRow<TriggerSettings>, 8> kTriggerRows{{
    {IntegerKey("Trigger_State", kTrue).Reset(), FieldOf<&TriggerSettings::State>},
    {IntegerKey("Trigger_Channel", kMinTriggerChannel, kMaxTriggerChannel, 0).Reset(),
     FieldOf<&TriggerSettings::Channel>},
    {IntegerKey("Trigger_Mode", kMinTriggerMode, kMaxTriggerMode, 0).Reset(), FieldOf<&TriggerSettings::Mode>},
    {IntegerKey("Trigger_Type", kMinTriggerType, kMaxTriggerType, 4).Reset(), FieldOf<&TriggerSettings::Type>},
    {RealKey("Trigger_Upper", 0).Reset(), FieldOf<&TriggerSettings::Upper>},
    {RealKey("Trigger_Lower", 0).Reset(), FieldOf<&TriggerSettings::Lower>},
    {IntegerKey("Trigger_Method", kMinTriggerMethod, kMaxTriggerMethod, 0).Reset(), FieldOf<&TriggerSettings::Method>},
    {RealKey("Trigger_Delay", 0), FieldOf<&TriggerSettings::Delay>},
}};

// The display, then "CRT_Chn on Disp"0..3.
inline constexpr std::array<SettingRow<DisplaySettings>, 6> kDisplayRows{{
    {SettingInfo{"CRT_nScreens", SettingKind::ScreenCount, 1, 4, 1}.Reset(), FieldOf<&DisplaySettings::nScreens>},
    {IntegerKey("CRT_GridType", 0), FieldOf<&DisplaySettings::GridType>},
    {BooleanKey("CRT_Frame", kTrue).Reset(), FieldOf<&DisplaySettings::Frame>},
    {BooleanKey("CRT_Axes", kTrue).Reset(), FieldOf<&DisplaySettings::Axes>},
    {BooleanKey("CRT_Grid", kTrue).Reset(), FieldOf<&DisplaySettings::Grid>},
    {BooleanKey("CRT_Lines", kTrue).Reset(), FieldOf<&DisplaySettings::Lines>},
}};
inline constexpr std::array<SettingRow<DisplaySettings>, 1> kScreenChannelRows{{
    {IntegerKey("CRT_Chn on Disp", 0), ElementOf<&DisplaySettings::ChnOnDisp>},
}};

// The measurement parameters. A threshold that is no number reads as 0; the
// delay channels read here are replaced from the cursor attachments after the
// load ("Delay_To_Numer" is the key's spelling).
inline constexpr std::array<SettingRow<MeasureParameters>, 13> kMeasureParameterRows{{
    {RealKey("Meas_UpperThreshold", 90).WhenBad(0), FieldOf<&MeasureParameters::UpperThreshold>},
    {RealKey("Meas_MidThreshold", 50).WhenBad(0), FieldOf<&MeasureParameters::MidThreshold>},
    {RealKey("Meas_LowerThreshold", 10).WhenBad(0), FieldOf<&MeasureParameters::LowerThreshold>},
    {IntegerKey("Meas_WidthPlus", 0, kMaxLevelChoice, 1), FieldOf<&MeasureParameters::WidthPlus>},
    {IntegerKey("Meas_WidthMinus", 0, kMaxLevelChoice, 1), FieldOf<&MeasureParameters::WidthMinus>},
    {IntegerKey("Delay_From_Slope", 0, kMaxSlope, 0), FieldOf<&MeasureParameters::DelayFromSlope>},
    {IntegerKey("Delay_From_Number", kMinEdgeNumber, schema_detail::kInt16Max, 1),
     FieldOf<&MeasureParameters::DelayFromNumber>},
    {IntegerKey("Delay_From_Threshold", 0, kMaxLevelChoice, 1), FieldOf<&MeasureParameters::DelayFromThreshold>},
    {IntegerKey("Delay_From_Channel", 0, kMaxSourceSlot, 0), FieldOf<&MeasureParameters::DelayFromChannel>},
    {IntegerKey("Delay_To_Slope", 0, kMaxSlope, 0), FieldOf<&MeasureParameters::DelayToSlope>},
    {IntegerKey("Delay_To_Numer", kMinEdgeNumber, schema_detail::kInt16Max, 2),
     FieldOf<&MeasureParameters::DelayToNumber>},
    {IntegerKey("Delay_To_Threshold", 0, kMaxLevelChoice, 1), FieldOf<&MeasureParameters::DelayToThreshold>},
    {IntegerKey("Delay_To_Channel", 0, kMaxSourceSlot, 0), FieldOf<&MeasureParameters::DelayToChannel>},
}};

// V1 and V2 (i = 0, 1), written as the pairs Value0, Chn0, Value1, Chn1; the
// channels are replaced from the cursor attachments after the load.
inline constexpr std::array<double, 2> kV1V2QuantityFactory{numeric::kQuantityVtop, numeric::kQuantityVbase};
inline constexpr std::array<SettingRow<MeasurementSetup>, 2> kCursorValueRows{{
    {IntegerKey("CursorV1Value", 0, kMaxQuantity, 0).ByOrdinal(kV1V2QuantityFactory),
     ElementOf<&MeasurementSetup::V1V2Quantity>},
    {IntegerKey("CursorV1Chn", 0, kMaxSourceSlot, 0), ElementOf<&MeasurementSetup::V1V2Channel>},
}};

// Measurement readout i (0..kSavedReadoutCount - 1), written item by item.
inline constexpr int kSavedReadoutCount = 4;
inline constexpr std::array<double, 4> kReadoutQuantityFactory{numeric::kQuantityFreq, numeric::kQuantityVrms,
                                                               numeric::kQuantityVtop, numeric::kQuantityVbase};
inline constexpr std::array<SettingRow<MeasureItem>, 3> kMeasureItemRows{{
    {IntegerKey("Quantity_Measurement", 0, kMaxQuantity, 0).ByOrdinal(kReadoutQuantityFactory),
     FieldOf<&MeasureItem::Quantity>},
    {IntegerKey("EdgeNum_Measurement", kMinEdgeNumber, schema_detail::kInt16Max, 1), FieldOf<&MeasureItem::EdgeNum>},
    {IntegerKey("Channel_Measurement", 0, kMaxSourceSlot, 0), FieldOf<&MeasureItem::Source>},
}};

// --- Keys that hold no field of a setup record, written after the tables. ---

inline constexpr const char* kSetupNameKey = "Setup_Name";
inline constexpr const char* kDefaultSetupName = "Default_Setup"; // setup 0's name, whatever the caller gives
// In System_Setup, followed by the instrument number; missing reads as 0.
inline constexpr const char* kLockBaseAddressKey = "Lock_Base_Address";

struct OptionKey {
    SetupOption option;
    const char* key;
};
// The six menu options: "True" or "False", a missing key keeps the check.
// Load order and save order differ (Coupled and Auto swap).
inline constexpr std::array<OptionKey, 6> kOptionsLoadOrder{{
    {SetupOption::MeasureOn, "Measure_On"},
    {SetupOption::StatisticsOn, "Statistics_On"},
    {SetupOption::CursorOn, "Cursor_On"},
    {SetupOption::CursorAuto, "Cursor_Auto"},
    {SetupOption::CursorCoupled, "Cursor_Coupled"},
    {SetupOption::AnnotateDataOn, "AnnotateData_On"},
}};
inline constexpr std::array<OptionKey, 6> kOptionsSaveOrder{{
    {SetupOption::MeasureOn, "Measure_On"},
    {SetupOption::StatisticsOn, "Statistics_On"},
    {SetupOption::CursorOn, "Cursor_On"},
    {SetupOption::CursorCoupled, "Cursor_Coupled"},
    {SetupOption::CursorAuto, "Cursor_Auto"},
    {SetupOption::AnnotateDataOn, "AnnotateData_On"},
}};

// Window positions: prefix + "Left", prefix + "Top" per window (FormWindow
// numbers), in twips; a missing key gives the main window's present position,
// for every window but the main one moved by 50 twips.
inline constexpr std::array<const char*, kFormWindowCount> kFormPrefixes{
    "Scope_Form_",     "Config_Form_",     "MeasPara_Form_",    "MeasOpt_Form_",
    "MeasSetup_Form_", "MeasSelect_Form_", "UserTimebase_Form_"};
// Order in which the window positions are read and written.
inline constexpr std::array<int, kFormWindowCount> kFormOrder{0, 1, 3, 2, 5, 4, 6};

// --- Operations on one key. ---

// Reads key `key` of `section` into `field` by the row's rules; `ordinal`
// picks the factory value of a repeated block.
void ReadSetting(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info,
                 int ordinal, FieldRef field);
// The same rules for a value already read (nullopt: the key is missing), as
// a read of the key gets it: uncut, the reader's cut is made here.
void TakeSetting(std::optional<std::string_view> raw, const SettingInfo& info, int ordinal, FieldRef field);
// Writes `field` under `key`; whether the file took it.
bool WriteSetting(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info,
                  FieldRef field);
// The text WriteSetting writes for `field`, and the same appended to `out`.
std::string SettingText(const SettingInfo& info, FieldRef field);
void AppendSettingText(std::string& out, const SettingInfo& info, FieldRef field);
// Whether `field` holds a value a load of the row can give (its range; a
// screen count the chart supports; a colour that has a name).
bool HoldsValidValue(const SettingInfo& info, FieldRef field);

// The text of a key: a stem, followed by a number when its block repeats.
// Held in place (a setup load or save forms about a hundred and thirty keys,
// and a text of their length would be an allocation each); any length.
class KeyText {
public:
    KeyText(std::string_view stem, std::optional<int> number);

    std::string_view View() const { return m_long.empty() ? std::string_view(m_text.data(), m_size) : m_long; }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    friend bool operator==(const KeyText& a, std::string_view b) { return a.View() == b; }
    friend std::ostream& operator<<(std::ostream& out, const KeyText& key) { return out << key.View(); }

private:
    std::array<char, 40> m_text{};
    std::size_t m_size = 0;
    std::string m_long; // the text when it does not fit in m_text
};

// The key of a row: the stem, followed by `number` when the block repeats.
KeyText SettingKey(const SettingInfo& info, std::optional<int> number);

template <class Record, std::size_t N>
void ReadRows(SettingsFile& file, std::string_view section, const std::array<SettingRow<Record>, N>& rows,
              Record& record, std::optional<int> number, int ordinal) {
    for (const SettingRow<Record>& row : rows) {
        ReadSetting(file, section, SettingKey(row.info, number), row.info, ordinal, row.field(record, ordinal));
    }
}

template <class Record, std::size_t N>
bool WriteRows(SettingsFile& file, std::string_view section, const std::array<SettingRow<Record>, N>& rows,
               Record& record, std::optional<int> number, int ordinal) {
    bool ok = true;
    for (const SettingRow<Record>& row : rows) {
        ok &= WriteSetting(file, section, SettingKey(row.info, number), row.info, row.field(record, ordinal));
    }
    return ok;
}

template <class Record, std::size_t N>
void ApplyFactoryValues(const std::array<SettingRow<Record>, N>& rows, Record& record, int ordinal) {
    for (const SettingRow<Record>& row : rows) {
        row.field(record, ordinal).Set(row.info.Factory(ordinal));
    }
}

// --- The whole section as a list. ---

// The text of a setup field's key, one made once for the program: read as
// a KeyText is.
class SetupKey {
public:
    explicit SetupKey(const KeyText& text) : m_text(&text) {}

    std::string_view View() const { return m_text->View(); }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    friend bool operator==(const SetupKey& a, std::string_view b) { return a.View() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SetupKey& key) { return out << key.View(); }

private:
    const KeyText* m_text;
};

// One key of a setup section with the field of a record that it holds.
struct SetupField {
    const SettingInfo* info;
    SetupKey key;
    int ordinal;
    FieldRef field;
};

// The keys that hold fields of `settings`, and those that hold fields of the
// measurement display's `measurements`, each in the order a save writes them
// (a save writes the first list, then the second). The fields point into the
// records, which must outlive the lists.
std::vector<SetupField> SettingsFields(ScopeSettings& settings);
std::vector<SetupField> MeasurementFields(MeasurementSetup& measurements);

// The blocks of rows behind those lists, in the same order: calls
// visit(rows, record, number, ordinal) for each block (a table of rows, the
// record its fields are in, the number its keys end in, the ordinal of its
// factory values).
template <class Visit>
void VisitSettingsBlocks(ScopeSettings& settings, Visit&& visit) {
    for (int i = 0; i < kCursorTraceCount; ++i) {
        visit(kCursorTraceRows, settings, std::optional<int>(i), i);
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        visit(kChannelRows, settings.Channel[n], std::optional<int>(n), n - 1);
    }
    visit(kPanelFlagRows, settings, std::optional<int>(), 0);
    visit(kTimebaseRows, settings.Timebase, std::optional<int>(), 0);
    visit(kUserTimebaseRows, settings.Timebase, std::optional<int>(), 0);
    visit(kTriggerRows, settings.Trigger, std::optional<int>(), 0);
    visit(kDisplayRows, settings.Display, std::optional<int>(), 0);
    for (int i = 0; i < static_cast<int>(settings.Display.ChnOnDisp.size()); ++i) {
        visit(kScreenChannelRows, settings.Display, std::optional<int>(i), i);
    }
}
template <class Visit>
void VisitMeasurementBlocks(MeasurementSetup& measurements, Visit&& visit) {
    visit(kMeasureParameterRows, measurements.Parameters, std::optional<int>(), 0);
    for (int i = 0; i < static_cast<int>(measurements.V1V2Quantity.size()); ++i) {
        visit(kCursorValueRows, measurements, std::optional<int>(i), i);
    }
    for (int i = 0; i < kSavedReadoutCount; ++i) {
        visit(kMeasureItemRows, measurements.MeasureItems[static_cast<std::size_t>(i)], std::optional<int>(i), i);
    }
}

// The keys of a setup section in the order a save writes them, made once
// for the profile functions: Setup_Name, the keys of SettingsFields, those
// of MeasurementFields, the six options in their save order, then the
// window positions in kFormOrder, Left before Top. (Lock_Base_Address is a
// key of System_Setup.)
const platform::ProfileKeys& SetupSectionKeys();
inline constexpr std::size_t kSettingsFieldCount =
    static_cast<std::size_t>(kCursorTraceCount) * kCursorTraceRows.size() +
    static_cast<std::size_t>(kChannelCount) * kChannelRows.size() + kPanelFlagRows.size() + kTimebaseRows.size() +
    kUserTimebaseRows.size() + kTriggerRows.size() + kDisplayRows.size() +
    std::tuple_size_v<decltype(DisplaySettings::ChnOnDisp)> * kScreenChannelRows.size();
inline constexpr std::size_t kMeasurementFieldCount =
    kMeasureParameterRows.size() +
    std::tuple_size_v<decltype(MeasurementSetup::V1V2Quantity)> * kCursorValueRows.size() +
    static_cast<std::size_t>(kSavedReadoutCount) * kMeasureItemRows.size();
inline constexpr std::size_t kSetupNameKeyAt = 0;
inline constexpr std::size_t kFirstFieldKeyAt = 1;
inline constexpr std::size_t kFirstOptionKeyAt = kFirstFieldKeyAt + kSettingsFieldCount + kMeasurementFieldCount;
inline constexpr std::size_t kFirstFormKeyAt = kFirstOptionKeyAt + kOptionsSaveOrder.size();
inline constexpr std::size_t kSetupSectionKeyCount = kFirstFormKeyAt + 2 * kFormOrder.size();

} // namespace zembra::core
