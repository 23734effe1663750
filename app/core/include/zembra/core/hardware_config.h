// One instrument's hardware configuration and the readers that fill it from
// the settings file, the board configuration file or the simulated instrument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zembra/platform/variant.h"

namespace zembra::core {

// Back-end kinds stored in HardwareConfig::DriverType.
constexpr std::int16_t kDriverTypeSimulated = 0;
constexpr std::int16_t kDriverTypeDriverProduct = 3;
constexpr std::int16_t kDriverTypeBoardFirst = 21;
constexpr std::int16_t kDriverTypeBoardLast = 25;

// Device-section defaults used when the settings file has no such key.
constexpr std::int16_t kDefaultBaseAddress = 768;
constexpr std::int16_t kDefaultIrq = 5;
constexpr std::int16_t kDefaultDma = 5;

// The hardware configuration of one instrument. Integers are 16-bit signed;
// the text fields read from the board configuration file are variants that
// hold a text, or are empty when the file never set them.
struct HardwareConfig {
    bool DriverLoaded = false;    // the control loaded the back end without failure
    std::string DriverName;       // driver name of the back-end kind (set when selected)
    std::int16_t ApplyFlag = 0;   // cleared each time the settings are applied
    std::int16_t DriverType = 0;  // 0 simulated, 3 driver product, 21..25 board families
    std::int16_t BaseAddress = 0; // board I/O base address
    std::string InstrumentName;   // product name handed to the control
    std::string ConfigFile;       // board configuration file; "Demo" when simulated
    std::int16_t Device = 0;      // device number (settings section, board block)
    std::int16_t BoardType = 0;   // board model index from DriverType and Model
    std::int16_t Channels = 0;    // analog input channels
    std::int16_t Irq = 0;         // interrupt level
    std::int16_t Dma = 0;         // DMA channel
    std::int16_t BoardCount = 0;  // board blocks seen in the configuration file
    platform::Variant ADChanConfig;
    platform::Variant ADChanMode;
    platform::Variant ADCommonMode;
    platform::Variant Coupling; // "DC" when the file has none
    platform::Variant Model;    // board model name; "Demo" when simulated
    platform::Variant NumEXP;   // expansion accessories, passed to the control
    platform::Variant NumSSH;
    platform::Variant Segment;
    platform::Variant TransferWidth;
    platform::Variant ZeroWaitState;
    std::int16_t Chn0 = 0; // hardware channel of display channel 1
    std::int16_t Chn1 = 0; // hardware channel of display channel 2
};

class SettingsFile;

// Reads instrument `instrument`'s keys from section System_Setup of the
// settings file `iniFile`, then completes the record from the device section
// (real back ends) or the simulated values. Always true.
[[nodiscard]] bool ReadHardwareConfig(int instrument, HardwareConfig& cfg, const std::filesystem::path& iniFile);
// As above, on the settings file `file` names (the instrument's IniFile).
[[nodiscard]] bool ReadHardwareConfig(const SettingsFile& file, int instrument, HardwareConfig& cfg);

// Channels := 2, then the simulated values or the device section, then the
// board model index. Returns 0.
int CompleteHardwareConfig(HardwareConfig& cfg, const std::filesystem::path& iniFile);

// Base address, interrupt and DMA from section "Device <n>". Always true.
bool ReadDeviceSection(HardwareConfig& cfg, const std::filesystem::path& iniFile);

// The simulated instrument's values; fields it does not name stay unchanged.
void SetDemoConfig(HardwareConfig& cfg);

// Reads the board configuration file named by cfg.ConfigFile. False when the
// file cannot be opened (Coupling, Channels and BoardCount are then already
// reset); true otherwise, also when a malformed number ends the reading early.
[[nodiscard]] bool ReadBoardConfigFile(HardwareConfig& cfg);

} // namespace zembra::core
