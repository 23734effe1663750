// Setup load and save over the settings file, and the group readers and writers.
#include "zembra/core/setups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/settings_schema.h"
#include "zembra/platform/profile.h"
#include "zembra/platform/scoped_flag.h"

namespace zembra::core {

namespace zp = zembra::platform;

namespace {

KeyText Key(std::string_view stem, int index) { return KeyText(stem, index); }

// The keys of a window's position: prefix + "Left", prefix + "Top".
struct FormKeys {
    std::string left;
    std::string top;
};

const FormKeys& FormKeysOf(int window) {
    static const std::array<FormKeys, kFormWindowCount> keys = [] {
        std::array<FormKeys, kFormWindowCount> made;
        for (std::size_t w = 0; w < made.size(); ++w) {
            made[w] = {std::string(kFormPrefixes[w]) + "Left", std::string(kFormPrefixes[w]) + "Top"};
        }
        return made;
    }();
    return keys[static_cast<std::size_t>(window)];
}

bool ValidScope(int scope) { return scope >= kMinScopeNumber && scope <= kMaxScopeNumber; }
bool ValidSetup(int setup) { return setup >= kMinSetupNumber && setup <= kMaxSetupNumber; }

// Position of channel n among the four, folded as ChannelTable folds it.
int ChannelOrdinal(int n) { return ((n - 1) % kChannelCount + kChannelCount) % kChannelCount; }

// The default position of a window whose keys are missing: the main window's,
// moved by 50 twips for every window but the scope panel.
std::int16_t FormDefault(int window, int mainWindow) {
    const int shift = window == kFormScopePanel ? 0 : 50;
    return static_cast<std::int16_t>(std::clamp(mainWindow + shift, INT16_MIN, INT16_MAX));
}

// A load's reads of its setup section, a block of keys at a time from the
// section's key table (SetupSectionKeys) in the table's order: inside the
// load's snapshot one lookup of the section answers a block. The blocks are
// those the load reads between two of its yields.
class SectionReader {
public:
    SectionReader(SettingsFile& file, std::string_view section) : m_file(file), m_section(section) {}

    // The values of the next `count` keys of the table (uncut; nullopt for a
    // missing key), valid until the next call.
    std::span<const std::optional<std::string_view>> Next(std::size_t count) { return At(m_next, count); }
    // The same for the keys from `at`; the next block starts after them.
    std::span<const std::optional<std::string_view>> At(std::size_t at, std::size_t count) {
        const auto values = std::span(m_values).first(count);
        m_file.ReadRawKeys(m_section, SetupSectionKeys(), at, values, std::span(m_held).first(count));
        m_next = at + count;
        return values;
    }
    // Room for the largest block a load reads at once.
    static constexpr std::size_t kRoom = 20;

    // Reads the rows of one block of a record from the next keys.
    template <class Record, std::size_t N>
    void Rows(const std::array<SettingRow<Record>, N>& rows, Record& record, int ordinal) {
        static_assert(N <= kRoom, "a block of rows larger than a load reads at once");
        const auto raw = Next(N);
        for (std::size_t i = 0; i < N; ++i) {
            TakeSetting(raw[i], rows[i].info, ordinal, rows[i].field(record, ordinal));
        }
    }

private:
    SettingsFile& m_file;
    std::string_view m_section;
    std::size_t m_next = kFirstFieldKeyAt;
    std::array<std::optional<std::string_view>, kRoom> m_values{};
    std::array<std::optional<std::string>, kRoom> m_held{};
};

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
    ApplyFactoryValues(kMeasureParameterRows, m.Parameters, 0);
    for (int i = 0; i < static_cast<int>(m.V1V2Quantity.size()); ++i) {
        ApplyFactoryValues(kCursorValueRows, m, i);
    }
    // The readouts that are not saved take the factory values of the rows as well.
    for (int i = 0; i < static_cast<int>(m.MeasureItems.size()); ++i) {
        MeasureItem& item = m.MeasureItems[static_cast<std::size_t>(i)];
        ApplyFactoryValues(kMeasureItemRows, item, i);
        item.Level = 1; // not saved
    }
    return m;
}

void ReadChannelSettings(SettingsFile& file, ChannelSettings& c, int n, std::string_view section) {
    ReadRows(file, section, kChannelRows, c, n, ChannelOrdinal(n));
}

bool WriteChannelSettings(SettingsFile& file, const ChannelSettings& c, int n, std::string_view section) {
    ChannelSettings copy = c;
    return WriteRows(file, section, kChannelRows, copy, n, ChannelOrdinal(n));
}

void ReadTimebaseSettings(SettingsFile& file, TimebaseSettings& t, std::string_view section) {
    ReadRows(file, section, kTimebaseRows, t, std::nullopt, 0);
}

bool WriteTimebaseSettings(SettingsFile& file, const TimebaseSettings& t, std::string_view section) {
    TimebaseSettings copy = t;
    return WriteRows(file, section, kTimebaseRows, copy, std::nullopt, 0);
}

void ReadUserTimebaseSettings(SettingsFile& file, TimebaseSettings& t, std::string_view section) {
    ReadRows(file, section, kUserTimebaseRows, t, std::nullopt, 0);
}

bool WriteUserTimebaseSettings(SettingsFile& file, const TimebaseSettings& t, std::string_view section) {
    TimebaseSettings copy = t;
    return WriteRows(file, section, kUserTimebaseRows, copy, std::nullopt, 0);
}

void ReadTriggerSettings(SettingsFile& file, TriggerSettings& t, std::string_view section) {
    // The integers are read before the reals.
    for (const bool reals : {false, true}) {
        for (const SettingRow<TriggerSettings>& row : kTriggerRows) {
            if ((row.info.kind == SettingKind::Real) == reals) {
                ReadSetting(file, section, row.info.key, row.info, 0, row.field(t, 0));
            }
        }
    }
}

bool WriteTriggerSettings(SettingsFile& file, const TriggerSettings& t, std::string_view section) {
    TriggerSettings copy = t;
    return WriteRows(file, section, kTriggerRows, copy, std::nullopt, 0);
}

void ReadDisplaySettings(SettingsFile& file, DisplaySettings& d, std::string_view section) {
    ReadRows(file, section, kDisplayRows, d, std::nullopt, 0);
    for (int i = 0; i < static_cast<int>(d.ChnOnDisp.size()); ++i) {
        ReadRows(file, section, kScreenChannelRows, d, i, i);
    }
}

bool WriteDisplaySettings(SettingsFile& file, const DisplaySettings& d, std::string_view section) {
    DisplaySettings copy = d;
    bool ok = WriteRows(file, section, kDisplayRows, copy, std::nullopt, 0);
    for (int i = 0; i < static_cast<int>(copy.ChnOnDisp.size()); ++i) {
        ok &= WriteRows(file, section, kScreenChannelRows, copy, i, i);
    }
    return ok;
}

void ReadMeasureParameters(SettingsFile& file, MeasurementSetup& m,
                           const std::array<std::int16_t, kCursorTraceCount>& cursorTraces, std::string_view section) {
    ReadRows(file, section, kMeasureParameterRows, m.Parameters, std::nullopt, 0);
    for (int i = 0; i < static_cast<int>(m.V1V2Quantity.size()); ++i) {
        ReadRows(file, section, kCursorValueRows, m, i, i);
    }
    // The cursor attachments decide the sources of the delay and of V1/V2.
    MeasureParameters& p = m.Parameters;
    p.DelayFromChannel = static_cast<std::int16_t>(TraceSlot(cursorTraces[1]));
    p.DelayToChannel = static_cast<std::int16_t>(TraceSlot(cursorTraces[2]));
    m.V1V2Channel[0] = static_cast<std::int16_t>(TraceSlot(cursorTraces[3]));
    m.V1V2Channel[1] = static_cast<std::int16_t>(TraceSlot(cursorTraces[4]));
}

bool WriteMeasureParameters(SettingsFile& file, const MeasurementSetup& m, std::string_view section) {
    MeasurementSetup copy = m;
    bool ok = WriteRows(file, section, kMeasureParameterRows, copy.Parameters, std::nullopt, 0);
    for (int i = 0; i < static_cast<int>(copy.V1V2Quantity.size()); ++i) {
        ok &= WriteRows(file, section, kCursorValueRows, copy, i, i);
    }
    return ok;
}

void ReadMeasureItem(SettingsFile& file, MeasureItem& item, int index, std::string_view section) {
    ReadRows(file, section, kMeasureItemRows, item, index, index);
}

bool WriteMeasureItem(SettingsFile& file, const MeasureItem& item, int index, std::string_view section) {
    MeasureItem copy = item;
    return WriteRows(file, section, kMeasureItemRows, copy, index, index);
}

void ReadFormPosition(SettingsFile& file, FormPosition& position, int window, FormPosition mainWindow,
                      std::string_view section) {
    const FormKeys& keys = FormKeysOf(window);
    position.Left = ReadIniInt(file, section, keys.left, FormDefault(window, mainWindow.Left));
    position.Top = ReadIniInt(file, section, keys.top, FormDefault(window, mainWindow.Top));
}

bool WriteFormPosition(SettingsFile& file, const FormPosition& position, int window, std::string_view section) {
    bool ok = true;
    const FormKeys& keys = FormKeysOf(window);
    ok &= WriteIniInt(file, section, keys.left, position.Left);
    ok &= WriteIniInt(file, section, keys.top, position.Top);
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

    window.Yield();
    const std::string section = SetupSectionName(scope, setup);
    // The keys come in the order of the section's key table, a block
    // between two yields at a time (the order of the save, but for the
    // options).
    SectionReader read(file, section);

    for (int i = 0; i < kCursorTraceCount; ++i) {
        read.Rows(kCursorTraceRows, settings, i);
    }
    for (int n = 1; n <= kChannelCount; ++n) {
        read.Rows(kChannelRows, settings.Channel[n], n - 1);
        window.Yield();
    }
    read.Rows(kPanelFlagRows, settings, 0);

    read.Rows(kTimebaseRows, settings.Timebase, 0);
    window.Yield();
    read.Rows(kUserTimebaseRows, settings.Timebase, 0);
    window.Yield();
    {
        // The integers are taken before the reals.
        static_assert(kTriggerRows.size() <= SectionReader::kRoom);
        const auto raw = read.Next(kTriggerRows.size());
        for (const bool reals : {false, true}) {
            for (std::size_t i = 0; i < kTriggerRows.size(); ++i) {
                const SettingRow<TriggerSettings>& row = kTriggerRows[i];
                if ((row.info.kind == SettingKind::Real) == reals) {
                    TakeSetting(raw[i], row.info, 0, row.field(settings.Trigger, 0));
                }
            }
        }
    }
    window.Yield();
    read.Rows(kDisplayRows, settings.Display, 0);
    for (int i = 0; i < static_cast<int>(settings.Display.ChnOnDisp.size()); ++i) {
        read.Rows(kScreenChannelRows, settings.Display, i);
    }
    window.Yield();

    MeasurementSetup& m = host.Measurements();
    read.Rows(kMeasureParameterRows, m.Parameters, 0);
    for (int i = 0; i < static_cast<int>(m.V1V2Quantity.size()); ++i) {
        read.Rows(kCursorValueRows, m, i);
    }
    // The cursor attachments decide the sources of the delay and of V1/V2.
    m.Parameters.DelayFromChannel = static_cast<std::int16_t>(TraceSlot(settings.CursorTraces[1]));
    m.Parameters.DelayToChannel = static_cast<std::int16_t>(TraceSlot(settings.CursorTraces[2]));
    m.V1V2Channel[0] = static_cast<std::int16_t>(TraceSlot(settings.CursorTraces[3]));
    m.V1V2Channel[1] = static_cast<std::int16_t>(TraceSlot(settings.CursorTraces[4]));
    for (int i = 0; i < kSavedReadoutCount; ++i) {
        MeasureItem& item = m.MeasureItems[static_cast<std::size_t>(i)];
        read.Rows(kMeasureItemRows, item, i);
        host.SetReadout(i, item.Source, item.Quantity, item.EdgeNum);
        window.Yield();
    }

    instrument.gLockBaseAddress =
        ReadIniInt(file, kSystemSetupSection, Key(kLockBaseAddressKey, instrument.gScopeNumber), 0);

    for (std::size_t i = 0; i < kOptionsLoadOrder.size(); ++i) {
        const OptionKey& o = kOptionsLoadOrder[i];
        const auto saved = std::find_if(kOptionsSaveOrder.begin(), kOptionsSaveOrder.end(),
                                        [&](const OptionKey& k) { return k.option == o.option; });
        const auto at = static_cast<std::size_t>(saved - kOptionsSaveOrder.begin());
        const bool on = DecodeIniOption(read.At(kFirstOptionKeyAt + at, 1)[0], host.OptionChecked(o.option));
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
    for (std::size_t k = 0; k < kFormOrder.size(); ++k) {
        const int w = kFormOrder[k];
        FormPosition& position = instrument.FormPositions[static_cast<std::size_t>(w)];
        const auto raw = read.At(kFirstFormKeyAt + 2 * k, 2);
        position.Left = DecodeIniInt(raw[0], FormDefault(w, mainWindow.Left));
        position.Top = DecodeIniInt(raw[1], FormDefault(w, mainWindow.Top));
        window.Yield();
    }
    snapshot.reset();

    host.ApplySettingsToHardware();
    const bool statistics = host.OptionChecked(SetupOption::StatisticsOn);
    host.EnableResetStatistics(statistics);
    window.Yield();
    host.ShowStatisticsPanel(statistics);
    for (int i = 0; i < kSavedReadoutCount; ++i) {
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
    // One replacement of the file for the whole setup, and none when every
    // key already holds its value: the batch reads the file once and takes
    // the writes into its copy.
    zp::ProfileBatch batch(file.Path());
    bool ok = true;
    const std::string section = SetupSectionName(scope, setup);
    // The setup's name, then the schema's keys in its order, the model's then
    // the measurement display's, as one write of the section's key table;
    // their texts one after another in one buffer.
    std::string texts;
    texts.reserve(1024);
    std::array<std::size_t, kSetupSectionKeyCount + 1> ends{};
    std::array<std::string_view, kSetupSectionKeyCount> values;
    std::size_t count = 0;
    const auto end = [&] { ends[++count] = texts.size(); };
    const auto views = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = std::string_view(texts).substr(ends[i], ends[i + 1] - ends[i]);
        }
        return std::span(values).first(count);
    };
    const auto putRows = [&](const auto& rows, auto& record, std::optional<int> /*number*/, int ordinal) {
        for (const auto& row : rows) {
            AppendSettingText(texts, row.info, row.field(record, ordinal));
            end();
        }
    };
    texts += setup == 0 ? std::string_view(kDefaultSetupName) : name;
    end();
    ScopeSettings model = settings;
    MeasurementSetup measurements = host.Measurements();
    VisitSettingsBlocks(model, putRows);
    VisitMeasurementBlocks(measurements, putRows);
    ok &= file.WriteRawKeys(section, SetupSectionKeys(), kSetupNameKeyAt, views());
    ok &= WriteIniInt(file, kSystemSetupSection, Key(kLockBaseAddressKey, instrument.gScopeNumber),
                      instrument.gLockBaseAddress);
    // The options and the window positions, as the next keys of the table.
    texts.clear();
    count = 0;
    for (const OptionKey& o : kOptionsSaveOrder) {
        texts += IniOptionText(host.OptionChecked(o.option));
        end();
    }
    for (const int w : kFormOrder) {
        const FormPosition& position = instrument.FormPositions[static_cast<std::size_t>(w)];
        texts += IniIntText(position.Left);
        end();
        texts += IniIntText(position.Top);
        end();
    }
    ok &= file.WriteRawKeys(section, SetupSectionKeys(), kFirstOptionKeyAt, views());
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
