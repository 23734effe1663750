// The rules of one key of a setup section by its kind, and the section as a
// list of fields.
#include "zembra/core/settings_schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zembra::core {

// Exactly one pointer is expected to be set. They are tested in the order integer, real, colour,
// and colour is dereferenced when the other two are null.
double FieldRef::Get() const {
    if (integer) {
        return *integer;
    }
    if (real) {
        return *real;
    }
    return *colour;
}

// The double is converted to the field's own type, so a value for an integer field must fit in
// int16_t.
void FieldRef::Set(double value) const {
    if (integer) {
        *integer = static_cast<std::int16_t>(value);
    } else if (real) {
        *real = static_cast<float>(value);
    } else {
        *colour = static_cast<std::uint32_t>(value);
    }
}

// The key is the stem followed by the number in decimal; for example, stem "Key" with 12 gives
// "Key12". Sixteen bytes hold any int's digits and sign.
KeyText::KeyText(std::string_view stem, std::optional<int> number) {
    char digits[16];
    std::size_t count = 0;
    if (number) {
        count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *number).ptr - digits);
    }
    // A key longer than the inline buffer goes to m_long, and m_size is set only on the inline
    // path.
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

// Screen counts use their own test instead of min and max.
bool IntegerValid(const SettingInfo& info, int value) {
    if (info.kind == SettingKind::ScreenCount) {
        return IsValidScreenCount(value);
    }
    return value >= info.min && value <= info.max;
}

// For an absent key, the schema's missing value is used if it has one. A Length field below its
// minimum takes the bad value, and any other field keeps what it held. A present value outside the
// rules takes Bad(ordinal); non-numeric text decodes as 0 and is judged like 0.
void TakeInteger(std::optional<std::string_view> raw, const SettingInfo& info, int ordinal, std::int16_t& field) {
    const std::optional<int> v = DecodeIniInteger(raw);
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

void TakeReal(std::optional<std::string_view> raw, const SettingInfo& info, int ordinal, float& field) {
    // A present key reads as a finite number or as the bad value, so NaN
    // tells the missing key.
    const float bad = static_cast<float>(info.Bad(ordinal));
    const float v = DecodeIniReal(raw, std::nanf(""), bad);
    if (std::isnan(v)) {
        if (info.missing) {
            field = static_cast<float>(*info.missing);
        }
        return;
    }
    // Only a finite read reaches here. The bad value itself is stored without a range check.
    field = v >= info.min && v <= info.max ? v : bad;
}

} // namespace

// The FieldRef pointer used must match the kind: integer for the four integer kinds, real for
// Real, and colour for Colour.
void TakeSetting(std::optional<std::string_view> raw, const SettingInfo& info, int ordinal, FieldRef field) {
    switch (info.kind) {
    case SettingKind::Integer:
    case SettingKind::Boolean:
    case SettingKind::ScreenCount:
    case SettingKind::Length:
        TakeInteger(raw, info, ordinal, *field.integer);
        return;
    case SettingKind::Real:
        TakeReal(raw, info, ordinal, *field.real);
        return;
    case SettingKind::Colour:
        // A missing key and an unknown name both give cyan.
        *field.colour = DecodeIniColour(raw);
        return;
    // The raw text plays no part: the missing value if the schema has one, else the factory value.
    case SettingKind::SavedOnly:
        field.Set(info.missing.value_or(info.Factory(ordinal)));
        return;
    }
}

void ReadSetting(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info,
                 int ordinal, FieldRef field) {
    if (info.kind == SettingKind::SavedOnly) {
        TakeSetting(std::nullopt, info, ordinal, field); // never read
        return;
    }
    // The value is cut to kIniRawReadChars characters before decoding.
    const std::optional<std::string> raw = file.ReadRaw(section, key, kIniRawReadChars);
    TakeSetting(raw ? std::optional<std::string_view>(*raw) : std::nullopt, info, ordinal, field);
}

bool WriteSetting(SettingsFile& file, std::string_view section, std::string_view key, const SettingInfo& info,
                  FieldRef field) {
    return WriteIniText(file, section, key, SettingText(info, field));
}

std::string SettingText(const SettingInfo& info, FieldRef field) {
    std::string text;
    AppendSettingText(text, info, field);
    return text;
}

void AppendSettingText(std::string& out, const SettingInfo& info, FieldRef field) {
    switch (info.kind) {
    case SettingKind::Real:
        out += IniRealText(*field.real);
        return;
    case SettingKind::Colour:
        out += ColourName(*field.colour);
        return;
    default: {
        // The decimal text IniIntText gives, without a text of its own.
        char digits[8];
        // Eight bytes are enough for any int16_t; "-32768" takes six.
        const auto end = std::to_chars(digits, digits + sizeof digits, *field.integer).ptr;
        out.append(digits, static_cast<std::size_t>(end - digits));
        return;
    }
    }
}

// A colour is valid when it has a name in the table. Other kinds compare Get() against min and
// max.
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

// The keys of the blocks a visit gives, made from the rows.
struct KeyTextList {
    std::vector<KeyText>& keys;

    template <class Record, std::size_t N>
    void operator()(const std::array<SettingRow<Record>, N>& rows, Record& /*record*/, std::optional<int> number,
                    int /*ordinal*/) {
        for (const SettingRow<Record>& row : rows) {
            keys.push_back(SettingKey(row.info, number));
        }
    }
};

// The fields of the blocks a visit gives, with their keys from `keys`, made
// by a KeyTextList of the same blocks.
struct FieldList {
    // The keys are taken in the order a KeyTextList produced them, with `next` walking that list.
    // Both visits must therefore give the same blocks and rows in the same order.
    std::vector<SetupField>& fields;
    const std::vector<KeyText>& keys;
    std::size_t next = 0;

    template <class Record, std::size_t N>
    void operator()(const std::array<SettingRow<Record>, N>& rows, Record& record, std::optional<int> /*number*/,
                    int ordinal) {
        for (const SettingRow<Record>& row : rows) {
            fields.push_back({&row.info, SetupKey(keys[next++]), ordinal, row.field(record, ordinal)});
        }
    }
};

// The keys of the fields of the blocks, made once: a save and a load each
// list them, and a key made from its stem and number is a loop of its own.
struct KeyTexts {
    std::vector<KeyText> settings;
    std::vector<KeyText> measurements;
};

const KeyTexts& FieldKeyTexts() {
    // Built once, on the first call, from default records. Keys depend only on rows and numbers,
    // never on field values. Static initialisation happens once even with concurrent callers.
    static const KeyTexts texts = [] {
        KeyTexts made;
        ScopeSettings s{};
        MeasurementSetup m{};
        VisitSettingsBlocks(s, KeyTextList{made.settings});
        VisitMeasurementBlocks(m, KeyTextList{made.measurements});
        return made;
    }();
    return texts;
}

} // namespace

// Each field points into `settings`, so the list is usable only while `settings` lives.
std::vector<SetupField> SettingsFields(ScopeSettings& settings) {
    std::vector<SetupField> fields;
    fields.reserve(kSettingsFieldCount);
    VisitSettingsBlocks(settings, FieldList{fields, FieldKeyTexts().settings});
    return fields;
}

std::vector<SetupField> MeasurementFields(MeasurementSetup& measurements) {
    std::vector<SetupField> fields;
    fields.reserve(kMeasurementFieldCount);
    VisitMeasurementBlocks(measurements, FieldList{fields, FieldKeyTexts().measurements});
    return fields;
}

// The order is fixed: the setup name key, the settings keys, the measurement keys, the option
// keys, then Left and Top for each form in kFormOrder.
const platform::ProfileKeys& SetupSectionKeys() {
    static const platform::ProfileKeys keys = [] {
        std::vector<std::string> names{kSetupNameKey};
        for (const std::vector<KeyText>* block : {&FieldKeyTexts().settings, &FieldKeyTexts().measurements}) {
            for (const KeyText& key : *block) {
                names.emplace_back(key.View());
            }
        }
        for (const OptionKey& o : kOptionsSaveOrder) {
            names.emplace_back(o.key);
        }
        for (const int w : kFormOrder) {
            names.push_back(std::string(kFormPrefixes[static_cast<std::size_t>(w)]) + "Left");
            names.push_back(std::string(kFormPrefixes[static_cast<std::size_t>(w)]) + "Top");
        }
        return platform::ProfileKeys(names);
    }();
    return keys;
}

} // namespace zembra::core
