// Fuzz harness of the simulated engine's catalogue file engine.ini: the input
// is the file. Checks that the catalogue read from it keeps every device
// within what a simulated board can be, that reading the same file twice
// gives the same catalogue, and that every simulated input gives finite
// volts within its amplitude around its offset at any time.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "profile_scratch.h"
#include "zembra/engine/catalogue.h"

namespace ze = zembra::engine;

namespace {

std::filesystem::path CatalogueFile() {
    static const std::filesystem::path file = [] {
        const auto config = zembra::fuzz::ScratchDirectory() / "config";
        std::filesystem::create_directories(config / "zembra");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        return config / "zembra" / "engine.ini";
    }();
    return file;
}

bool SameSignal(const ze::SignalSpec& a, const ze::SignalSpec& b) {
    auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.shape == b.shape && same(a.amplitude, b.amplitude) && same(a.frequency, b.frequency) &&
           same(a.offset, b.offset);
}

void CheckSignal(const ze::SignalSpec& signal, const std::string& name) {
    if (!std::isfinite(signal.amplitude) || !std::isfinite(signal.frequency) || !std::isfinite(signal.offset)) {
        ZFUZZ_CHECK(false, name + ": a catalogue number is not finite");
    }
    const double bound = std::fabs(signal.offset) + std::fabs(signal.amplitude);
    for (double t : {0.0, 1e-7, 0.013, 0.25, 1.0, 3600.0, 86400.0 * 365}) {
        const double v = ze::SignalValue(signal, t);
        ZFUZZ_CHECK(std::isfinite(v) && std::fabs(v) <= bound * (1 + 1e-12),
                    name + " gives " + std::to_string(v) + " volts at " + std::to_string(t) + " s");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CatalogueFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(CatalogueFile(), text), "scratch file");

    const ze::Catalogue catalogue = ze::LoadCatalogue();
    ZFUZZ_CHECK(!catalogue.drivers.empty() && catalogue.drivers.size() <= 16, "driver count");
    for (const auto& driver : catalogue.drivers) {
        ZFUZZ_CHECK(!driver.name.empty(), "a driver without a name");
        ZFUZZ_CHECK(!driver.devices.empty() && driver.devices.size() <= 6, "device count of " + driver.name);
        for (const auto& device : driver.devices) {
            ZFUZZ_CHECK(device.channels >= 1 && device.channels <= 256, "channel count");
            ZFUZZ_CHECK(device.bits >= 8 && device.bits <= 16, "converter bits");
            ZFUZZ_CHECK(device.minTics >= 1, "minimum tics");
            // "none" gives a device without a gain table; any other has 1..32 entries.
            ZFUZZ_CHECK(device.gains.size() <= ze::kMaxGainEntries, "gain table size");
            ZFUZZ_CHECK(device.aoGains.size() <= ze::kMaxGainEntries, "output range table size");
            for (const auto& gain : device.gains) {
                ZFUZZ_CHECK(std::isfinite(gain.multiplier) && std::isfinite(gain.minVolts) &&
                                std::isfinite(gain.maxVolts) && gain.minVolts < gain.maxVolts,
                            "a gain entry without a finite range");
            }
        }
    }
    for (int ch = 0; ch < 256; ++ch) {
        CheckSignal(catalogue.signals[ch], "Signal" + std::to_string(ch));
    }
    CheckSignal(catalogue.trigger, "Trigger");

    // The same file gives the same catalogue.
    const ze::Catalogue again = ze::LoadCatalogue();
    ZFUZZ_CHECK(again.drivers.size() == catalogue.drivers.size(), "a second read gives other drivers");
    for (int ch = 0; ch < 256; ++ch) {
        ZFUZZ_CHECK(SameSignal(again.signals[ch], catalogue.signals[ch]), "a second read gives other signals");
    }
    zembra::fuzz::DropProfileScratch(CatalogueFile());
    return 0;
}
