// The catalogue of simulated drivers and input signals.
#include "catalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string_view>

#include "zembra/platform/paths.h"
#include "zembra/platform/profile.h"

namespace zembra::engine {

namespace {

std::vector<KvGainEntry> BipolarGains() {
    return {{0, 1.0f, -10.0f, 10.0f}, {1, 2.0f, -5.0f, 5.0f}, {2, 4.0f, -2.5f, 2.5f}, {3, 8.0f, -1.25f, 1.25f}};
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool ParseDouble(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Reads a value of the ini file; keeps the current value when the key is
// missing or not a finite number.
void ReadDouble(std::string_view section, std::string_view key, double& value, const std::filesystem::path& file) {
    double parsed = 0.0;
    if (ParseDouble(platform::GetProfileString(section, key, "", 64, file), parsed)) {
        value = parsed;
    }
}

void ReadSignal(std::string_view section, SignalSpec& signal, const std::filesystem::path& file) {
    const std::string shape = Lower(platform::GetProfileString(section, "Shape", "", 32, file));
    if (shape == "sine") {
        signal.shape = kSignalSine;
    } else if (shape == "square") {
        signal.shape = kSignalSquare;
    } else if (shape == "triangle") {
        signal.shape = kSignalTriangle;
    } else if (shape == "dc") {
        signal.shape = kSignalDc;
    }
    ReadDouble(section, "Amplitude", signal.amplitude, file);
    ReadDouble(section, "Frequency", signal.frequency, file);
    ReadDouble(section, "Offset", signal.offset, file);
}

} // namespace

Catalogue BuiltInCatalogue() {
    Catalogue c;
    DeviceSpec isa;
    isa.model = "ZS-1612";
    isa.gains = BipolarGains();
    DeviceSpec pci = isa;
    pci.model = "ZS-1612PCI";
    pci.bus = 3;
    pci.minTics = 10;
    c.drivers.push_back({"ZSIM16", "zsim16.drv", {isa, pci}});

    DeviceSpec single;
    single.model = "ZS-101";
    single.channels = 1;
    single.gains = {{0, 1.0f, -5.0f, 5.0f}, {1, 1.0f, 0.0f, 10.0f}};
    single.minTics = 100;
    single.rateGenerator = false;
    single.dma = false;
    single.externalTrigger = false;
    c.drivers.push_back({"ZSIM1", "zsim1.drv", {single}});

    DeviceSpec slow = isa;
    slow.model = "HV-812";
    slow.channels = 8;
    c.drivers.push_back({"HOLVEN", "holven.drv", {slow}});

    for (int ch = 0; ch < 256; ++ch) {
        SignalSpec& s = c.signals[ch];
        switch (ch) {
        case 0: s = {kSignalSine, 1.0, 50.0, 0.0}; break;
        case 1: s = {kSignalTriangle, 2.0, 20.0, 0.0}; break;
        case 2: s = {kSignalSquare, 1.5, 10.0, 0.0}; break;
        case 3: s = {kSignalDc, 0.5, 0.0, 0.0}; break;
        default: s = {kSignalSine, 1.0, 10.0 * (ch + 1), 0.0}; break;
        }
    }
    c.trigger = {kSignalSquare, 2.5, 10.0, 2.5};
    return c;
}

Catalogue LoadCatalogue() {
    Catalogue c = BuiltInCatalogue();
    const std::filesystem::path file = platform::UserConfigDirectory() / "engine.ini";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return c;
    }
    // Drivers: [Driver1], [Driver2], ... replace the built-in list when the first exists.
    std::vector<DriverSpec> drivers;
    for (int k = 1; k <= 16; ++k) {
        const std::string section = "Driver" + std::to_string(k);
        const std::string name = platform::GetProfileString(section, "Name", "", 80, file);
        if (name.empty()) {
            break;
        }
        DeviceSpec device;
        device.model = platform::GetProfileString(section, "Model", "ZS-SIM", 64, file);
        device.gains = BipolarGains();
        device.channels = std::clamp(platform::GetProfileInt(section, "Channels", 16, file), 1, 256);
        device.bits = std::clamp(platform::GetProfileInt(section, "Bits", 12, file), 8, 16);
        device.minTics = std::max(1, platform::GetProfileInt(section, "MinTics", 25, file));
        device.dma = platform::GetProfileInt(section, "DMA", 1, file) != 0;
        device.bus = Lower(platform::GetProfileString(section, "Bus", "ISA", 16, file)) == "pci" ? 3 : 0;
        const int count = std::clamp(platform::GetProfileInt(section, "Devices", 1, file), 1, 6);
        DriverSpec driver{name, platform::GetProfileString(section, "File", name + ".drv", 80, file), {}};
        driver.devices.assign(static_cast<std::size_t>(count), device);
        drivers.push_back(std::move(driver));
    }
    if (!drivers.empty()) {
        c.drivers = std::move(drivers);
    }
    for (int ch = 0; ch < 256; ++ch) {
        ReadSignal("Signal" + std::to_string(ch), c.signals[ch], file);
    }
    ReadSignal("Trigger", c.trigger, file);
    return c;
}

double SignalValue(const SignalSpec& signal, double seconds) {
    const double phase = signal.frequency * seconds;
    const double frac = phase - std::floor(phase);
    switch (signal.shape) {
    case kSignalSine: return signal.offset + signal.amplitude * std::sin(2.0 * std::numbers::pi * phase);
    case kSignalSquare: return signal.offset + (frac < 0.5 ? signal.amplitude : -signal.amplitude);
    case kSignalTriangle:
        return signal.offset + signal.amplitude * (frac < 0.5 ? 4.0 * frac - 1.0 : 3.0 - 4.0 * frac);
    default: return signal.offset + signal.amplitude;
    }
}

} // namespace zembra::engine
