// The catalogue of simulated drivers, their devices and the input signals of
// the boards: built in, or read from $XDG_CONFIG_HOME/zembra/engine.ini (the
// keys are described at the top of catalogue.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zembra/engine/kavonet32.h"

namespace zembra::engine {

// Limits every catalogue number is held to: what a simulated input and a
// simulated board can do.
inline constexpr double kMaxSignalVolts = 1000.0;  // amplitude and offset, either sign
inline constexpr double kMaxSignalHertz = 1e9;     // frequency (0 = constant)
inline constexpr double kMaxRangeVolts = 1000.0;   // ends of a gain range, either sign
inline constexpr std::size_t kMaxGainEntries = 32; // entries of one gain table

struct SignalSpec {
    std::int32_t shape = kSignalSine;
    double amplitude = 1.0;  // volts
    double frequency = 50.0; // hertz
    double offset = 0.0;     // volts
};

struct DeviceSpec {
    std::string model;
    std::int32_t channels = 16;     // analogue inputs, 1..256
    std::int32_t bits = 12;         // converter resolution, 8..16
    std::vector<KvGainEntry> gains; // analogue-input gain table; empty = none
    std::int32_t minTics = 25;      // shortest sample period in tics
    float ticPeriod = 1e-7f;        // seconds
    bool rateGenerator = true;      // else only the burst generator
    bool dma = true;
    bool interrupt = true;
    std::int32_t bus = 0;          // bits 0-2 of Dev_Flags: 0 ISA, 3 PCI, ...
    std::int32_t flags = 0;        // the other bits of Dev_Flags
    std::int32_t aiFlags = 8 | 16; // AI_Flags
    std::int64_t address = -1;     // Dev_Addr; -1: by bus (0x300, PCI 0xFE000000)
    bool externalTrigger = true;
    std::int32_t aoChannels = 2;      // analogue outputs, 0..16
    std::int32_t aoBits = 12;         // 8..16
    std::vector<KvGainEntry> aoGains; // analogue-output ranges; empty = none
    std::int32_t diPorts = 1;         // 8-bit digital input ports, 0..4
    std::int32_t doPorts = 1;         // 8-bit digital output ports, 0..4
    std::int32_t counters = 1;        // counter/timer channels, 0..4
};

struct DriverSpec {
    std::string name;
    std::string file;
    std::vector<DeviceSpec> devices;
};

struct Catalogue {
    std::vector<DriverSpec> drivers; // the first is the default driver
    SignalSpec signals[256];
    SignalSpec trigger; // the external trigger input
};

// The built-in catalogue.
Catalogue BuiltInCatalogue();
// The built-in catalogue, changed by engine.ini where that file gives values.
Catalogue LoadCatalogue();
// The signal's value in volts at a time in seconds.
double SignalValue(const SignalSpec& signal, double seconds);
// The signal held to the limits above (non-finite numbers become 0).
SignalSpec BoundSignal(SignalSpec signal);
// Parses a gain table ("code:min:max[:multiplier], ..." or "none"); false,
// with `out` untouched, when any entry is malformed or out of bounds.
bool ParseGainTable(std::string_view text, std::vector<KvGainEntry>& out);

} // namespace zembra::engine
