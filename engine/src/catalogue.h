// The catalogue of simulated drivers, their devices and the input signals of
// the boards: built in, or read from $XDG_CONFIG_HOME/zembra/engine.ini.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zembra/engine/kavonet32.h"

namespace zembra::engine {

struct SignalSpec {
    std::int32_t shape = kSignalSine;
    double amplitude = 1.0; // volts
    double frequency = 50.0; // hertz
    double offset = 0.0;     // volts
};

struct DeviceSpec {
    std::string model;
    std::int32_t channels = 16;
    std::int32_t bits = 12;
    std::vector<KvGainEntry> gains;
    std::int32_t minTics = 25;
    float ticPeriod = 1e-7f;    // seconds
    bool rateGenerator = true;  // else only the burst generator
    bool dma = true;
    bool interrupt = true;
    std::int32_t bus = 0;       // 0 ISA, 3 PCI
    bool externalTrigger = true;
};

struct DriverSpec {
    std::string name;
    std::string file;
    std::vector<DeviceSpec> devices;
};

struct Catalogue {
    std::vector<DriverSpec> drivers; // the first is the default driver
    SignalSpec signals[256];
    SignalSpec trigger;              // the external trigger input
};

// The built-in catalogue.
Catalogue BuiltInCatalogue();
// The built-in catalogue, changed by engine.ini where that file gives values.
Catalogue LoadCatalogue();
// The signal's value in volts at a time in seconds.
double SignalValue(const SignalSpec& signal, double seconds);

} // namespace zembra::engine
