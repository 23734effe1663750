// Hardware configuration readers: the instrument keys and device sections of
// the settings file, the board configuration file, the simulated instrument.
#include "zembra/core/hardware_config.h"

#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/profile.h"
#include "zembra/platform/runtime.h"

namespace zembra::core {
namespace rt = platform::runtime;

namespace {

constexpr std::string_view kSystemSection = "System_Setup";
constexpr std::size_t kDriverTypeBuffer = 10; // at most 9 characters read
constexpr std::size_t kTextBuffer = 128;      // at most 127 characters read

// Columns of the board configuration file: the key is the first 20
// characters, the value starts at the 17th and is only taken from lines of
// at least 20 characters.
constexpr std::size_t kKeyColumns = 20;
constexpr std::size_t kValueStart = 16;
// A board configuration file lists a few boards in a few hundred lines; a
// file far larger is not one and is not read.
constexpr std::size_t kMaxBoardConfigBytes = 16u << 20;

// A settings-file key read as a leading number rounded to an integer
// (halves to even). A number beyond the 16-bit range keeps `fallback`
// instead of stopping the program's start-up.
std::int16_t ReadIntegerKey(std::string_view key, std::string_view defaultText, std::size_t buffer,
                            std::int16_t fallback, const std::filesystem::path& file) {
    const std::string text = platform::GetProfileString(kSystemSection, key, defaultText, buffer, file);
    try {
        return rt::CInt(rt::Val(text));
    } catch (const rt::RuntimeError&) {
        return fallback;
    }
}

std::int16_t ClampToInt16OrDefault(int value, std::int16_t fallback) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        return fallback;
    }
    return static_cast<std::int16_t>(value);
}

enum class FieldKind { Text, Integer };

struct BoardKey {
    std::string_view key;
    FieldKind kind;
    platform::Variant HardwareConfig::*text;
    std::int16_t HardwareConfig::*integer;
};

constexpr BoardKey TextKey(std::string_view key, platform::Variant HardwareConfig::*field) {
    return {key, FieldKind::Text, field, nullptr};
}
constexpr BoardKey IntKey(std::string_view key, std::int16_t HardwareConfig::*field) {
    return {key, FieldKind::Integer, nullptr, field};
}

const BoardKey kBoardKeys[] = {
    TextKey("ADChanConfig", &HardwareConfig::ADChanConfig),
    TextKey("ADChanMode", &HardwareConfig::ADChanMode),
    IntKey("ADChannels", &HardwareConfig::Channels),
    TextKey("ADCommonMode", &HardwareConfig::ADCommonMode),
    IntKey("Address", &HardwareConfig::BaseAddress),
    IntKey("Base", &HardwareConfig::BaseAddress),
    TextKey("Coupling", &HardwareConfig::Coupling),
    IntKey("DMAChannel", &HardwareConfig::Dma),
    IntKey("DACDMAChannel", &HardwareConfig::Dma),
    IntKey("IntLevel", &HardwareConfig::Irq),
    TextKey("Name", &HardwareConfig::Model),
    TextKey("NumEXP", &HardwareConfig::NumEXP),
    TextKey("NumSSH", &HardwareConfig::NumSSH),
    TextKey("Segment", &HardwareConfig::Segment),
    TextKey("TransferWidth", &HardwareConfig::TransferWidth),
    TextKey("ZeroWaitState", &HardwareConfig::ZeroWaitState),
};

} // namespace

bool ReadHardwareConfig(int instrument, HardwareConfig& cfg, const std::filesystem::path& iniFile) {
    const std::string n = std::to_string(instrument);
    cfg.DriverType = 0;
    cfg.DriverType = ReadIntegerKey("DriverType" + n, "0", kDriverTypeBuffer, 0, iniFile);
    cfg.Device = 0;
    cfg.Device = ReadIntegerKey("Device " + n, "0", kTextBuffer, 0, iniFile);
    if (cfg.Device < 0) cfg.Device = 0;
    cfg.ConfigFile = platform::GetProfileString(kSystemSection, "ConfigFile" + n, "", kTextBuffer, iniFile);
    cfg.Chn0 = ReadIntegerKey("Chn0" + n, "0", kTextBuffer, 0, iniFile);
    cfg.Chn1 = ReadIntegerKey("Chn1" + n, "0", kTextBuffer, 0, iniFile);
    CompleteHardwareConfig(cfg, iniFile);
    return true;
}

bool ReadHardwareConfig(const SettingsFile& file, int instrument, HardwareConfig& cfg) {
    return ReadHardwareConfig(instrument, cfg, file.Name());
}

int CompleteHardwareConfig(HardwareConfig& cfg, const std::filesystem::path& iniFile) {
    cfg.Channels = 2;
    if (cfg.DriverType == kDriverTypeSimulated) {
        SetDemoConfig(cfg);
    } else {
        ReadDeviceSection(cfg, iniFile);
    }
    cfg.BoardType = BoardTypeFromModel(cfg.DriverType, cfg.Model.ToString());
    return 0;
}

bool ReadDeviceSection(HardwareConfig& cfg, const std::filesystem::path& iniFile) {
    const std::string section = "Device " + std::to_string(cfg.Device);
    // A value beyond the 16-bit range cannot be a port, level or channel:
    // the default stands in for it.
    cfg.BaseAddress = ClampToInt16OrDefault(platform::GetProfileInt(section, "Address", kDefaultBaseAddress, iniFile),
                                            kDefaultBaseAddress);
    cfg.Irq = ClampToInt16OrDefault(platform::GetProfileInt(section, "AI IRQ", kDefaultIrq, iniFile), kDefaultIrq);
    cfg.Dma = ClampToInt16OrDefault(platform::GetProfileInt(section, "AI DMA 1", kDefaultDma, iniFile), kDefaultDma);
    return true;
}

void SetDemoConfig(HardwareConfig& cfg) {
    cfg.DriverType = kDriverTypeSimulated;
    cfg.ConfigFile = "Demo";
    cfg.Device = 0;
    cfg.BoardCount = 1;
    cfg.Channels = 2;
    cfg.Chn0 = 0;
    cfg.Chn1 = 1;
    cfg.Model = "Demo";
    cfg.BaseAddress = 0;
}

bool ReadBoardConfigFile(HardwareConfig& cfg) {
    cfg.Coupling = "DC";
    cfg.Channels = 2;
    cfg.BoardCount = 0;

    // Only a regular file counts as opened: a folder would read as empty and
    // a pipe or device could block or never end. The check is made on what
    // was opened, so nothing swapped in after a look at the name can block.
    const std::filesystem::path path(cfg.ConfigFile);
    std::string bytes;
    int error = 0;
    if (!platform::ReadRegularFile(path, platform::FollowLinks::Yes, bytes, kMaxBoardConfigBytes, &error)) {
        return false;
    }
    std::istringstream in(std::move(bytes));

    std::int16_t block = 0;
    std::string line;
    try {
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string_view lineView(line);
            const std::string_view key = platform::ascii::TrimSpaces(lineView.substr(0, kKeyColumns));
            // A line too short to reach the value columns has no value: it
            // never borrows one from the line before.
            const std::string_view value = lineView.size() >= kKeyColumns
                                               ? platform::ascii::TrimSpaces(lineView.substr(kValueStart))
                                               : std::string_view();

            if (key == "Board") {
                ++cfg.BoardCount;
                block = rt::CInt(value);
                continue;
            }
            if (block != cfg.Device || value.empty()) continue;
            // Later lines of the same key win: every match is applied.
            for (const BoardKey& k : kBoardKeys) {
                if (k.key != key) continue;
                if (k.kind == FieldKind::Text) {
                    cfg.*(k.text) = platform::Variant(value);
                } else {
                    cfg.*(k.integer) = rt::CInt(value);
                }
                break;
            }
        }
    } catch (const rt::RuntimeError&) {
        // A malformed number ends the reading; what was read stays.
    }
    return true;
}

} // namespace zembra::core
