// The rules of one key of a setup section by its kind, and the section as a
// list of fields.
#include "zembra/core/settings_schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zembra::core {

double FieldRef::Get() const {
    if (integer) {
        return *integer;
    }
    if (real) {
        return *real;
    }
    return *colour;
}

void FieldRef::Set(double value) const {
    if (integer) {
        *integer = static_cast<std::int16_t>(value);
    } else if (real) {
        *real = static_cast<float>(value);
    } else {
        *colour = static_cast<std::uint32_t>(value);
    }
}

KeyText::KeyText(std::string_view stem, std::optional<int> number) {
    char digits[16];
    std::size_t count = 0;
    if (number) {
        count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *number).ptr - digits);
    }
    if (stem.size() + count > m_text.size()) {
        m_long.assign(stem).append(digits, count);
        return;
    }
    std::copy(stem.begin(), stem.end(), m_text.begin());
    std::copy(digits, digits + count, m_text.begin() + static_cast<std::ptrdiff_t>(stem.size()));
    m_size = stem.size() + count;
}

KeyText SettingKey(const SettingInfo& info, std::optional<int> number) { return KeyText(info.key, number); }

namespace {

bool IntegerValid(const SettingInfo& info, int value) {
    if (info.kind == SettingKind::ScreenCount) {
        return IsValidScreenCount(value);
    }
    return value >= info.min && value <= info.max;
}

void ReadInteger(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info,
                 int ordinal, std::int16_t& field) {
    const std::optional<int> v = ReadIniInteger(file, section, key);
    if (!v) {
        if (info.missing) {
            field = static_cast<std::int16_t>(*info.missing);
        } else if (info.kind == SettingKind::Length && field < info.min) {
            field = static_cast<std::int16_t>(info.Bad(ordinal));
        }
        return;
    }
    field = static_cast<std::int16_t>(IntegerValid(info, *v) ? *v : info.Bad(ordinal));
}

void ReadReal(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info, int ordinal,
              float& field) {
    // A present key reads as a finite number or as the bad value, so NaN
    // tells the missing key.
    const float bad = static_cast<float>(info.Bad(ordinal));
    const float v = ReadIniReal(file, section, key, std::nanf(""), bad);
    if (std::isnan(v)) {
        if (info.missing) {
            field = static_cast<float>(*info.missing);
        }
        return;
    }
    field = v >= info.min && v <= info.max ? v : bad;
}

} // namespace

void ReadSetting(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info,
                 int ordinal, FieldRef field) {
    switch (info.kind) {
    case SettingKind::Integer:
    case SettingKind::Boolean:
    case SettingKind::ScreenCount:
    case SettingKind::Length:
        ReadInteger(file, section, key, info, ordinal, *field.integer);
        return;
    case SettingKind::Real:
        ReadReal(file, section, key, info, ordinal, *field.real);
        return;
    case SettingKind::Colour:
        // A missing key and an unknown name both give cyan.
        *field.colour = ReadIniColour(file, section, key);
        return;
    case SettingKind::SavedOnly:
        field.Set(info.missing.value_or(info.Factory(ordinal)));
        return;
    }
}

bool WriteSetting(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info,
                  FieldRef field) {
    switch (info.kind) {
    case SettingKind::Real:
        return WriteIniReal(file, section, key, *field.real);
    case SettingKind::Colour:
        return WriteIniColour(file, section, key, *field.colour);
    default:
        return WriteIniInt(file, section, key, *field.integer);
    }
}

bool HoldsValidValue(const SettingInfo& info, FieldRef field) {
    switch (info.kind) {
    case SettingKind::Colour:
        return ColourName(*field.colour) != "DEFAULT";
    case SettingKind::ScreenCount:
        return IsValidScreenCount(*field.integer);
    default: {
        const double v = field.Get();
        return v >= info.min && v <= info.max;
    }
    }
}

namespace {

template <class Record, std::size_t N>
void Add(std::vector<SetupField>& fields, const std::array<SettingRow<Record>, N>& rows, Record& record,
         std::optional<int> number, int ordinal) {
    for (const SettingRow<Record>& row : rows) {
        fields.push_back({&row.info, SettingKey(row.info, number), ordinal, row.field(record, ordinal)});
    }
}

} // namespace

std::vector<SetupField> SettingsFields(ScopeSettings& settings) {
    std::vector<SetupField> fields;
    fields.reserve(76);
    for (int i = 0; i < kCursorTraceCount; ++i) {
        Add(fields, kCursorTraceRows, settings, i, i);
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        Add(fields, kChannelRows, settings.Channel[n], n, n - 1);
    }
    Add(fields, kPanelFlagRows, settings, std::nullopt, 0);
    Add(fields, kTimebaseRows, settings.Timebase, std::nullopt, 0);
    Add(fields, kUserTimebaseRows, settings.Timebase, std::nullopt, 0);
    Add(fields, kTriggerRows, settings.Trigger, std::nullopt, 0);
    Add(fields, kDisplayRows, settings.Display, std::nullopt, 0);
    for (int i = 0; i < static_cast<int>(settings.Display.ChnOnDisp.size()); ++i) {
        Add(fields, kScreenChannelRows, settings.Display, i, i);
    }
    return fields;
}

std::vector<SetupField> MeasurementFields(MeasurementSetup& measurements) {
    std::vector<SetupField> fields;
    fields.reserve(29);
    Add(fields, kMeasureParameterRows, measurements.Parameters, std::nullopt, 0);
    for (int i = 0; i < static_cast<int>(measurements.V1V2Quantity.size()); ++i) {
        Add(fields, kCursorValueRows, measurements, i, i);
    }
    for (int i = 0; i < kSavedReadoutCount; ++i) {
        Add(fields, kMeasureItemRows, measurements.MeasureItems[static_cast<std::size_t>(i)], i, i);
    }
    return fields;
}

} // namespace zembra::core
