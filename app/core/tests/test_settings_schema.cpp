// Tests of the settings schema: its keys are the keys a save writes, in that
// order and each once; every saved field of the setup records has a row; the
// factory values and the factory reset come from the rows; what a load gives a
// missing or damaged key, kind by kind; and nothing a load gives lies outside
// its row's range.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "distinct_settings.h"
#include "setup_recorder.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/settings_schema.h"
#include "zembra/core/setups.h"
#include "zembra/platform/profile.h"
#include "zembra/testsupport/decimal_separator.h"
#include "zembra/testsupport/temp_home.h"

namespace zc = zembra::core;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
using coretest::Distinct;
using coretest::DistinctMeasurements;
using zc::testing::RecordingSetupHost;

namespace {

// Every key of the schema, model first, as a save writes them.
std::vector<zc::SetupField> AllFields(zc::ScopeSettings& s, zc::MeasurementSetup& m) {
    std::vector<zc::SetupField> fields = zc::SettingsFields(s);
    for (zc::SetupField& f : zc::MeasurementFields(m)) {
        fields.push_back(f);
    }
    return fields;
}

const zc::SetupField* FindField(const std::vector<zc::SetupField>& fields, const std::string& key) {
    for (const zc::SetupField& f : fields) {
        if (f.key == key) {
            return &f;
        }
    }
    return nullptr;
}

// The keys of one section of a settings file's text, in order.
std::vector<std::string> SectionKeys(const std::string& text, const std::string& section) {
    std::vector<std::string> keys;
    bool inside = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + section + "]";
        } else if (inside && line.find('=') != std::string::npos) {
            keys.push_back(line.substr(0, line.find('=')));
        }
    }
    return keys;
}

// Keys whose stored value never reaches the model: the load takes these
// fields from the cursor attachments.
bool ReplacedOnLoad(const std::string& key) {
    return key == "Delay_From_Channel" || key == "Delay_To_Channel" || key.rfind("CursorV1Chn", 0) == 0;
}

class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override { zembra::testsupport::ForceDecimalSeparator('.'); }
    void TearDown() override { zembra::testsupport::ForceDecimalSeparator(0); }

    std::filesystem::path IniPath() const { return home.zembraConfig() / "Zembra2.ini"; }

    ts::TempHome home;
    zc::Instrument inst;
    RecordingSetupHost host{inst};
};

} // namespace

TEST_F(SchemaTest, TheKeysAreTheKeysASaveWritesInItsOrderEachOnce) {
    zc::ScopeSettings s = Distinct(1);
    host.measurements = DistinctMeasurements(1);
    ASSERT_TRUE(zc::SaveSetup(inst, host, s, 2, 4, "Order"));
    const std::vector<std::string> saved = SectionKeys(ts::ReadFile(IniPath()), zc::SetupSectionName(2, 4));

    // Setup_Name, then the schema's keys, then the six options and the
    // fourteen window positions (Lock_Base_Address goes to System_Setup).
    std::vector<std::string> expected{zc::kSetupNameKey};
    std::set<std::string> distinct;
    for (const zc::SetupField& f : AllFields(s, host.measurements)) {
        expected.push_back(f.key);
        EXPECT_TRUE(distinct.insert(f.key).second) << f.key << " has two rows";
    }
    for (const zc::OptionKey& o : zc::kOptionsSaveOrder) {
        expected.emplace_back(o.key);
    }
    for (const int w : zc::kFormOrder) {
        expected.push_back(std::string(zc::kFormPrefixes[static_cast<std::size_t>(w)]) + "Left");
        expected.push_back(std::string(zc::kFormPrefixes[static_cast<std::size_t>(w)]) + "Top");
    }
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(expected.size(), 1U + 76U + 29U + 6U + 14U);
}

TEST_F(SchemaTest, EverySavedFieldHasARow) {
    // The fixture moves every row's field away from what a load into the
    // factory model gives without the key, so a field a row misses shows.
    const zc::ScopeSettings saved = Distinct(5);
    const zc::MeasurementSetup savedMeasurements = DistinctMeasurements(5);
    {
        zc::ScopeSettings s = saved;
        zc::MeasurementSetup m = savedMeasurements;
        for (const zc::SetupField& f : AllFields(s, m)) {
            if (f.info->kind == zc::SettingKind::SavedOnly || ReplacedOnLoad(f.key)) {
                continue;
            }
            const double withoutKey = f.info->missing.value_or(f.info->Factory(f.ordinal));
            EXPECT_NE(f.field.Get(), withoutKey) << f.key << ": the fixture leaves it where a lost key would";
            EXPECT_TRUE(zc::HoldsValidValue(*f.info, f.field)) << f.key << ": the fixture is out of range";
        }
    }

    host.measurements = savedMeasurements;
    ASSERT_TRUE(zc::SaveSetup(inst, host, saved, 1, 6, "Every field"));
    zc::ScopeSettings loaded = zc::FactorySettings();
    host.measurements = zc::FactoryMeasurements();
    ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 1, 6));
    EXPECT_EQ(loaded, saved);

    zc::ScopeSettings s = saved;
    zc::MeasurementSetup m = savedMeasurements;
    const std::vector<zc::SetupField> want = AllFields(s, m);
    const std::vector<zc::SetupField> got = AllFields(loaded, host.measurements);
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (!ReplacedOnLoad(want[i].key)) {
            EXPECT_EQ(got[i].field.Get(), want[i].field.Get()) << want[i].key;
        }
    }
}

// A key's text is its stem and number run together at any length: held in
// place while it fits, whole when it does not.
TEST(SettingsSchema, KeyTextsAreStemAndNumberAtAnyLength) {
    for (const std::size_t length : {0, 1, 20, 28, 29, 30, 39, 40, 41, 100}) {
        const std::string stem(length, 'k');
        for (const std::optional<int> number : {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{7},
                                                std::optional<int>{12}, std::optional<int>{-3},
                                                std::optional<int>{INT_MAX}, std::optional<int>{INT_MIN}}) {
            const std::string want = number ? stem + std::to_string(*number) : stem;
            const zc::KeyText key(stem, number);
            EXPECT_EQ(key.View(), want) << length;
            EXPECT_EQ(zc::KeyText(key).View(), want) << "a copy, " << length;
        }
    }
}

TEST(SettingsSchema, FactoryValuesAndTheFactoryResetComeFromTheRows) {
    zc::ScopeSettings factory = zc::FactorySettings();
    zc::MeasurementSetup factoryMeasurements = zc::FactoryMeasurements();
    for (const zc::SetupField& f : AllFields(factory, factoryMeasurements)) {
        EXPECT_EQ(f.field.Get(), f.info->Factory(f.ordinal)) << f.key;
        // A load never brings in a value outside the range: neither the
        // factory value (but for a length the load replaces) nor the values of
        // a missing or damaged key.
        if (f.info->kind != zc::SettingKind::Length) {
            EXPECT_TRUE(zc::HoldsValidValue(*f.info, f.field)) << f.key << " factory";
        }
        for (const double v : {f.info->missing.value_or(f.info->min), f.info->Bad(f.ordinal)}) {
            if (f.info->kind != zc::SettingKind::Colour) {
                EXPECT_GE(v, f.info->min) << f.key;
                EXPECT_LE(v, f.info->max) << f.key;
            }
        }
    }
    // The readouts that are not saved have the factory values of the rows too.
    for (std::size_t i = 4; i < factoryMeasurements.MeasureItems.size(); ++i) {
        EXPECT_EQ(factoryMeasurements.MeasureItems[i].Quantity, 0);
        EXPECT_EQ(factoryMeasurements.MeasureItems[i].EdgeNum, 1);
        EXPECT_EQ(factoryMeasurements.MeasureItems[i].Level, 1);
    }

    // The field-only reset sets exactly the marked rows to their factory
    // values and leaves every other row as it was.
    const zc::ScopeSettings before = Distinct(2);
    zc::ScopeSettings reset = before;
    reset.Display.DualDisplay = zc::kTrue;
    zc::SetFactoryDefaults(reset);
    EXPECT_EQ(reset.Display.DualDisplay, zc::kFalse);
    zc::ScopeSettings unchanged = before;
    const std::vector<zc::SetupField> after = zc::SettingsFields(reset);
    const std::vector<zc::SetupField> old = zc::SettingsFields(unchanged);
    int marked = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const zc::SetupField& f = after[i];
        if (f.info->panelReset) {
            ++marked;
            EXPECT_EQ(f.field.Get(), f.info->Factory(f.ordinal)) << f.key;
        } else {
            EXPECT_EQ(f.field.Get(), old[i].field.Get()) << f.key;
        }
    }
    // Cursors 5, channels 4 x 7, time base 5, trigger 7, display 5.
    EXPECT_EQ(marked, 5 + 28 + 5 + 7 + 5);
}

TEST_F(SchemaTest, MissingAndDamagedValuesKindByKind) {
    const zc::ScopeSettings present = Distinct(3);
    const zc::MeasurementSetup presentMeasurements = DistinctMeasurements(3);
    const float nan = std::nanf("");
    const struct {
        const char* key;
        const char* value; // nullptr: the key is missing
        double expected;
        double presentValue; // NaN: the fixture's value
    } cases[] = {
        // Integers: outside the range the factory value, of the channel or readout where it differs.
        {"Vdiv_Channel2", "10", 7, nan},
        {"Physical_Channel3", "256", 2, nan},
        {"Physical_Channel1", "-1", 0, nan},
        {"Quantity_Measurement1", "15", 5, nan},
        {"CursorV1Value1", "-1", 1, nan},
        {"Trigger_State", "-32769", -1, nan},
        {"Trigger_State", "-32768", -32768, nan},
        {"Delay_To_Numer", "0", 2, nan},
        {"Current_Channel4", "12abc", 1, nan},
        {"Current_Channel4", "7.9", 7, nan},
        {"Current_Channel4", nullptr, 8, nan},
        // Booleans: -1 and 0 only; some keys have their own missing value.
        {"Enabled_Channel1", "1", -1, nan},
        {"UserGain_TopMost", "1", 0, nan},
        {"UserGain_TopMost", nullptr, 0, nan},
        {"Timebase_UseNumber", "2", -1, nan},
        {"Timebase_UseNumber", nullptr, -1, nan},
        {"Timebase_XYMode", nullptr, -1, nan},
        // Screen count: 1, 2 or 4.
        {"CRT_nScreens", "3", 1, nan},
        {"CRT_nScreens", "2", 2, nan},
        // Length: 0 and what lies outside read as 100, also a kept value below 1.
        {"Timebase_SamplesPerChn", "0", 100, nan},
        {"Timebase_SamplesPerChn", "16001", 100, nan},
        {"Timebase_SamplesPerChn", nullptr, 100, 0},
        {"Timebase_SamplesPerChn", nullptr, 100, -3},
        {"Timebase_SamplesPerChn", nullptr, 20000, 20000},
        // Reals: no number reads as the bad value, which is not always the factory value.
        {"Trigger_Upper", "abc", 0, nan},
        {"Trigger_Upper", "-1e30", -1e30F, nan},
        {"Meas_UpperThreshold", "abc", 0, nan},
        {"Meas_LowerThreshold", nullptr, 12.25F, nan},
        {"Timebase_SamplePeriod", "-0.5", 0.001F, nan},
        {"Timebase_SamplePeriod", nullptr, 0.001F, nan},
        {"Timebase_SweepTime", "1e39", 0.1F, nan},
        // Colours: by exact name; anything else, and a missing key, cyan.
        {"Color_Channel2", "magenta", zc::kColourCyan, nan},
        {"Color_Channel2", "BLUE", zc::kColourBlue, nan},
        {"Color_Channel2", nullptr, zc::kColourCyan, nan},
        // Saved only: a load always gives 0.
        {"Timebase_UserTb", "-1", 0, -1},
    };
    const std::string section = zc::SetupSectionName(1, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(missing)"));
        std::filesystem::remove(IniPath());
        if (c.value) {
            ASSERT_TRUE(zp::WriteProfileString(section, c.key, c.value, inst.IniFile.Name()));
        }
        zc::ScopeSettings s = present;
        zc::MeasurementSetup m = presentMeasurements;
        const std::vector<zc::SetupField> fields = AllFields(s, m);
        const zc::SetupField* f = FindField(fields, c.key);
        ASSERT_NE(f, nullptr);
        if (!std::isnan(c.presentValue)) {
            f->field.Set(c.presentValue);
        }
        zc::ReadSetting(inst.IniFile, section, f->key, *f->info, f->ordinal, f->field);
        EXPECT_EQ(f->field.Get(), c.expected);

        // The whole load gives the same, through the group readers.
        zc::ScopeSettings loaded = present;
        host.measurements = presentMeasurements;
        const std::vector<zc::SetupField> before = AllFields(loaded, host.measurements);
        if (!std::isnan(c.presentValue)) {
            FindField(before, c.key)->field.Set(c.presentValue);
        }
        ASSERT_TRUE(zc::LoadSetup(inst, host, loaded, 1, 2));
        EXPECT_EQ(FindField(before, c.key)->field.Get(), c.expected);
    }
}
