// The catalogue of simulated drivers and input signals.
//
// engine.ini ($XDG_CONFIG_HOME/zembra/engine.ini) changes the built-in
// catalogue. Section and key names match without regard to ASCII case.
//
// Drivers: [Driver1], [Driver2], ... (at most 16, read until the first one
// without a Name); when [Driver1] has a Name they replace the built-in list,
// and the first is the default driver ("FindDrv").
//   Name     the driver's name, as OpenKavonet takes it (required)
//   File     the driver's file, as GetModuleFileName16 gives it and
//            OpenKavonet also takes (default: Name + ".drv")
//   Devices  number of devices, 1..6 (default 1)
//   and any device key below, as the value for every device of the driver.
// Devices: [Driver<n>.Device<m>], m = 0 .. Devices-1, with device keys that
// override the driver's for that device alone.
//   Model         model text (default "ZS-SIM"); ReturnMessageString gives it
//                 for the descriptor's Dev_ModelCode
//   Channels      analogue inputs, 1..256 (default 16)
//   Bits          converter resolution, 8..16 (default 12)
//   Gains         analogue-input gain table: entries "code:min:max" or
//                 "code:min:max:multiplier" separated by ','; code -32768..32767,
//                 min < max in volts within +-1000, at most 32 entries; the
//                 multiplier defaults to the widest span of the same polarity
//                 over the entry's span. "none" gives a device without a gain
//                 table. A code step of a range is (max - min) / 2^Bits, so max
//                 is one step above the top code's volts. Default: the four
//                 bipolar ranges +-10, +-5, +-2.5, +-1.25 V, codes 0-3.
//   MinTics       shortest sample period in tics, 1..1000000 (default 25)
//   TicPeriod     seconds per tic, 1e-9..1 (default 1e-7)
//   RateGenerator 0/1: the sample clock has a rate generator (default 1)
//   DMA, Interrupt 0/1: the modes are available (default 1)
//   ExtTrigger    0/1: an external trigger input (default 1)
//   Bus           ISA, EISA, MCA, PCI, PCMCIA, ISAPNP, SCSI or 0..7: bits 0-2
//                 of Dev_Flags (default ISA)
//   Flags         the other bits of Dev_Flags (bits 0-2 are ignored; default 0)
//   AIFlags       AI_Flags (default 24: buffered, same gain for the channel list)
//   Address       Dev_Addr, decimal or 0x hex; a high word of 0 is an I/O
//                 address (default 0x300, PCI 0xFE000000)
//   AOChannels    analogue outputs, 0..16 (default 2)
//   AOBits        output resolution, 8..16 (default 12)
//   AOGains       analogue-output ranges, as Gains (default one range +-10 V, code 0)
//   DIPorts, DOPorts  8-bit digital input and output ports, 0..4 (default 1);
//                 the digital inputs are the external trigger line (when there
//                 is one) and then the ports; input port k reads back output port k
//   Counters      counter/timer channels, 0..4 (default 1)
// A value that is not a number, or a gain table that is malformed, keeps the
// default; numbers are held to the ranges given.
//
// Signals: [Signal0] .. [Signal255] (physical inputs) and [Trigger] (the
// external trigger input):
//   Shape      sine, square, triangle or dc
//   Amplitude  volts, held to +-1000
//   Frequency  hertz, held to 0..1e9
//   Offset     volts, held to +-1000
#include "zembra/engine/catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "zembra/platform/ascii.h"
#include "zembra/platform/paths.h"
#include "zembra/platform/profile.h"

namespace zembra::engine {

namespace {

std::vector<KvGainEntry> BipolarGains() {
    return {{0, 1.0f, -10.0f, 10.0f}, {1, 2.0f, -5.0f, 5.0f}, {2, 4.0f, -2.5f, 2.5f}, {3, 8.0f, -1.25f, 1.25f}};
}

std::optional<double> ParseDouble(std::string_view text) {
    text = platform::ascii::TrimBlanks(text);
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    text = platform::ascii::TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || ptr != text.data() + text.size() || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

// The value of a key: the device's section first, then the driver's. A
// section the file does not have is left out once here rather than asked
// for every key.
class Sections {
public:
    Sections(platform::ProfileImage& file, std::string driver, std::string device)
        : m_file(file), m_driver(std::move(driver)), m_device(std::move(device)) {
        for (std::string* section : {&m_device, &m_driver}) {
            if (!section->empty() && !m_file.HasSection(*section)) {
                section->clear();
            }
        }
    }
    std::optional<std::string> Get(std::string_view key) const {
        // A value never holds a line break, so this marks a missing key.
        constexpr std::string_view kMissing = "\n";
        for (const std::string* section : {&m_device, &m_driver}) {
            if (section->empty()) {
                continue;
            }
            std::string v = platform::GetProfileString(m_file, *section, key, kMissing, 256);
            if (v != kMissing) {
                return v;
            }
        }
        return std::nullopt;
    }
    void Integer(std::string_view key, std::int32_t& value, std::int64_t lo, std::int64_t hi) const {
        if (auto text = Get(key)) {
            if (auto v = ParseInteger(*text)) {
                value = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, lo, hi));
            }
        }
    }
    void Flag(std::string_view key, bool& value) const {
        std::int32_t v = value ? 1 : 0;
        Integer(key, v, 0, 1);
        value = v != 0;
    }

private:
    platform::ProfileImage& m_file;
    std::string m_driver;
    std::string m_device;
};

std::optional<std::int32_t> BusCode(std::string_view text) {
    static constexpr std::string_view kNames[] = {"isa", "eisa", "mca", "pci", "pcmcia", "isapnp", "scsi"};
    const std::string lower = platform::ascii::ToLower(platform::ascii::TrimBlanks(text));
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (lower == kNames[i]) {
            return static_cast<std::int32_t>(i);
        }
    }
    if (auto v = ParseInteger(lower); v && *v >= 0 && *v <= 7) {
        return static_cast<std::int32_t>(*v);
    }
    return std::nullopt;
}

void ReadDevice(const Sections& s, DeviceSpec& d) {
    if (auto model = s.Get("Model")) {
        d.model = model->substr(0, 63);
    }
    s.Integer("Channels", d.channels, 1, 256);
    s.Integer("Bits", d.bits, 8, 16);
    if (auto text = s.Get("Gains")) {
        ParseGainTable(*text, d.gains);
    }
    s.Integer("MinTics", d.minTics, 1, 1'000'000);
    if (auto text = s.Get("TicPeriod")) {
        if (auto v = ParseDouble(*text)) {
            d.ticPeriod = static_cast<float>(std::clamp(*v, 1e-9, 1.0));
        }
    }
    s.Flag("RateGenerator", d.rateGenerator);
    s.Flag("DMA", d.dma);
    s.Flag("Interrupt", d.interrupt);
    s.Flag("ExtTrigger", d.externalTrigger);
    if (auto text = s.Get("Bus")) {
        if (auto bus = BusCode(*text)) {
            d.bus = *bus;
        }
    }
    if (auto text = s.Get("Flags")) {
        if (auto v = ParseInteger(*text)) {
            d.flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v) & ~7u);
        }
    }
    if (auto text = s.Get("AIFlags")) {
        if (auto v = ParseInteger(*text)) {
            d.aiFlags = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
        }
    }
    if (auto text = s.Get("Address")) {
        if (auto v = ParseInteger(*text); v && *v >= 0) {
            d.address = *v;
        }
    }
    s.Integer("AOChannels", d.aoChannels, 0, 16);
    s.Integer("AOBits", d.aoBits, 8, 16);
    if (auto text = s.Get("AOGains")) {
        ParseGainTable(*text, d.aoGains);
    }
    s.Integer("DIPorts", d.diPorts, 0, 4);
    s.Integer("DOPorts", d.doPorts, 0, 4);
    s.Integer("Counters", d.counters, 0, 4);
}

void ReadSignal(std::string_view section, SignalSpec& signal, platform::ProfileImage& file) {
    if (!file.HasSection(section)) {
        signal = BoundSignal(signal); // no key of it can be there
        return;
    }
    const std::string shape = platform::ascii::ToLower(platform::GetProfileString(file, section, "Shape", "", 32));
    if (shape == "sine") {
        signal.shape = kSignalSine;
    } else if (shape == "square") {
        signal.shape = kSignalSquare;
    } else if (shape == "triangle") {
        signal.shape = kSignalTriangle;
    } else if (shape == "dc") {
        signal.shape = kSignalDc;
    }
    for (auto [key, value] : {std::pair<const char*, double*>{"Amplitude", &signal.amplitude},
                              {"Frequency", &signal.frequency},
                              {"Offset", &signal.offset}}) {
        if (auto v = ParseDouble(platform::GetProfileString(file, section, key, "", 64))) {
            *value = *v;
        }
    }
    signal = BoundSignal(signal);
}

} // namespace

bool ParseGainTable(std::string_view text, std::vector<KvGainEntry>& out) {
    text = platform::ascii::TrimBlanks(text);
    if (platform::ascii::ToLower(text) == "none") {
        out.clear();
        return true;
    }
    std::vector<KvGainEntry> entries;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = platform::ascii::TrimBlanks(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (comma != std::string_view::npos && platform::ascii::TrimBlanks(text).empty()) {
            return false; // a list ending in ','
        }
        std::string_view fields[4];
        std::size_t n = 0;
        while (n < 4) {
            const std::size_t colon = item.find(':');
            fields[n++] = item.substr(0, colon);
            if (colon == std::string_view::npos) {
                item = {};
                break;
            }
            item = item.substr(colon + 1);
        }
        if (!item.empty() || n < 3 || entries.size() >= kMaxGainEntries) {
            return false;
        }
        const auto code = ParseInteger(fields[0]);
        const auto lo = ParseDouble(fields[1]);
        const auto hi = ParseDouble(fields[2]);
        if (!code || *code < -32768 || *code > 32767 || !lo || !hi || !(*lo < *hi) || *lo < -kMaxRangeVolts ||
            *hi > kMaxRangeVolts) {
            return false;
        }
        float multiplier = 0.0f; // filled below when not given
        if (n == 4) {
            const auto m = ParseDouble(fields[3]);
            if (!m || !(*m > 0.0) || *m > 1e6) {
                return false;
            }
            multiplier = static_cast<float>(*m);
        }
        entries.push_back(
            {static_cast<std::int16_t>(*code), multiplier, static_cast<float>(*lo), static_cast<float>(*hi)});
    }
    if (entries.empty()) {
        return false;
    }
    for (KvGainEntry& e : entries) {
        if (e.multiplier > 0.0f) {
            continue;
        }
        const bool bipolar = e.minVolts < 0.0f;
        double widest = 0.0;
        for (const KvGainEntry& other : entries) {
            if ((other.minVolts < 0.0f) == bipolar) {
                widest = std::max(widest, double(other.maxVolts) - other.minVolts);
            }
        }
        e.multiplier = static_cast<float>(widest / (double(e.maxVolts) - e.minVolts));
    }
    out = std::move(entries);
    return true;
}

SignalSpec BoundSignal(SignalSpec s) {
    const auto bound = [](double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0; };
    s.amplitude = bound(s.amplitude, -kMaxSignalVolts, kMaxSignalVolts);
    s.offset = bound(s.offset, -kMaxSignalVolts, kMaxSignalVolts);
    s.frequency = bound(s.frequency, 0.0, kMaxSignalHertz);
    return s;
}

Catalogue BuiltInCatalogue() {
    Catalogue c;
    DeviceSpec isa;
    isa.model = "ZS-1612";
    isa.gains = BipolarGains();
    isa.aoGains = {{0, 1.0f, -10.0f, 10.0f}};
    DeviceSpec pci = isa;
    pci.model = "ZS-1612PCI";
    pci.bus = 3;
    pci.minTics = 10;
    // The PCI board adds the unipolar ranges.
    for (const KvGainEntry& g : BipolarGains()) {
        pci.gains.push_back({static_cast<std::int16_t>(g.code + 4), g.multiplier, 0.0f, g.maxVolts});
    }
    pci.aiFlags |= 32; // ranges vary per channel
    c.drivers.push_back({"ZSIM16", "zsim16.drv", {isa, pci}});

    DeviceSpec single;
    single.model = "ZS-101";
    single.channels = 1;
    single.gains = {{0, 1.0f, -5.0f, 5.0f}, {1, 1.0f, 0.0f, 10.0f}};
    single.minTics = 100;
    single.rateGenerator = false;
    single.dma = false;
    single.externalTrigger = false;
    single.aoChannels = 0;
    c.drivers.push_back({"ZSIM1", "zsim1.drv", {single}});

    DeviceSpec slow = isa;
    slow.model = "HV-812";
    slow.channels = 8;
    c.drivers.push_back({"HOLVEN", "holven.drv", {slow}});

    for (int ch = 0; ch < 256; ++ch) {
        SignalSpec& s = c.signals[ch];
        switch (ch) {
        case 0:
            s = {kSignalSine, 1.0, 50.0, 0.0};
            break;
        case 1:
            s = {kSignalTriangle, 2.0, 20.0, 0.0};
            break;
        case 2:
            s = {kSignalSquare, 1.5, 10.0, 0.0};
            break;
        case 3:
            s = {kSignalDc, 0.5, 0.0, 0.0};
            break;
        default:
            s = {kSignalSine, 1.0, 10.0 * (ch + 1), 0.0};
            break;
        }
    }
    c.trigger = {kSignalSquare, 2.5, 10.0, 2.5};
    return c;
}

Catalogue LoadCatalogue() {
    Catalogue c = BuiltInCatalogue();
    const std::filesystem::path path = platform::UserConfigDirectory() / "engine.ini";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return c;
    }
    platform::ProfileImage file(path); // one reading of the file for all keys
    std::vector<DriverSpec> drivers;
    for (int k = 1; k <= 16; ++k) {
        const std::string section = "Driver" + std::to_string(k);
        const std::string name = platform::GetProfileString(file, section, "Name", "", 80);
        if (name.empty()) {
            break;
        }
        DeviceSpec base;
        base.model = "ZS-SIM";
        base.gains = BipolarGains();
        base.aoGains = {{0, 1.0f, -10.0f, 10.0f}};
        ReadDevice(Sections(file, section, ""), base);
        std::int32_t count = 1;
        Sections(file, section, "").Integer("Devices", count, 1, 6);
        DriverSpec driver{name, platform::GetProfileString(file, section, "File", name + ".drv", 80), {}};
        for (std::int32_t m = 0; m < count; ++m) {
            DeviceSpec device = base;
            ReadDevice(Sections(file, section, section + ".Device" + std::to_string(m)), device);
            driver.devices.push_back(std::move(device));
        }
        drivers.push_back(std::move(driver));
    }
    if (!drivers.empty()) {
        c.drivers = std::move(drivers);
    }
    // The channels' section names, made once: a catalogue looks at all 256.
    static const std::array<std::string, 256> kSignalSections = [] {
        std::array<std::string, 256> names;
        for (int ch = 0; ch < 256; ++ch) names[static_cast<std::size_t>(ch)] = "Signal" + std::to_string(ch);
        return names;
    }();
    for (int ch = 0; ch < 256; ++ch) {
        ReadSignal(kSignalSections[static_cast<std::size_t>(ch)], c.signals[ch], file);
    }
    ReadSignal("Trigger", c.trigger, file);
    return c;
}

double SignalValue(const SignalSpec& signal, double seconds) {
    const double phase = signal.frequency * seconds;
    const double frac = phase - std::floor(phase);
    switch (signal.shape) {
    case kSignalSine:
        return signal.offset + signal.amplitude * std::sin(2.0 * std::numbers::pi * phase);
    case kSignalSquare:
        return signal.offset + (frac < 0.5 ? signal.amplitude : -signal.amplitude);
    case kSignalTriangle:
        return signal.offset + signal.amplitude * (frac < 0.5 ? 4.0 * frac - 1.0 : 3.0 - 4.0 * frac);
    default:
        return signal.offset + signal.amplitude;
    }
}

} // namespace zembra::engine
