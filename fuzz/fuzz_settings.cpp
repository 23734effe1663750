// Fuzz harness of the settings file's readers: the input picks an
// instrument and setup, then is the whole settings file. Checks that reads
// inside a settings snapshot agree with direct reads; that a setup loaded
// from any file holds only values the settings schema allows; and that the
// hardware configuration reader takes any file. Each input gets a fresh
// instrument whose settings file is the input. The save and load of a setup
// again is the `setups` harness's.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "profile_scratch.h"
#include "settings_input.h"
#include "setup_recorder.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/settings_schema.h"
#include "zembra/core/setups.h"
#include "zembra/testsupport/decimal_separator.h"

namespace zc = zembra::core;
namespace zp = zembra::platform;
using zembra::fuzz::Factory;
using zembra::fuzz::SettingsFile;

namespace {

// Section and key names of the file (a plain scan), for comparing readers:
// pieces of its text.
std::vector<std::pair<std::string_view, std::string_view>> ScanKeys(std::string_view text) {
    std::vector<std::pair<std::string_view, std::string_view>> keys;
    keys.reserve(48);
    std::string_view section;
    std::size_t at = 0;
    while (at < text.size() && keys.size() < 48) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            section = close == std::string_view::npos ? std::string_view() : line.substr(1, close - 1);
        } else if (const auto eq = line.find('='); eq != std::string_view::npos && !section.empty()) {
            keys.emplace_back(section, line.substr(0, eq));
        }
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zembra::fuzz::SettingsInput input = zembra::fuzz::ReadSettingsInput(data, size);
    const int scope = input.scope;
    const int setup = input.setup;
    const std::string& original = input.file;
    zembra::testsupport::ForceDecimalSeparator('.');
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(SettingsFile(), original), "scratch file");
    zc::Instrument instrument;
    instrument.IniFile.SetName(SettingsFile().string());

    // Reads through a snapshot answer as direct reads do.
    const auto keys = ScanKeys(original);
    std::vector<std::string> direct;
    direct.reserve(keys.size());
    for (const auto& [s, k] : keys) {
        direct.push_back(zc::ReadIniText(instrument.IniFile, s, k, "\x01", 200));
    }
    {
        zc::SettingsSnapshot snapshot(instrument.IniFile);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string viaSnapshot =
                zc::ReadIniText(instrument.IniFile, keys[i].first, keys[i].second, "\x01", 200);
            ZFUZZ_CHECK(viaSnapshot == direct[i], "[" + std::string(keys[i].first) + "] " + std::string(keys[i].second) +
                                                      ": '" + direct[i] + "' directly, '" + viaSnapshot +
                                                      "' in a snapshot");
        }
    }

    // Load from the file: every field a setup carries holds a value its row
    // of the settings schema allows, whatever the file held.
    zc::testing::RecordingSetupHost host{instrument};
    host.recordCalls = false; // no check looks at the calls
    zc::ScopeSettings first = Factory();
    ZFUZZ_CHECK(zc::LoadSetup(instrument, host, first, scope, setup), "loading a setup in range failed");
    ZFUZZ_CHECK(first.Timebase.UserTb == zc::kFalse, "a load left the user time base on");
    for (const std::vector<zc::SetupField>& fields :
         {zc::SettingsFields(first), zc::MeasurementFields(host.measurements)}) {
        for (const zc::SetupField& f : fields) {
            ZFUZZ_CHECK(zc::HoldsValidValue(*f.info, f.field),
                        std::string(f.key) + " loaded as " + std::to_string(f.field.Get()) +
                            ", outside what the schema allows");
        }
    }
    // The hardware configuration reader takes any file.
    zc::HardwareConfig config;
    ZFUZZ_CHECK(zc::ReadHardwareConfig(instrument.IniFile, scope, config), "the hardware reader refused");
    zembra::testsupport::ForceDecimalSeparator(0);
    zembra::fuzz::DropProfileScratch(SettingsFile());
    return 0;
}
