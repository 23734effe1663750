// Fuzz harness of the settings file with its setups and the hardware
// configuration: the input picks an instrument and setup, then is the whole
// settings file. Checks that a setup loaded from any file, saved and loaded
// again, saves as the same keys and values (save then load gives the same
// model), that reads inside a settings snapshot agree with direct reads, and
// that the hardware configuration reader takes any file. Each input gets a
// fresh instrument whose settings file is the input.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "setup_recorder.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"
#include "zembra/platform/profile.h"
#include "zembra/platform/runtime.h"

namespace zc = zembra::core;
namespace zp = zembra::platform;

namespace {

std::filesystem::path SettingsFile() { return zembra::fuzz::ScratchDirectory() / "Zembra2.ini"; }

// The key lines of one section as the file holds them, in order.
std::vector<std::string> SectionLines(const std::string& text, const std::string& section) {
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == '[') {
            if (inside) {
                break;
            }
            inside = line == "[" + section + "]";
            continue;
        }
        if (inside && !line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Section and key names of the file (a plain scan), for comparing readers.
std::vector<std::pair<std::string, std::string>> ScanKeys(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string section;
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
            section = close == std::string_view::npos ? std::string() : std::string(line.substr(1, close - 1));
        } else if (const auto eq = line.find('='); eq != std::string_view::npos && !section.empty()) {
            keys.emplace_back(section, std::string(line.substr(0, eq)));
        }
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zembra::fuzz::ByteReader in(data, size);
    const int scope = 1 + in.Byte() % 8;
    const int setup = in.Byte() % 11;
    const std::string original(in.Rest());
    zp::runtime::SetDecimalSeparatorForTesting('.');
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(SettingsFile(), original), "scratch file");
    zc::Instrument instrument;
    instrument.IniFile.SetName(SettingsFile().string());

    // Reads through a snapshot answer as direct reads do.
    const auto keys = ScanKeys(original);
    std::vector<std::string> direct;
    for (const auto& [s, k] : keys) {
        direct.push_back(zc::ReadIniText(instrument.IniFile, s, k, "\x01", 200));
    }
    {
        zc::SettingsSnapshot snapshot(instrument.IniFile);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string viaSnapshot =
                zc::ReadIniText(instrument.IniFile, keys[i].first, keys[i].second, "\x01", 200);
            ZFUZZ_CHECK(viaSnapshot == direct[i], "[" + keys[i].first + "] " + keys[i].second + ": '" + direct[i] +
                                                      "' directly, '" + viaSnapshot + "' in a snapshot");
        }
    }

    // Load from the file, save, load that and save again: the same model
    // comes back, and the two saved sections hold the same lines.
    zc::testing::RecordingSetupHost host{instrument};
    zc::ScopeSettings first = zc::FactorySettings();
    ZFUZZ_CHECK(zc::LoadSetup(instrument, host, first, scope, setup), "loading a setup in range failed");
    const auto firstPositions = instrument.FormPositions;
    const int slotA = setup == 9 ? 8 : 9;
    const int slotB = 10;
    // Fresh sections, so keys the file had there before do not count.
    ZFUZZ_CHECK(zp::DeleteProfileSection(zc::SetupSectionName(scope, slotA), SettingsFile()) &&
                    zp::DeleteProfileSection(zc::SetupSectionName(scope, slotB), SettingsFile()),
                "removing the sections to save in");
    ZFUZZ_CHECK(zc::SaveSetup(instrument, host, first, scope, slotA, "Fuzz"), "saving a loaded setup failed");
    zc::ScopeSettings second = zc::FactorySettings();
    ZFUZZ_CHECK(zc::LoadSetup(instrument, host, second, scope, slotA), "loading the saved setup failed");
    ZFUZZ_CHECK(second == first, "a saved setup loads as another model");
    ZFUZZ_CHECK(instrument.FormPositions == firstPositions, "a saved setup loads other window positions");
    ZFUZZ_CHECK(zc::SaveSetup(instrument, host, second, scope, slotB, "Fuzz"), "saving it again failed");
    const std::string saved = zembra::fuzz::ReadFile(SettingsFile());
    const auto linesA = SectionLines(saved, zc::SetupSectionName(scope, slotA));
    const auto linesB = SectionLines(saved, zc::SetupSectionName(scope, slotB));
    ZFUZZ_CHECK(!linesA.empty(), "the saved setup has no keys");
    if (linesA != linesB) {
        std::string diff;
        for (std::size_t i = 0; i < std::max(linesA.size(), linesB.size()); ++i) {
            const std::string a = i < linesA.size() ? linesA[i] : "";
            const std::string b = i < linesB.size() ? linesB[i] : "";
            if (a != b) {
                diff = "'" + a + "' then '" + b + "'";
                break;
            }
        }
        ZFUZZ_CHECK(false, "a loaded setup saves otherwise the second time: " + diff);
    }

    // The hardware configuration reader takes any file.
    zc::HardwareConfig config;
    ZFUZZ_CHECK(zc::ReadHardwareConfig(instrument.IniFile, scope, config), "the hardware reader refused");
    zp::runtime::SetDecimalSeparatorForTesting(0);
    return 0;
}
