// The engine stand-in: drivers and logical devices from the catalogue,
// service requests over simulated boards, unit conversions, notifications,
// and the exported C entry points. One engine per process, guarded by one lock.
#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "address_table.h"
#include "catalogue.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/timers.h"

namespace zembra::engine {
namespace {

constexpr std::uint32_t kDriverVersion = 0x0104;
constexpr std::uint32_t kInterfaceVersion = 0x0002;
constexpr std::int32_t kMaxBuffers = 64;

template <typename T>
T ReadAt(const std::uint8_t* base, std::size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

struct MessageText {
    std::uint16_t code;
    const char* text;
};
constexpr MessageText kTexts[] = {
    {kKvOk, "No error"},
    {kKvErrBadDevice, "Invalid device number"},
    {kKvErrBadSubsystem, "Invalid subsystem"},
    {kKvErrBadMode, "Request mode not supported by the device"},
    {kKvErrNullPointer, "Invalid or null address in service request"},
    {kKvErrBadChannel, "Invalid channel"},
    {kKvErrBadGain, "Invalid gain code"},
    {kKvErrRateTooHigh, "Sample rate too high"},
    {kKvErrBadBufferList, "Invalid buffer list"},
    {kKvErrBusy, "Device busy"},
    {kKvErrInvalidRequest, "Invalid service request"},
    {kKvErrBadEvent, "Invalid event"},
    {kKvErrBadFormat, "Invalid data format"},
    {kKvErrNoDriver, "No driver open"},
    {kKvErrBadOperation, "Operation not supported"},
    {kKvErrBadSize, "Invalid size"},
    {kKvErrBadValue, "Invalid data value"},
    {kKvErrBadEventHandle, "Invalid event handle"},
    {kKvErrNoMemory, "Not enough memory for the sample buffers"},
    {kKvNoticeCode, "Zembra simulated acquisition engine"},
};

// A gain entry with what converting over its range needs, worked out once.
struct GainInfo {
    KvGainEntry entry{};
    double minVolts = 0.0;
    double step = 1.0;    // volts per code
    double invStep = 1.0; // codes per volt
    bool bipolar = false;
};

// The range a device without a gain table converts with.
constexpr KvGainEntry kFallbackGain{0, 1.0f, -10.0f, 10.0f};

GainInfo MakeGain(const KvGainEntry& g, std::int32_t bits) {
    GainInfo info;
    info.entry = g;
    info.minVolts = g.minVolts;
    info.step = (double(g.maxVolts) - g.minVolts) / double(std::uint64_t{1} << bits);
    info.invStep = 1.0 / info.step;
    info.bipolar = g.minVolts < 0.0f;
    return info;
}

// A device of a driver with its descriptor and the engine-owned tables the
// descriptor points to (mapped in the address table for the engine's life).
struct DeviceState {
    DeviceSpec spec;
    KvLDD ldd{};
    std::vector<std::uint8_t> gainTable, aoGainTable;
    std::vector<KvRangeEntry> aiRanges, aoRanges;
    std::vector<KvCounterEntry> counters;
    std::vector<KvDioChannelEntry> diChannels, doChannels;
    std::vector<GainInfo> aiGains, aoGains; // spec.gains and spec.aoGains, worked out
    GainInfo aiFallback, aoFallback;        // without a table
    // Simulated outputs, set by single-value conversions (under the engine lock).
    std::uint32_t aoCodes[16] = {};
    std::uint32_t doLatch[4] = {0xFF, 0xFF, 0xFF, 0xFF}; // per output port
    std::size_t firstDiPort = 0;                         // index of the first port among the digital inputs
};

struct Driver {
    std::string name;
    std::string file;
    std::vector<std::unique_ptr<DeviceState>> devices;
};

// How the samples of one subsystem of a device are coded.
struct Coding {
    bool analog = false;
    std::int32_t bits = 16; // significant bits of a sample
    std::int32_t bytes = 2; // bytes of a sample in a buffer
    std::int32_t channels = 0;
    const std::vector<GainInfo>* gains = nullptr; // analogue only
    const GainInfo* fallback = nullptr;           // analogue only: the range without a table
    bool output = false;                          // conversions go from the data into the buffer
};

bool FindGainIn(const Coding& coding, std::int32_t code, const GainInfo*& out) {
    if (coding.gains == nullptr || coding.gains->empty()) {
        out = coding.fallback;
        return code == 0 && out != nullptr;
    }
    for (const GainInfo& g : *coding.gains) {
        if (g.entry.code == code) {
            out = &g;
            return true;
        }
    }
    return false;
}

// The coding of a subsystem; false when the device has no such subsystem.
bool CodingOf(const DeviceState& d, std::int32_t subsystem, Coding& c) {
    switch (subsystem) {
    case KV_AI:
        c = {true, d.spec.bits, d.ldd.AI.Bytes, d.spec.channels, &d.aiGains, &d.aiFallback, false};
        return true;
    case KV_AO:
        if (d.spec.aoChannels <= 0) {
            return false;
        }
        c = {true, d.spec.aoBits, d.ldd.AO.Bytes, d.spec.aoChannels, &d.aoGains, &d.aoFallback, true};
        return true;
    case KV_DI:
        c = {false, 16, 2, d.ldd.DI.nChan, nullptr, nullptr, false};
        return true;
    case KV_DO:
        c = {false, 16, 2, d.ldd.DO.nChan, nullptr, nullptr, true};
        return true;
    case KV_CT:
        c = {false, 32, 4, d.ldd.CT_nChan, nullptr, nullptr, false};
        return true;
    default:
        return false;
    }
}

// Bytes of one array element of a conversion format; 0 for an unknown format.
std::uint32_t FormatBytes(std::int32_t format, std::int32_t nativeBytes) {
    switch (format) {
    case KV_tNATIVE:
        return static_cast<std::uint32_t>(nativeBytes);
    case KV_tBYTE:
        return 1;
    case KV_tINTEGER:
        return 2;
    case KV_tLONG:
        return 4;
    case KV_tSINGLE:
        return 4;
    case KV_tDOUBLE:
        return 8;
    default:
        return 0;
    }
}

std::uint32_t SampleMask(std::int32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The raw sample (true binary) that a simulated input in volts gives.
std::uint32_t Quantize(double volts, const KvGainEntry& g, std::int32_t bits) {
    const double steps = double(std::uint64_t{1} << bits);
    const double span = double(g.maxVolts) - g.minVolts;
    if (!std::isfinite(volts) || !(span > 0.0)) {
        return volts > 0.0 && span > 0.0 ? SampleMask(bits) : 0u; // +inf the top code; NaN, -inf the lowest
    }
    const double code = std::floor((volts - g.minVolts) / span * steps + 0.5);
    return static_cast<std::uint32_t>(std::clamp(code, 0.0, steps - 1.0));
}

// The conversion of one channel entry between raw samples and the formats.
struct PointCodec {
    Coding coding;
    const GainInfo* gain = nullptr; // of the point's channel entry; analogue only
    double scaling = 1.0;
    double offset = 0.0;

    bool Bipolar() const { return coding.analog && gain->bipolar; }
    std::int64_t Code(std::uint32_t raw) const {
        return Bipolar() ? std::int64_t{raw} - (std::int64_t{1} << (coding.bits - 1)) : std::int64_t{raw};
    }
    std::uint32_t RawOfCode(std::int64_t code) const {
        const std::int64_t raw = Bipolar() ? code + (std::int64_t{1} << (coding.bits - 1)) : code;
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(raw, 0, SampleMask(coding.bits)));
    }
    double Value(std::uint32_t raw) const {
        const double base = coding.analog ? gain->minVolts + double(raw) * gain->step : double(raw);
        return base * scaling + offset;
    }
    // A value as a single: held to the finite singles (a huge scaling never overflows the cast).
    static float Single(double v) { return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }
    std::uint32_t RawOfValue(double value) const {
        const double v = (value - offset) / scaling;
        const double top = double(SampleMask(coding.bits));
        const double raw = coding.analog ? std::floor((v - gain->minVolts) * gain->invStep + 0.5) : std::floor(v + 0.5);
        return static_cast<std::uint32_t>(std::clamp(raw, 0.0, top));
    }

    // Writes the raw sample as `format` at p.
    void Store(std::uint32_t raw, std::int32_t format, std::uint8_t* p) const {
        switch (format) {
        case KV_tNATIVE:
            if (coding.bytes == 1) {
                *p = static_cast<std::uint8_t>(raw);
            } else if (coding.bytes == 2) {
                const auto v = static_cast<std::uint16_t>(raw);
                std::memcpy(p, &v, 2);
            } else {
                std::memcpy(p, &raw, 4);
            }
            break;
        case KV_tBYTE: {
            const std::int64_t code = Code(raw);
            const auto v =
                static_cast<std::int8_t>(coding.analog && coding.bits > 8 ? code >> (coding.bits - 8) : (code & 0xFF));
            std::memcpy(p, &v, 1);
            break;
        }
        case KV_tINTEGER: {
            const auto v = static_cast<std::int16_t>(Code(raw));
            std::memcpy(p, &v, 2);
            break;
        }
        case KV_tLONG: {
            const auto v = static_cast<std::int32_t>(Code(raw));
            std::memcpy(p, &v, 4);
            break;
        }
        case KV_tSINGLE: {
            const float v = Single(Value(raw));
            std::memcpy(p, &v, 4);
            break;
        }
        default: {
            const double v = Value(raw);
            std::memcpy(p, &v, 8);
            break;
        }
        }
    }
    // The value at p as `format`; false for a non-finite real.
    bool Load(const std::uint8_t* p, std::int32_t format, std::uint32_t& raw) const {
        switch (format) {
        case KV_tNATIVE: {
            std::uint32_t v = 0;
            std::memcpy(&v, p, static_cast<std::size_t>(coding.bytes));
            raw = v & SampleMask(coding.bits);
            return true;
        }
        case KV_tBYTE: {
            std::int8_t v;
            std::memcpy(&v, p, 1);
            raw = coding.analog && coding.bits > 8
                      ? RawOfCode(std::int64_t{v} * (std::int64_t{1} << (coding.bits - 8)))
                      : RawOfCode(coding.analog ? std::int64_t{v} : std::int64_t{std::uint8_t(v)});
            return true;
        }
        case KV_tINTEGER: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            raw = RawOfCode(coding.analog ? std::int64_t{v} : std::int64_t{std::uint16_t(v)});
            return true;
        }
        case KV_tLONG: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            raw = RawOfCode(coding.analog || coding.bits < 32 ? std::int64_t{v} : std::int64_t{std::uint32_t(v)});
            return true;
        }
        case KV_tSINGLE: {
            float v;
            std::memcpy(&v, p, 4);
            if (!std::isfinite(v)) {
                return false;
            }
            raw = RawOfValue(v);
            return true;
        }
        default: {
            double v;
            std::memcpy(&v, p, 8);
            if (!std::isfinite(v)) {
                return false;
            }
            raw = RawOfValue(v);
            return true;
        }
        }
    }
};

std::uint32_t ReadSample(const std::uint8_t* p, std::int32_t bytes) {
    if (bytes == 1) {
        return *p;
    }
    if (bytes == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void WriteSample(std::uint8_t* p, std::int32_t bytes, std::uint32_t raw) {
    if (bytes == 1) {
        *p = static_cast<std::uint8_t>(raw);
    } else if (bytes == 2) {
        const auto v = static_cast<std::uint16_t>(raw);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &raw, 4);
    }
}

// The channels a request names, in scan order, with at most kMaxChannels entries.
constexpr std::size_t kMaxChannels = 256;
struct ChannelSet {
    KvChannelEntry entries[kMaxChannels];
    std::size_t n = 0;
};

// A pending event of a DataLost or StopEvent notification, read once by GetEvent.
struct PendingEvent {
    std::uint16_t handle = 0; // 0: free
    KvWindow window = 0;
    std::int32_t bufferIndex = 0;
    std::int32_t elementIndex = 0;
};
constexpr std::size_t kPendingEvents = 64;

struct Acquisition {
    bool running = false;  // filling (or waiting for its start event)
    bool finished = false; // stopped or complete: status done
    bool waitingStart = false;
    bool startReported = false;
    bool stopOnEvent = false; // the stop block's event ends it (terminal count or edge)
    KvWindow window = 0;
    std::int32_t device = 0;
    std::int32_t mode = 0;
    std::int32_t task = 0;
    std::vector<KvChannelEntry> channels;   // in scan order
    std::vector<KvGainEntry> gains;         // of each channel entry
    std::vector<std::uint8_t*> buffers;     // resolved again before each write
    std::vector<KvAddress> bufferAddresses; // the engine addresses of the buffers
    std::uint32_t bufferBytes = 0;
    std::int32_t bytesPerSample = 2;
    std::int64_t bufferElements = 0;
    std::int16_t notifyFlags = 0;
    std::int64_t elementNs = 0; // nanoseconds per element
    std::int64_t startNs = 0;   // time of element 0
    std::int64_t produced = 0;  // elements written so far
    std::int64_t notified = 0;  // buffers notified so far
    std::int64_t total = -1;    // elements until the stop event, -1 for none
    const DeviceState* device_ = nullptr;
};

// Thread-local state of the engine is small and read on every request: the
// initial-exec model keeps its reads free of calls.
#define ZEMBRA_ENGINE_TLS [[gnu::tls_model("initial-exec")]] thread_local
ZEMBRA_ENGINE_TLS KvHandle t_selected = 0; // the calling thread's current driver

struct Driver;
// The driver a thread's conversion requests reached last, valid while the
// open drivers and the selections are as they were then.
struct DriverChoice {
    std::uint64_t generation = 0;
    KvHandle hDriver = 0;
    KvHandle selected = 0;
    const Driver* driver = nullptr;
};
ZEMBRA_ENGINE_TLS DriverChoice t_choice;

class Engine {
public:
    Engine() : m_catalogue(LoadCatalogue()) {
        m_ports.fill(0xFF);
        BuildDrivers();
        m_kavonetMessage = platform::RegisterWindowMessage(kKavonetMessageName);
    }
    ~Engine() { m_ticker.reset(); }

    AddressTable& addresses() { return m_addresses; }

    // ---- drivers ----
    KvHandle Open(char* name) {
        std::lock_guard lock(m_mutex);
        if (name == nullptr) {
            return 0;
        }
        const std::string given(name, strnlen(name, 79));
        int index = -1;
        const bool pattern = given.find_first_of("*?") != std::string::npos;
        if (given.empty() || pattern || platform::ascii::EqualNoCase(given, kFindDriverName)) {
            index = m_drivers.empty() ? -1 : 0;
            if (index == 0) {
                const std::string& found = m_drivers[0]->name;
                const std::size_t n = std::min<std::size_t>(found.size(), 79);
                std::memcpy(name, found.data(), n);
                name[n] = '\0';
            }
        } else {
            for (std::size_t i = 0; i < m_drivers.size() && index < 0; ++i) {
                const Driver& d = *m_drivers[i];
                if (platform::ascii::EqualNoCase(given, d.name) || platform::ascii::EqualNoCase(given, d.file)) {
                    index = static_cast<int>(i);
                }
            }
        }
        if (index < 0) {
            return 0;
        }
        const KvHandle handle = m_nextHandle++;
        m_open[handle] = m_drivers[static_cast<std::size_t>(index)].get();
        m_current = handle;
        t_selected = handle;
        m_openGeneration.fetch_add(1, std::memory_order_release);
        return handle;
    }

    void Close(KvHandle handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(handle);
        if (it == m_open.end()) {
            return;
        }
        m_open.erase(it);
        m_acquisitions.erase(handle);
        if (m_current == handle) {
            m_current = m_open.empty() ? 0 : m_open.begin()->first;
        }
        m_openGeneration.fetch_add(1, std::memory_order_release);
    }

    bool Select(KvHandle handle) {
        std::lock_guard lock(m_mutex);
        if (m_open.count(handle) == 0) {
            return false;
        }
        if (m_current != handle || t_selected != handle) {
            m_current = handle;
            t_selected = handle;
            m_openGeneration.fetch_add(1, std::memory_order_release);
        }
        return true;
    }

    std::int32_t FileName(KvHandle handle, char* buffer, std::int32_t len) {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(handle);
        if (it == m_open.end()) {
            return 0;
        }
        return CopyText(it->second->file, buffer, len);
    }

    // ---- descriptors ----
    KvHandle GetLdd(KvWindow window, std::int32_t device) {
        std::lock_guard lock(m_mutex);
        DeviceState* state = DeviceOf(CurrentHandle(), device);
        if (state == nullptr) {
            return 0;
        }
        const KvHandle handle = m_nextHandle++;
        m_ldds[handle] = state;
        m_lddWindow = window;
        return handle;
    }
    KvLDD* LockLdd(KvHandle handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_ldds.find(handle);
        return it == m_ldds.end() ? nullptr : &it->second->ldd;
    }
    void FreeLdd(KvHandle handle) {
        std::lock_guard lock(m_mutex);
        m_ldds.erase(handle);
    }
    // The text of a vendor or model code; false for another code.
    bool DescriptorText(std::uint16_t code, std::string& text) {
        std::lock_guard lock(m_mutex);
        if (code == static_cast<std::uint16_t>(kKvVendorCode)) {
            text = "Zembra simulated boards";
            return true;
        }
        const int k = int(code) - kKvModelCodeBase;
        if (k >= 0 && static_cast<std::size_t>(k) < m_models.size()) {
            text = m_models[static_cast<std::size_t>(k)];
            return true;
        }
        return false;
    }

    // ---- conversions ----
    float TicPeriod(std::int32_t device) {
        std::lock_guard lock(m_mutex);
        const DeviceState* state = DeviceOf(CurrentHandle(), device);
        return state != nullptr ? state->spec.ticPeriod : 1e-7f;
    }
    std::int32_t BytesPerSample(std::int32_t device, std::int32_t subsystem) {
        std::lock_guard lock(m_mutex);
        const DeviceState* state = DeviceOf(CurrentHandle(), device);
        if (state == nullptr) {
            return 2;
        }
        Coding c;
        return CodingOf(*state, subsystem, c) ? c.bytes : state->ldd.AI.Bytes;
    }
    // The first gain entry and resolution of the subsystem (defaults without one).
    void DefaultRange(std::int32_t device, std::int32_t subsystem, KvGainEntry& gain, std::int32_t& bits) {
        std::lock_guard lock(m_mutex);
        gain = kFallbackGain;
        bits = 12;
        const DeviceState* state = DeviceOf(CurrentHandle(), device);
        Coding c;
        if (state == nullptr || !CodingOf(*state, subsystem == KV_AO ? KV_AO : KV_AI, c)) {
            return;
        }
        bits = c.bits;
        if (c.gains != nullptr && !c.gains->empty()) {
            gain = c.gains->front().entry;
        }
    }
    const std::vector<KvGainEntry>* Gains(const DeviceState* state, std::int32_t subsystem) {
        if (state == nullptr) {
            return nullptr;
        }
        return subsystem == KV_AO ? &state->spec.aoGains : &state->spec.gains;
    }
    bool GainByMultiplier(std::int32_t device, std::int32_t subsystem, float multiplier, KvGainEntry& out) {
        std::lock_guard lock(m_mutex);
        const auto* gains = Gains(DeviceOf(CurrentHandle(), device), subsystem);
        for (const KvGainEntry& g : gains != nullptr ? *gains : std::vector<KvGainEntry>{}) {
            if (g.multiplier == multiplier) {
                out = g;
                return true;
            }
        }
        return false;
    }
    bool GainByCode(std::int32_t device, std::int32_t subsystem, std::int32_t code, KvGainEntry& out) {
        std::lock_guard lock(m_mutex);
        const auto* gains = Gains(DeviceOf(CurrentHandle(), device), subsystem);
        for (const KvGainEntry& g : gains != nullptr ? *gains : std::vector<KvGainEntry>{}) {
            if (g.code == code) {
                out = g;
                return true;
            }
        }
        return false;
    }

    // ---- requests ----
    std::uint16_t Execute(KvServiceRequest* request);
    // The driver of a request (its hDriver, else the thread's current one), null when not open.
    const Driver* ChosenDriver(const KvServiceRequest& request);
    std::uint16_t Audit(KvServiceRequest* request, bool toMinimum);
    std::int32_t Event(KvWindow window, std::int32_t eventHandle, KvEventRecord& record);

    // ---- ports ----
    std::uint8_t PortIn(std::uint16_t port) {
        std::lock_guard lock(m_portMutex);
        return m_ports[port];
    }
    void PortOut(std::uint16_t port, std::uint8_t value) {
        std::lock_guard lock(m_portMutex);
        m_ports[port] = value;
    }

    // ---- simulation control ----
    void UseManualClock(bool manual) {
        std::lock_guard lock(m_mutex);
        m_acquisitions.clear();
        m_manual = manual;
        m_manualNs = 0;
        m_epoch = std::chrono::steady_clock::now();
        if (!manual) {
            EnsureTicker();
        }
    }
    void Advance(std::int64_t ns) {
        std::lock_guard lock(m_mutex);
        if (!m_manual || ns <= 0) {
            return;
        }
        m_manualNs += ns;
        for (auto& [handle, perDevice] : m_acquisitions) {
            for (auto& [device, acq] : perDevice) {
                Produce(acq, m_manualNs);
                Notify(acq, m_manualNs);
            }
        }
    }
    std::int64_t Now() {
        std::lock_guard lock(m_mutex);
        return NowLocked();
    }
    bool SetSignal(std::int32_t channel, std::int32_t shape, double amplitude, double frequency, double offset) {
        if (channel < -1 || channel > 255 || shape < kSignalSine || shape > kSignalDc || !std::isfinite(amplitude) ||
            !std::isfinite(frequency) || !std::isfinite(offset)) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        (channel < 0 ? m_catalogue.trigger : m_catalogue.signals[channel]) =
            BoundSignal({shape, amplitude, frequency, offset});
        return true;
    }
    double Signal(std::int32_t channel, double seconds) {
        std::lock_guard lock(m_mutex);
        return SignalLocked(channel, seconds);
    }
    void InjectResult(std::int32_t op, std::uint16_t code) {
        std::lock_guard lock(m_mutex);
        m_injectOp = op;
        m_injectCode = code;
        m_injectArmed.store(true, std::memory_order_release);
    }
    bool PostToRunning(std::uint32_t code) {
        std::lock_guard lock(m_mutex);
        for (auto& [handle, perDevice] : m_acquisitions) {
            for (auto& [device, acq] : perDevice) {
                if (acq.running) {
                    PostNotification(acq, code, code == KV_DataLost ? NewEvent(acq, acq.produced) : 0);
                    return true;
                }
            }
        }
        if (code == KV_LDDChanged && m_lddWindow != 0) {
            return platform::PostMessage(m_lddWindow, m_kavonetMessage, code, 0);
        }
        return false;
    }
    std::int32_t Reload() {
        std::lock_guard lock(m_mutex);
        m_acquisitions.clear();
        m_open.clear();
        m_ldds.clear();
        m_current = 0;
        m_openGeneration.fetch_add(1, std::memory_order_release);
        for (PendingEvent& e : m_events) {
            e = {};
        }
        // Descriptors handed out stay readable: old devices are kept.
        for (auto& d : m_drivers) {
            m_retired.push_back(std::move(d));
        }
        m_drivers.clear();
        m_catalogue = LoadCatalogue();
        BuildDrivers();
        {
            std::lock_guard portLock(m_portMutex);
            m_ports.fill(0xFF);
        }
        return static_cast<std::int32_t>(m_drivers.size());
    }

private:
    static std::int32_t CopyText(const std::string& text, char* buffer, std::int32_t len) {
        if (buffer != nullptr && len > 0) {
            const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(len - 1));
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return static_cast<std::int32_t>(text.size());
    }

    void BuildDrivers();
    std::int16_t ModelCode(const std::string& model) {
        auto it = std::find(m_models.begin(), m_models.end(), model);
        if (it == m_models.end()) {
            m_models.push_back(model);
            it = m_models.end() - 1;
        }
        return static_cast<std::int16_t>(kKvModelCodeBase + (it - m_models.begin()));
    }
    // The thread's current driver: its own choice while open, else the last chosen by any thread.
    KvHandle CurrentHandle() const {
        if (t_selected != 0 && m_open.count(t_selected) != 0) {
            return t_selected;
        }
        return m_open.count(m_current) != 0 ? m_current : 0;
    }
    // The driver a request names (hDriver), or the current one; 0 when that is not open.
    KvHandle RequestHandle(const KvServiceRequest& request) const {
        if (request.hDriver != 0) {
            return m_open.count(request.hDriver) != 0 ? request.hDriver : 0;
        }
        return CurrentHandle();
    }
    DeviceState* DeviceOf(KvHandle handle, std::int32_t device) const {
        auto it = m_open.find(handle);
        if (it == m_open.end()) {
            return nullptr;
        }
        const Driver& driver = *it->second;
        if (device < 0 || static_cast<std::size_t>(device) >= driver.devices.size()) {
            return nullptr;
        }
        return driver.devices[static_cast<std::size_t>(device)].get();
    }
    std::int64_t NowLocked() const {
        if (m_manual) {
            return m_manualNs;
        }
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_epoch).count();
    }
    double SignalLocked(std::int32_t channel, double seconds) const {
        if (channel < 0) {
            return SignalValue(m_catalogue.trigger, seconds);
        }
        return SignalValue(m_catalogue.signals[channel & 0xFF], seconds);
    }
    // The first edge of the external trigger input at or after t (seconds);
    // negative when the input never switches.
    double NextTriggerEdge(double t, bool falling) const {
        const double f = m_catalogue.trigger.frequency;
        if (!(f > 0.0) || m_catalogue.trigger.amplitude == 0.0 || m_catalogue.trigger.shape != kSignalSquare) {
            return -1.0;
        }
        const double shift = falling ? 0.5 : 0.0;
        const double k = std::ceil(t * f - shift - 1e-9);
        return (k + shift) / f;
    }

    std::uint16_t ResolveChannels(const KvServiceRequest& request, const Coding& coding, ChannelSet& out,
                                  const GainInfo** gains) const;
    std::uint16_t Validate(KvServiceRequest& request, DeviceState& device, bool correctPeriod, Acquisition* out);
    std::uint16_t Convert(KvServiceRequest& request, DeviceState& device);
    std::uint16_t ConvertSingle(KvServiceRequest& request, DeviceState& device, const PointCodec& codec,
                                std::int32_t channel, std::int32_t format, KvAddress data);
    std::uint16_t TimeBase(KvServiceRequest& request, DeviceState& device);
    std::uint16_t Initialize(KvServiceRequest& request, DeviceState& device,
                             std::map<std::int32_t, Acquisition>& perDevice);
    void FillStatus(KvServiceRequest& request, Acquisition* acq);
    void Produce(Acquisition& acq, std::int64_t nowNs);
    void Notify(Acquisition& acq, std::int64_t nowNs);
    // Records the ring position of an element for GetEvent; the event handle.
    std::uint32_t NewEvent(const Acquisition& acq, std::int64_t element) {
        if (++m_nextEvent == 0) {
            m_nextEvent = 1;
        }
        const std::int64_t ring = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
        const std::int64_t pos = ring > 0 ? element % ring : 0;
        PendingEvent& slot = m_events[m_nextEvent % kPendingEvents]; // the oldest pending event gives way
        slot = {m_nextEvent, acq.window, static_cast<std::int32_t>(ring > 0 ? pos / acq.bufferElements : 0),
                static_cast<std::int32_t>(ring > 0 ? pos % acq.bufferElements : 0)};
        return m_nextEvent;
    }
    void PostNotification(const Acquisition& acq, std::uint32_t code, std::uint32_t high) {
        if (acq.window == 0) {
            return;
        }
        const auto lParam = static_cast<std::intptr_t>(KvNotifyParam(acq.mode, KV_AI, acq.device, acq.task, high));
        platform::PostMessage(acq.window, m_kavonetMessage, code, lParam);
    }
    void EnsureTicker() {
        if (m_ticker) {
            return;
        }
        m_ticker = std::make_unique<platform::PeriodicTimer>();
        m_ticker->Start(1, [this] { Tick(); });
    }
    // Real-time ticker: only posts (samples are written when the caller asks).
    void Tick() {
        std::lock_guard lock(m_mutex);
        if (m_manual) {
            return;
        }
        const std::int64_t now = NowLocked();
        for (auto& [handle, perDevice] : m_acquisitions) {
            for (auto& [device, acq] : perDevice) {
                Notify(acq, now);
            }
        }
    }

    std::mutex m_mutex;
    Catalogue m_catalogue;
    std::vector<std::unique_ptr<Driver>> m_drivers;
    std::vector<std::unique_ptr<Driver>> m_retired;
    std::vector<std::string> m_models;
    std::map<KvHandle, const Driver*> m_open;
    std::map<KvHandle, DeviceState*> m_ldds;
    std::map<KvHandle, std::map<std::int32_t, Acquisition>> m_acquisitions;
    KvHandle m_current = 0;
    KvHandle m_nextHandle = 0x100;
    std::int32_t m_nextTask = 0;
    std::uint16_t m_nextEvent = 0;
    PendingEvent m_events[kPendingEvents];
    KvWindow m_lddWindow = 0;
    AddressTable m_addresses;
    platform::MessageId m_kavonetMessage = 0;
    bool m_manual = false;
    std::int64_t m_manualNs = 0;
    std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
    std::atomic<bool> m_injectArmed{false};
    std::atomic<std::uint64_t> m_openGeneration{1};
    std::int32_t m_injectOp = -1;
    std::uint16_t m_injectCode = 0;
    std::unique_ptr<platform::PeriodicTimer> m_ticker;
    std::mutex m_portMutex;
    std::array<std::uint8_t, 65536> m_ports{};
};

std::vector<std::uint8_t> GainTableBytes(const std::vector<KvGainEntry>& gains) {
    std::vector<std::uint8_t> table(2 + gains.size() * sizeof(KvGainEntry));
    const auto count = static_cast<std::uint16_t>(gains.size());
    std::memcpy(table.data(), &count, 2);
    if (!gains.empty()) {
        std::memcpy(table.data() + 2, gains.data(), gains.size() * sizeof(KvGainEntry));
    }
    return table;
}

KvRangeEntry RangeOf(const std::vector<KvGainEntry>& gains, std::int32_t bits) {
    const KvGainEntry& g = gains.empty() ? kFallbackGain : gains.front();
    return {g.minVolts, g.maxVolts, 0, static_cast<std::int32_t>(SampleMask(bits))};
}

void Engine::BuildDrivers() {
    for (const DriverSpec& spec : m_catalogue.drivers) {
        auto driver = std::make_unique<Driver>();
        driver->name = spec.name;
        driver->file = spec.file;
        for (const DeviceSpec& ds : spec.devices) {
            auto dev = std::make_unique<DeviceState>();
            dev->spec = ds;
            KvLDD& l = dev->ldd;
            l.Max_Devices = static_cast<std::int16_t>(spec.devices.size());
            l.version = 0x0200;
            l.Dev_VendorCode = kKvVendorCode;
            l.Dev_ModelCode = ModelCode(ds.model);
            l.Dev_Addr =
                ds.address >= 0 ? static_cast<std::uint32_t>(ds.address) : (ds.bus == 3 ? 0xFE000000u : 0x300u);
            l.Dev_N_Addr = 16;
            l.Dev_FeatureMap = 0x3F;
            l.Dev_Bus_Width = 16;
            l.Dev_OpMap[KV_OTHER] = 1;
            l.Dev_Flags = (ds.flags & ~7) | (ds.bus & 7);
            l.Dev_Init = 0; // set by an initialisation of the device
            KvAnalogBlock& ai = l.AI;
            ai.Code = 0;
            ai.nChan = static_cast<std::int16_t>(ds.channels);
            ai.nConverters = 1;
            ai.Bits = static_cast<std::int16_t>(ds.bits);
            ai.Bytes = static_cast<std::int16_t>(ds.bits <= 8 ? 1 : 2);
            ai.Mask = static_cast<std::int32_t>(SampleMask(ds.bits));
            ai.MaxCG = 256;
            ai.Tim_Evt[KV_DMA] = ai.Tim_Evt[KV_INTERRUPT] = static_cast<std::int16_t>(1 << KV_RATEEVENT);
            ai.Str_Evt[KV_DMA] = ai.Str_Evt[KV_INTERRUPT] =
                static_cast<std::int16_t>((1 << KV_COMMAND) | (ds.externalTrigger ? 1 << KV_DIEVENT : 0));
            ai.Stp_Evt[KV_DMA] = ai.Stp_Evt[KV_INTERRUPT] = static_cast<std::int16_t>(
                (1 << KV_COMMAND) | (1 << KV_TCEVENT) | (ds.externalTrigger ? 1 << KV_DIEVENT : 0));
            ai.OpMap[KV_OTHER] = 1;
            ai.OpMap[KV_POLLED] = 1;
            ai.OpMap[KV_DMA] = ds.dma ? 3 : 0;
            ai.OpMap[KV_INTERRUPT] = ds.interrupt ? 3 : 0;
            ai.Flags = ds.aiFlags;
            ai.MaxBuf = kMaxBuffers;
            ai.DefaultCT = 0;
            ai.Init = 0;
            ai.DMA0 = static_cast<std::int16_t>(ds.dma ? (ds.bus == 3 ? 5 : 1) : -1);
            ai.DMA1 = -1;
            ai.IRQ = static_cast<std::int16_t>(ds.interrupt ? 5 : -1);
            if (!ds.gains.empty()) {
                dev->gainTable = GainTableBytes(ds.gains);
                ai.gainTable =
                    m_addresses.Map(dev->gainTable.data(), static_cast<std::uint32_t>(dev->gainTable.size()));
            }
            dev->aiRanges.push_back(RangeOf(ds.gains, ds.bits));
            for (const KvGainEntry& g : ds.gains) {
                dev->aiGains.push_back(MakeGain(g, ds.bits));
            }
            dev->aiFallback = MakeGain(kFallbackGain, ds.bits);
            for (const KvGainEntry& g : ds.aoGains) {
                dev->aoGains.push_back(MakeGain(g, ds.aoBits));
            }
            dev->aoFallback = MakeGain(kFallbackGain, ds.aoBits);
            ai.rangeTable = m_addresses.Map(dev->aiRanges.data(), sizeof(KvRangeEntry));

            KvAnalogBlock& ao = l.AO;
            ao.DMA0 = ao.DMA1 = ao.IRQ = -1;
            ao.DefaultCT = -1;
            if (ds.aoChannels > 0) {
                ao.nChan = static_cast<std::int16_t>(ds.aoChannels);
                ao.nConverters = static_cast<std::uint16_t>(ds.aoChannels);
                ao.Bits = static_cast<std::int16_t>(ds.aoBits);
                ao.Bytes = static_cast<std::int16_t>(ds.aoBits <= 8 ? 1 : 2);
                ao.Mask = static_cast<std::int32_t>(SampleMask(ds.aoBits));
                ao.MaxCG = 1;
                ao.OpMap[KV_OTHER] = 1;
                ao.OpMap[KV_POLLED] = 1;
                ao.Flags = 16;
                ao.MaxBuf = kMaxBuffers;
                if (!ds.aoGains.empty()) {
                    dev->aoGainTable = GainTableBytes(ds.aoGains);
                    ao.gainTable =
                        m_addresses.Map(dev->aoGainTable.data(), static_cast<std::uint32_t>(dev->aoGainTable.size()));
                }
                dev->aoRanges.assign(static_cast<std::size_t>(ds.aoChannels), RangeOf(ds.aoGains, ds.aoBits));
                ao.rangeTable = m_addresses.Map(
                    dev->aoRanges.data(), static_cast<std::uint32_t>(dev->aoRanges.size() * sizeof(KvRangeEntry)));
            }

            // Digital input: the external trigger line (when there is one), then the 8-bit ports.
            if (ds.externalTrigger) {
                dev->diChannels.push_back({1, 1, 2, 0, 1, 0});
            }
            dev->firstDiPort = dev->diChannels.size();
            for (std::int32_t k = 0; k < ds.diPorts; ++k) {
                dev->diChannels.push_back({1, 0xFF, 1, 0, 8, 0});
            }
            l.DI.nChan = static_cast<std::int16_t>(dev->diChannels.size());
            l.DI.channelTable = m_addresses.Map(
                dev->diChannels.data(), static_cast<std::uint32_t>(dev->diChannels.size() * sizeof(KvDioChannelEntry)));
            l.DI.OpMap[KV_OTHER] = 1;
            l.DI.Flags = 16;
            l.DI.DefaultCT = -1;
            l.DI.DMA0 = l.DI.DMA1 = l.DI.IRQ = -1;
            // Digital output: the 8-bit ports.
            dev->doChannels.assign(static_cast<std::size_t>(ds.doPorts), KvDioChannelEntry{1, 0xFF, 1, 0, 8, 0});
            l.DO.nChan = static_cast<std::int16_t>(ds.doPorts);
            l.DO.channelTable = m_addresses.Map(
                dev->doChannels.data(), static_cast<std::uint32_t>(dev->doChannels.size() * sizeof(KvDioChannelEntry)));
            l.DO.OpMap[KV_OTHER] = 1;
            l.DO.Flags = 16;
            l.DO.DefaultCT = -1;
            l.DO.DMA0 = l.DO.DMA1 = l.DO.IRQ = -1;

            dev->counters.assign(static_cast<std::size_t>(ds.counters),
                                 KvCounterEntry{ds.minTics, ds.rateGenerator ? 0x9 : 0x8, 0x3, 0x3, 1, ds.ticPeriod});
            l.CT_nChan = static_cast<std::int16_t>(ds.counters);
            l.CT_table = m_addresses.Map(dev->counters.data(),
                                         static_cast<std::uint32_t>(dev->counters.size() * sizeof(KvCounterEntry)));
            l.CT_OpMap[KV_OTHER] = 1;
            l.CT_Flags = 1;
            l.CT_DefaultCT = 0;
            l.CT_IRQ = -1;
            l.CT_Init = 0;
            driver->devices.push_back(std::move(dev));
        }
        m_drivers.push_back(std::move(driver));
    }
}

std::uint16_t Engine::ResolveChannels(const KvServiceRequest& request, const Coding& coding, ChannelSet& out,
                                      const GainInfo** gains) const {
    const std::int32_t n = request.Sel_chan_N;
    if (n < 1 || static_cast<std::size_t>(n) > kMaxChannels) {
        return kKvErrBadChannel;
    }
    out.n = 0;
    if (n == 1) {
        out.entries[out.n++] = {request.Sel_chan_start, request.Sel_chan_startGainCode};
    } else if (n == 2 && request.channelList == 0) {
        // No list: the channels from start to stop, wrapping past the last one.
        const std::int32_t first = request.Sel_chan_start, last = request.Sel_chan_stop;
        if (first < 0 || first >= coding.channels || last < 0 || last >= coding.channels) {
            return kKvErrBadChannel;
        }
        for (std::int32_t c = first;; c = (c + 1) % coding.channels) {
            out.entries[out.n++] = {static_cast<std::int16_t>(c), request.Sel_chan_startGainCode};
            if (c == last || out.n == kMaxChannels) {
                break;
            }
        }
    } else {
        const auto* list = static_cast<const std::uint8_t*>(
            m_addresses.Resolve(request.channelList, static_cast<std::uint32_t>(n) * sizeof(KvChannelEntry)));
        if (list == nullptr) {
            return kKvErrNullPointer;
        }
        std::memcpy(out.entries, list, static_cast<std::size_t>(n) * sizeof(KvChannelEntry));
        out.n = static_cast<std::size_t>(n);
    }
    for (std::size_t k = 0; k < out.n; ++k) {
        const KvChannelEntry& c = out.entries[k];
        if (c.channel < 0 || c.channel >= coding.channels) {
            return kKvErrBadChannel;
        }
        const GainInfo* g = nullptr;
        if (coding.analog && !FindGainIn(coding, c.gainCode, g)) {
            return kKvErrBadGain;
        }
        if (gains != nullptr) {
            gains[k] = g;
        }
    }
    return kKvOk;
}

std::uint16_t Engine::Validate(KvServiceRequest& request, DeviceState& device, bool correctPeriod, Acquisition* out) {
    const KvLDD& l = device.ldd;
    if (request.Req_subsystem != KV_AI) {
        return kKvErrBadSubsystem;
    }
    if (request.Req_mode < KV_POLLED || request.Req_mode > KV_INTERRUPT || (l.AI.OpMap[request.Req_mode] & 3) == 0) {
        return kKvErrBadMode;
    }
    // Sample clock.
    if (request.tim.type != KV_RATEEVENT) {
        return kKvErrBadEvent;
    }
    std::int32_t period = ReadAt<std::int32_t>(request.tim.u, 14);
    if (correctPeriod) {
        // An audit answers with the shortest period the board takes.
        period = device.spec.minTics;
        std::memcpy(request.tim.u + 14, &period, 4);
    } else if (period < device.spec.minTics) {
        return kKvErrRateTooHigh;
    }
    // Channels.
    Coding coding;
    CodingOf(device, KV_AI, coding);
    ChannelSet channels;
    const GainInfo* gains[kMaxChannels];
    if (const std::uint16_t code = ResolveChannels(request, coding, channels, gains); code != kKvOk) {
        return code;
    }
    // Events.
    const bool ext = device.spec.externalTrigger;
    const auto validDi = [&](const KvEventBlock& e) { return ext && ReadAt<std::int16_t>(e.u, 0) == KV_DI_EXTTRG; };
    if (!(request.str.type == 0 || request.str.type == KV_COMMAND ||
          (request.str.type == KV_DIEVENT && validDi(request.str)))) {
        return kKvErrBadEvent;
    }
    if (!(request.stp.type == 0 || request.stp.type == KV_COMMAND || request.stp.type == KV_TCEVENT ||
          (request.stp.type == KV_DIEVENT && validDi(request.stp)))) {
        return kKvErrBadEvent;
    }
    // Buffers.
    const auto* header = static_cast<const std::uint8_t*>(m_addresses.Resolve(request.bufferList, 10));
    if (header == nullptr) {
        return kKvErrNullPointer;
    }
    const std::int16_t n = ReadAt<std::int16_t>(header, 0);
    const std::int32_t size = ReadAt<std::int32_t>(header, 6);
    const std::int32_t bytes = l.AI.Bytes;
    if (n < 1 || n > kMaxBuffers || size < bytes || size % bytes != 0) {
        return kKvErrBadBufferList;
    }
    const auto* full = static_cast<const std::uint8_t*>(
        m_addresses.Resolve(request.bufferList, 10u + 4u * static_cast<std::uint32_t>(n)));
    if (full == nullptr) {
        return kKvErrNullPointer;
    }
    std::vector<std::uint8_t*> buffers;
    std::vector<KvAddress> addresses;
    for (int b = 0; b < n; ++b) {
        const KvAddress at = ReadAt<KvAddress>(full, 10u + 4u * static_cast<std::size_t>(b));
        auto* p = static_cast<std::uint8_t*>(m_addresses.Resolve(at, static_cast<std::uint32_t>(size)));
        if (p == nullptr) {
            return kKvErrNullPointer;
        }
        buffers.push_back(p);
        addresses.push_back(at);
    }
    if (out != nullptr) {
        out->channels.assign(channels.entries, channels.entries + channels.n);
        out->gains.clear();
        for (std::size_t k = 0; k < channels.n; ++k) {
            out->gains.push_back(gains[k]->entry);
        }
        out->buffers = std::move(buffers);
        out->bufferAddresses = std::move(addresses);
        out->bufferBytes = static_cast<std::uint32_t>(size);
        out->bytesPerSample = bytes;
        out->bufferElements = size / bytes;
        out->notifyFlags = ReadAt<std::int16_t>(header, 4);
        out->elementNs = std::max<std::int64_t>(1, std::llround(double(period) * double(device.spec.ticPeriod) * 1e9));
    }
    return kKvOk;
}

std::uint16_t Engine::Convert(KvServiceRequest& request, DeviceState& device) {
    const std::int32_t bufferIndex = ReadAt<std::int16_t>(request.str.u, 0);
    const std::uint32_t offset = ReadAt<std::uint16_t>(request.str.u, 2);
    const std::uint32_t count = ReadAt<std::uint16_t>(request.str.u, 4);
    const KvAddress data = ReadAt<KvAddress>(request.str.u, 6);
    const std::int32_t format = ReadAt<std::int32_t>(request.str.u, 10);
    const float scaling = ReadAt<float>(request.str.u, 14);
    const float valueOffset = ReadAt<float>(request.str.u, 18);
    PointCodec codec;
    if (!CodingOf(device, request.Req_subsystem, codec.coding)) {
        return kKvErrBadSubsystem;
    }
    const std::uint32_t element = FormatBytes(format, codec.coding.bytes);
    if (element == 0) {
        return kKvErrBadFormat;
    }
    if (!std::isfinite(scaling) || !std::isfinite(valueOffset)) {
        return kKvErrBadValue;
    }
    codec.scaling = scaling == 0.0f ? 1.0 : double(scaling);
    codec.offset = valueOffset;
    ChannelSet channels;
    const GainInfo* gains[kMaxChannels];
    if (const std::uint16_t code = ResolveChannels(request, codec.coding, channels, gains); code != kKvOk) {
        return code;
    }
    if (count == 0) {
        return kKvOk;
    }
    if (request.bufferList == 0 && count == 1) {
        codec.gain = gains[0];
        return ConvertSingle(request, device, codec, channels.entries[0].channel, format, data);
    }
    // The header and the handles up to the one named, in one resolution when the list holds them.
    const auto* slot = bufferIndex < 0
                           ? nullptr
                           : static_cast<const std::uint8_t*>(m_addresses.Resolve(
                                 request.bufferList, 10u + 4u * static_cast<std::uint32_t>(bufferIndex + 1)));
    const auto* header =
        slot != nullptr ? slot : static_cast<const std::uint8_t*>(m_addresses.Resolve(request.bufferList, 10));
    if (header == nullptr) {
        return kKvErrNullPointer;
    }
    if (bufferIndex < 0 || bufferIndex >= ReadAt<std::int16_t>(header, 0)) {
        return kKvErrBadBufferList;
    }
    if (slot == nullptr) {
        return kKvErrNullPointer;
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>(codec.coding.bytes);
    const KvAddress bufferAddress = ReadAt<KvAddress>(slot, 10u + 4u * static_cast<std::size_t>(bufferIndex));
    const std::uint64_t start = std::uint64_t{bufferAddress} + std::uint64_t{offset} * bytes;
    auto* buffer = start > 0xFFFFFFFFull
                       ? nullptr
                       : static_cast<std::uint8_t*>(m_addresses.Resolve(static_cast<KvAddress>(start), count * bytes));
    auto* dst = static_cast<std::uint8_t*>(m_addresses.Resolve(data, count * element));
    if (buffer == nullptr || dst == nullptr) {
        return kKvErrNullPointer;
    }
    const std::uint32_t mask = SampleMask(codec.coding.bits);
    const std::size_t n = channels.n;
    std::size_t k = offset % n;
    if (!codec.coding.output) {
        for (std::uint32_t i = 0; i < count; ++i) {
            codec.gain = gains[k];
            codec.Store(ReadSample(buffer + std::size_t{i} * bytes, codec.coding.bytes) & mask, format,
                        dst + std::size_t{i} * element);
            k = k + 1 == n ? 0 : k + 1;
        }
        return kKvOk;
    }
    if (format == KV_tSINGLE || format == KV_tDOUBLE) {
        // Refuse a non-finite value before anything is written.
        for (std::uint32_t i = 0; i < count; ++i) {
            const double v = format == KV_tSINGLE ? double(ReadAt<float>(dst, std::size_t{i} * 4))
                                                  : ReadAt<double>(dst, std::size_t{i} * 8);
            if (!std::isfinite(v)) {
                return kKvErrBadValue;
            }
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        codec.gain = gains[k];
        std::uint32_t raw = 0;
        codec.Load(dst + std::size_t{i} * element, format, raw);
        WriteSample(buffer + std::size_t{i} * bytes, codec.coding.bytes, raw);
        k = k + 1 == n ? 0 : k + 1;
    }
    return kKvOk;
}

std::uint16_t Engine::ConvertSingle(KvServiceRequest& request, DeviceState& device, const PointCodec& codec,
                                    std::int32_t channel, std::int32_t format, KvAddress data) {
    auto* p = static_cast<std::uint8_t*>(m_addresses.Resolve(data, FormatBytes(format, codec.coding.bytes)));
    if (p == nullptr) {
        return kKvErrNullPointer;
    }
    const std::int64_t now = NowLocked();
    std::uint32_t raw = 0;
    switch (request.Req_subsystem) {
    case KV_AI:
        raw = Quantize(SignalLocked(channel, double(now) * 1e-9), codec.gain->entry, codec.coding.bits);
        break;
    case KV_DI:
        // The external trigger line reads its TTL level; input port k reads back output port k
        // (an input port without its output reads all ones).
        if (device.diChannels[static_cast<std::size_t>(channel)].type == 2) {
            raw = SignalLocked(-1, double(now) * 1e-9) > 1.4 ? 1u : 0u;
        } else {
            const std::size_t port = static_cast<std::size_t>(channel) - device.firstDiPort;
            raw = port < device.doChannels.size() ? device.doLatch[port] & 0xFFu : 0xFFu;
        }
        break;
    case KV_CT:
        raw = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(double(now) * 1e-9 / double(device.spec.ticPeriod)) & 0xFFFFFFFFull);
        break;
    default:
        if (!codec.Load(p, format, raw)) {
            return kKvErrBadValue;
        }
        if (request.Req_subsystem == KV_AO) {
            device.aoCodes[channel & 15] = raw;
        } else {
            device.doLatch[channel & 3] = raw & 0xFFu;
        }
        break;
    }
    if (!codec.coding.output) {
        codec.Store(raw, format, p);
    }
    request.Res_Sta_typeStatus = KV_IOVALUE;
    const std::int32_t value = static_cast<std::int32_t>(raw);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&request) + offsetof(KvServiceRequest, Res_IO_status), &value, 4);
    return kKvOk;
}

std::uint16_t Engine::TimeBase(KvServiceRequest& request, DeviceState& device) {
    Coding coding;
    if ((request.Req_subsystem != KV_AI && request.Req_subsystem != KV_AO) ||
        !CodingOf(device, request.Req_subsystem, coding)) {
        return kKvErrBadSubsystem;
    }
    if (request.tim.type != KV_RATEEVENT) {
        return kKvErrBadEvent;
    }
    const std::int32_t period = ReadAt<std::int32_t>(request.tim.u, 14);
    if (period < device.spec.minTics) {
        return kKvErrRateTooHigh;
    }
    ChannelSet channels;
    if (const std::uint16_t code = ResolveChannels(request, coding, channels, nullptr); code != kKvOk) {
        return code;
    }
    const std::int32_t capacity = ReadAt<std::int16_t>(request.str.u, 0);
    const KvAddress address = ReadAt<KvAddress>(request.str.u, 2);
    if (capacity < static_cast<std::int32_t>(channels.n)) {
        return kKvErrBadSize;
    }
    auto* area =
        static_cast<std::uint8_t*>(m_addresses.Resolve(address, static_cast<std::uint32_t>(8 + 4 * channels.n)));
    if (area == nullptr) {
        return kKvErrNullPointer;
    }
    const auto saturate = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
    };
    const std::uint32_t periodTics = saturate(std::uint64_t(period) * channels.n);
    const std::uint16_t cycles = 1;
    const auto nChan = static_cast<std::uint16_t>(channels.n);
    std::memcpy(area, &periodTics, 4);
    std::memcpy(area + 4, &cycles, 2);
    std::memcpy(area + 6, &nChan, 2);
    for (std::size_t k = 0; k < channels.n; ++k) {
        const std::uint32_t rel = saturate(std::uint64_t(period) * k);
        std::memcpy(area + 8 + 4 * k, &rel, 4);
    }
    return kKvOk;
}

std::uint16_t Engine::Initialize(KvServiceRequest& request, DeviceState& device,
                                 std::map<std::int32_t, Acquisition>& perDevice) {
    KvLDD& l = device.ldd;
    switch (request.Req_subsystem) {
    case KV_DEVICE:
        perDevice.erase(request.Req_device);
        l.Dev_Init = 1;
        l.AO.Init = l.AI.Init = l.DO.Init = l.DI.Init = l.CT_Init = 0;
        return kKvOk;
    case KV_AI:
        l.AI.Init = 1;
        return kKvOk;
    case KV_AO:
        if (device.spec.aoChannels <= 0) {
            return kKvErrBadSubsystem;
        }
        l.AO.Init = 1;
        return kKvOk;
    case KV_DI:
        l.DI.Init = 1;
        return kKvOk;
    case KV_DO:
        l.DO.Init = 1;
        return kKvOk;
    case KV_CT:
        l.CT_Init = 1;
        return kKvOk;
    default:
        return kKvErrBadSubsystem;
    }
}

void Engine::Produce(Acquisition& acq, std::int64_t nowNs) {
    if (!acq.running || acq.device_ == nullptr) {
        return;
    }
    if (acq.waitingStart) {
        if (nowNs < acq.startNs) {
            return;
        }
        acq.waitingStart = false;
    }
    std::int64_t target = (nowNs - acq.startNs) / acq.elementNs;
    if (acq.total >= 0) {
        target = std::min(target, acq.total);
    }
    const std::int64_t ring = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
    if (target - acq.produced > ring) {
        acq.produced = target - ring; // older elements were overwritten unseen
        PostNotification(acq, KV_DataLost, NewEvent(acq, acq.produced));
    }
    // The caller may have released a buffer since the start: never write
    // into memory that is no longer mapped; the acquisition ends instead.
    if (target > acq.produced) {
        for (std::size_t b = 0; b < acq.buffers.size(); ++b) {
            acq.buffers[b] = static_cast<std::uint8_t*>(m_addresses.Resolve(acq.bufferAddresses[b], acq.bufferBytes));
            if (acq.buffers[b] == nullptr) {
                acq.running = false;
                acq.waitingStart = false;
                acq.finished = true;
                acq.notified = -1; // no ServiceDone follows
                PostNotification(acq, KV_CriticalError, 0);
                return;
            }
        }
    }
    const std::size_t n = acq.channels.size();
    const std::int32_t bits = acq.device_->spec.bits;
    const double scanSeconds = double(acq.elementNs) * double(n) * 1e-9;
    for (std::int64_t i = acq.produced; i < target; ++i) {
        const std::size_t k = static_cast<std::size_t>(i % std::int64_t(n));
        const double t = double(i / std::int64_t(n)) * scanSeconds + double(acq.startNs) * 1e-9;
        const std::uint32_t code = Quantize(SignalLocked(acq.channels[k].channel, t), acq.gains[k], bits);
        const std::int64_t pos = i % ring;
        std::uint8_t* buffer = acq.buffers[static_cast<std::size_t>(pos / acq.bufferElements)];
        WriteSample(buffer + (pos % acq.bufferElements) * acq.bytesPerSample, acq.bytesPerSample, code);
    }
    acq.produced = std::max(acq.produced, target);
    if (acq.total >= 0 && acq.produced >= acq.total) {
        acq.running = false;
        acq.finished = true;
    }
}

void Engine::Notify(Acquisition& acq, std::int64_t nowNs) {
    if (acq.device_ == nullptr || acq.elementNs <= 0 || (!acq.running && acq.notified < 0)) {
        return;
    }
    if (!acq.running && !acq.finished) {
        return;
    }
    if (nowNs < acq.startNs) {
        return;
    }
    if (!acq.startReported) {
        acq.startReported = true;
        if ((acq.notifyFlags & KV_NOTIFY_START) != 0) {
            PostNotification(acq, KV_StartEvent, 0);
        }
    }
    std::int64_t elapsed = (nowNs - acq.startNs) / acq.elementNs;
    bool complete = false;
    if (acq.total >= 0 && elapsed >= acq.total) {
        elapsed = acq.total;
        complete = true;
    }
    if (acq.finished && !complete) {
        return; // explicitly stopped: nothing more is reported
    }
    const std::int64_t filled = elapsed / acq.bufferElements;
    if ((acq.notifyFlags & KV_NOTIFY) != 0) {
        const std::int64_t nbuf = static_cast<std::int64_t>(acq.buffers.size());
        // A caller that fell more than a ring behind hears only of the last ring.
        const std::int64_t from = std::max(acq.notified, filled - nbuf);
        for (std::int64_t b = from; b < filled; ++b) {
            PostNotification(acq, KV_BufferFilled, static_cast<std::uint32_t>(b % nbuf));
        }
    }
    acq.notified = std::max(acq.notified, filled);
    if (complete && acq.notified >= 0) {
        Produce(acq, nowNs);
        if (acq.stopOnEvent && (acq.notifyFlags & KV_NOTIFY_STOP) != 0) {
            PostNotification(acq, KV_StopEvent, NewEvent(acq, std::max<std::int64_t>(0, acq.total - 1)));
        }
        PostNotification(acq, KV_ServiceDone, 0);
        acq.notified = -1; // done reported once
        acq.running = false;
        acq.finished = true;
    }
}

void Engine::FillStatus(KvServiceRequest& request, Acquisition* acq) {
    if (acq == nullptr) {
        request.Res_IO_status = KV_inactive;
        request.Res_IO_currentBuffer = 0;
        request.Res_IO_nextElement = 0;
        request.Res_IO_dataPresent = 0;
        return;
    }
    request.Res_IO_status = acq->finished ? KV_done : (acq->waitingStart ? KV_armed : KV_active);
    const std::int64_t ring = acq->bufferElements * static_cast<std::int64_t>(acq->buffers.size());
    const std::int64_t pos = ring > 0 ? acq->produced % ring : 0;
    request.Res_IO_currentBuffer = static_cast<std::uint16_t>(ring > 0 ? pos / acq->bufferElements : 0);
    request.Res_IO_nextElement = static_cast<std::int32_t>(ring > 0 ? pos % acq->bufferElements : 0);
    request.Res_IO_dataPresent = acq->produced > 0 ? 1 : 0;
}

const Driver* Engine::ChosenDriver(const KvServiceRequest& request) {
    const std::uint64_t generation = m_openGeneration.load(std::memory_order_acquire);
    if (t_choice.generation == generation && t_choice.hDriver == request.hDriver && t_choice.selected == t_selected) {
        return t_choice.driver;
    }
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(RequestHandle(request));
    const Driver* driver = it == m_open.end() ? nullptr : it->second;
    t_choice = {m_openGeneration.load(std::memory_order_relaxed), request.hDriver, t_selected, driver};
    return driver;
}

std::uint16_t Engine::Execute(KvServiceRequest* request) {
    if (request == nullptr) {
        return kKvErrNullPointer;
    }
    const std::int32_t op = request->Req_op & 0xFFFF;
    const std::int32_t base = op & 0x1FFF;
    const bool auditOnly = (op & KV_AUDIT_ONLY) != 0;
    auto finish = [&](std::uint16_t code) {
        request->Res_result = static_cast<std::uint16_t>(code == kKvOk ? 0 : (code & 0x3FFF) | kKvSeverityError);
        return code;
    };
    // A conversion of buffer samples reads only what stays fixed while its
    // driver is open (the device's coding) and the caller's mapped memory:
    // it runs without the engine's lock, so one request per sample is cheap.
    if (base == KV_CONVERT && request->str.type == KV_CONVERSION && request->bufferList != 0 &&
        !m_injectArmed.load(std::memory_order_acquire)) {
        const Driver* driver = ChosenDriver(*request);
        const std::int32_t d = request->Req_device;
        if (driver != nullptr && d >= 0 && static_cast<std::size_t>(d) < driver->devices.size()) {
            return finish(Convert(*request, *driver->devices[static_cast<std::size_t>(d)]));
        }
    }
    std::lock_guard lock(m_mutex);
    if (m_injectArmed.load(std::memory_order_relaxed) && (m_injectOp < 0 || m_injectOp == base)) {
        m_injectArmed.store(false, std::memory_order_relaxed);
        return finish(m_injectCode);
    }
    const KvHandle handle = RequestHandle(*request);
    DeviceState* device = DeviceOf(handle, request->Req_device);
    if (device == nullptr) {
        if (base == KV_STATUS) {
            FillStatus(*request, nullptr); // nothing runs there
        }
        return finish(handle == 0 ? kKvErrNoDriver : kKvErrBadDevice);
    }
    if (base == KV_CONVERT) {
        return finish(request->str.type == KV_TIMEBASE     ? TimeBase(*request, *device)
                      : request->str.type == KV_CONVERSION ? Convert(*request, *device)
                                                           : kKvErrBadEvent);
    }
    auto& perDevice = m_acquisitions[handle];
    const std::int64_t now = NowLocked();
    switch (base) {
    case KV_START: {
        Acquisition acq;
        const std::uint16_t code = Validate(*request, *device, false, &acq);
        if (code != kKvOk || auditOnly) {
            return finish(code);
        }
        auto it = perDevice.find(request->Req_device);
        if (it != perDevice.end() && it->second.running) {
            return finish(kKvErrBusy);
        }
        acq.running = true;
        acq.window = request->hWnd;
        acq.device = request->Req_device;
        acq.mode = request->Req_mode;
        acq.device_ = device;
        m_nextTask = m_nextTask % 255 + 1;
        acq.task = m_nextTask;
        request->Res_taskId = static_cast<std::int16_t>(acq.task);
        const std::int64_t n = static_cast<std::int64_t>(acq.channels.size());
        acq.startNs = now;
        acq.startReported = request->str.type != KV_DIEVENT; // only an edge start is reported
        if (request->str.type == KV_DIEVENT) {
            const bool falling = ReadAt<std::int16_t>(request->str.u, 6) != 0;
            const double edge = NextTriggerEdge(double(now) * 1e-9, falling);
            acq.waitingStart = true;
            acq.startNs = edge < 0.0 ? INT64_MAX / 2
                                     : std::llround(edge * 1e9) +
                                           std::max<std::int64_t>(0, request->str.delay) * n * acq.elementNs;
        }
        if (request->stp.type == KV_TCEVENT) {
            acq.total = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
            acq.stopOnEvent = true;
        } else if (request->stp.type == KV_DIEVENT) {
            const bool falling = ReadAt<std::int16_t>(request->stp.u, 6) != 0;
            const double edge = NextTriggerEdge(double(acq.startNs) * 1e-9 + 1e-9, falling);
            if (edge >= 0.0) {
                const std::int64_t at = std::llround(edge * 1e9) - acq.startNs;
                acq.total = (at / acq.elementNs) + std::max<std::int64_t>(0, request->stp.delay) * n;
                acq.total = std::max<std::int64_t>(n, acq.total - acq.total % n);
                acq.stopOnEvent = true;
            }
        }
        perDevice[request->Req_device] = std::move(acq);
        if (!m_manual) {
            EnsureTicker();
        }
        return finish(kKvOk);
    }
    case KV_STOP: {
        auto it = perDevice.find(request->Req_device);
        if (it != perDevice.end() && it->second.running) {
            Produce(it->second, now);
            it->second.running = false;
            it->second.waitingStart = false;
            it->second.finished = true;
            it->second.notified = -1; // an explicit stop is not followed by ServiceDone
        }
        return finish(kKvOk);
    }
    case KV_STATUS: {
        auto it = perDevice.find(request->Req_device);
        Acquisition* acq = it != perDevice.end() ? &it->second : nullptr;
        if (acq != nullptr) {
            Produce(*acq, now);
            if (m_manual) {
                Notify(*acq, now);
            }
        }
        FillStatus(*request, acq);
        return finish(kKvOk);
    }
    case KV_INITIALIZE:
        // The simulated drivers have no editor: an edit request is answered
        // as a plain initialisation and its flag is taken back, so the
        // caller's next request is not an edit too.
        request->Req_op &= ~KV_EDIT;
        return finish(Initialize(*request, *device, perDevice));
    default:
        return finish(kKvErrBadOperation);
    }
}

std::uint16_t Engine::Audit(KvServiceRequest* request, bool toMinimum) {
    if (request == nullptr) {
        return kKvErrNullPointer;
    }
    std::lock_guard lock(m_mutex);
    auto finish = [&](std::uint16_t code) {
        request->Res_result = static_cast<std::uint16_t>(code == kKvOk ? 0 : (code & 0x3FFF) | kKvSeverityError);
        return code;
    };
    const KvHandle handle = RequestHandle(*request);
    if (handle == 0) {
        return finish(kKvErrNoDriver);
    }
    DeviceState* device = DeviceOf(handle, request->Req_device);
    if (device == nullptr) {
        return finish(kKvErrBadDevice);
    }
    if (toMinimum) {
        const std::int32_t minTics = device->spec.minTics;
        std::memcpy(request->tim.u + 14, &minTics, 4);
        return finish(kKvOk);
    }
    return finish(Validate(*request, *device, true, nullptr));
}

std::int32_t Engine::Event(KvWindow window, std::int32_t eventHandle, KvEventRecord& record) {
    std::lock_guard lock(m_mutex);
    if (eventHandle != 0) {
        const auto h = static_cast<std::uint32_t>(eventHandle);
        for (PendingEvent& e : m_events) {
            if (e.handle != 0 && e.handle == h && e.window == window) {
                record.bufferIndex = e.bufferIndex;
                record.elementIndex = e.elementIndex;
                e = {};
                return kKvOk;
            }
        }
        return kKvErrBadEventHandle;
    }
    for (auto& [handle, perDevice] : m_acquisitions) {
        for (auto& [device, acq] : perDevice) {
            if (acq.window == window && acq.bufferElements > 0 && !acq.buffers.empty()) {
                const std::int64_t ring = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
                const std::int64_t pos = acq.produced % ring;
                record.bufferIndex = static_cast<std::int32_t>(pos / acq.bufferElements);
                record.elementIndex = static_cast<std::int32_t>(pos % acq.bufferElements);
                return kKvOk;
            }
        }
    }
    return kKvErrInvalidRequest;
}

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

} // namespace
} // namespace zembra::engine

using namespace zembra::engine;

std::int32_t SelectKavonet(KvHandle driver) { return TheEngine().Select(driver) ? 1 : 0; }
KvHandle OpenKavonet(KvWindow, char* name) { return TheEngine().Open(name); }
void CloseKavonet(KvHandle driver) { TheEngine().Close(driver); }
std::int32_t GetModuleFileName16(KvHandle driver, char* buffer, std::int32_t len) {
    return TheEngine().FileName(driver, buffer, len);
}
std::uint16_t Kavonet(KvServiceRequest* request) { return TheEngine().Execute(request); }
std::uint16_t AuditServiceRequest(KvServiceRequest* request) { return TheEngine().Audit(request, false); }
std::uint16_t KVMinPeriod(KvServiceRequest* request) { return TheEngine().Audit(request, true); }
std::uint32_t GetKavonetVersion() { return (kInterfaceVersion << 16) | kDriverVersion; }

std::int32_t ReturnMessageString(KvWindow, std::uint16_t code, char* buffer, std::uint16_t len) {
    const std::uint16_t key = code == kKvNoticeCode ? code : static_cast<std::uint16_t>(code & 0x3FFF);
    std::string text = "Unknown error " + std::to_string(key);
    bool found = false;
    for (const MessageText& t : kTexts) {
        if (t.code == key) {
            text = t.text;
            found = true;
            break;
        }
    }
    if (!found) {
        TheEngine().DescriptorText(key, text);
    }
    if (buffer != nullptr && len > 0) {
        const std::size_t n = std::min<std::size_t>(text.size(), std::size_t{len} - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<std::int32_t>(text.size());
}

KvHandle GetLDD(KvWindow window, std::int32_t device) { return TheEngine().GetLdd(window, device); }
KvLDD* LockLDD(KvHandle ldd) { return TheEngine().LockLdd(ldd); }
void UnlockLDD(KvLDD*) {}
void FreeLDD(KvHandle ldd) { TheEngine().FreeLdd(ldd); }

KvAddress BufAlloc(std::int32_t, std::int32_t bytes) {
    if (bytes <= 0) {
        return 0;
    }
    void* p = std::calloc(static_cast<std::size_t>(bytes), 1);
    if (p == nullptr) {
        return 0;
    }
    const KvAddress address = TheEngine().addresses().Map(p, static_cast<std::uint32_t>(bytes));
    if (address == 0) {
        std::free(p);
    }
    return address;
}

void BufFree(KvAddress buffer) {
    void* p = TheEngine().addresses().Resolve(buffer, 1);
    if (p != nullptr && TheEngine().addresses().Unmap(buffer)) {
        std::free(p);
    }
}

std::int16_t Gain2Code(std::int32_t device, std::int32_t subsystem, float gain) {
    KvGainEntry g{};
    return TheEngine().GainByMultiplier(device, subsystem, gain, g) ? g.code : std::int16_t{-1};
}
void Code2Gain(std::int32_t device, std::int32_t subsystem, std::int32_t code, float* gain) {
    KvGainEntry g{};
    if (gain != nullptr) {
        *gain = TheEngine().GainByCode(device, subsystem, code, g) ? g.multiplier : 0.0f;
    }
}

void Tics2Sec(std::int32_t device, std::int32_t, std::int32_t, std::int32_t tics, float* seconds) {
    if (seconds != nullptr) {
        *seconds = static_cast<float>(double(tics) * double(TheEngine().TicPeriod(device)));
    }
}

std::int32_t Sec2Tics(std::int32_t device, std::int32_t, std::int32_t, float seconds) {
    const double tics = double(seconds) / double(TheEngine().TicPeriod(device));
    if (!(tics > 0.0)) {
        return 0;
    }
    return tics >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(std::llround(tics));
}

std::int32_t Samples2Bytes(std::int32_t device, std::int32_t subsystem, std::int32_t, std::int32_t count) {
    const std::int64_t bytes = std::int64_t{count} * TheEngine().BytesPerSample(device, subsystem);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes, INT32_MIN, INT32_MAX));
}
std::int32_t Bytes2Samples(std::int32_t device, std::int32_t subsystem, std::int32_t, std::int32_t count) {
    return count / std::max(1, TheEngine().BytesPerSample(device, subsystem));
}

std::int32_t Volts2Code(std::int32_t device, std::int32_t subsystem, float volts) {
    KvGainEntry g{};
    std::int32_t bits = 12;
    TheEngine().DefaultRange(device, subsystem, g, bits);
    const double span = double(g.maxVolts) - g.minVolts;
    if (!(span > 0.0) || !std::isfinite(volts)) {
        return 0;
    }
    return static_cast<std::int32_t>(Quantize(volts, g, bits));
}

void Code2Volts(std::int32_t device, std::int32_t subsystem, std::int32_t code, float* volts) {
    if (volts == nullptr) {
        return;
    }
    KvGainEntry g{};
    std::int32_t bits = 12;
    TheEngine().DefaultRange(device, subsystem, g, bits);
    *volts = static_cast<float>(g.minVolts +
                                double(code) * (double(g.maxVolts) - g.minVolts) / double(std::uint64_t{1} << bits));
}

std::int32_t GetEvent(KvEventRecord* record, KvWindow window, std::int32_t eventHandle) {
    if (record == nullptr || record->size != static_cast<std::int32_t>(sizeof(KvEventRecord))) {
        return kKvErrNullPointer;
    }
    return TheEngine().Event(window, eventHandle, *record);
}

std::uint8_t KvPortIn(std::uint16_t port) { return TheEngine().PortIn(port); }
void KvPortOut(std::uint16_t port, std::uint8_t value) { TheEngine().PortOut(port, value); }
std::uint16_t KvPortInW(std::uint16_t port) {
    return static_cast<std::uint16_t>(TheEngine().PortIn(port) |
                                      (TheEngine().PortIn(static_cast<std::uint16_t>(port + 1)) << 8));
}
void KvPortOutW(std::uint16_t port, std::uint16_t value) {
    TheEngine().PortOut(port, static_cast<std::uint8_t>(value & 0xFF));
    TheEngine().PortOut(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

KvAddress KvMapMemory(void* p, std::uint32_t len) { return TheEngine().addresses().Map(p, len); }
std::int32_t KvUnmapMemory(KvAddress address) { return TheEngine().addresses().Unmap(address) ? 1 : 0; }
void* KvResolveAddress(KvAddress address, std::uint32_t len) { return TheEngine().addresses().Resolve(address, len); }

void KvSimUseManualClock(std::int32_t manual) { TheEngine().UseManualClock(manual != 0); }
void KvSimAdvance(std::int64_t nanoseconds) { TheEngine().Advance(nanoseconds); }
std::int64_t KvSimNow() { return TheEngine().Now(); }
std::int32_t KvSimSetSignal(std::int32_t channel, std::int32_t shape, double amplitude, double frequency,
                            double offset) {
    return TheEngine().SetSignal(channel, shape, amplitude, frequency, offset) ? 1 : 0;
}
double KvSimSignal(std::int32_t channel, double seconds) { return TheEngine().Signal(channel, seconds); }
void KvSimInjectResult(std::int32_t op, std::uint16_t code) { TheEngine().InjectResult(op, code); }
std::int32_t KvSimInjectDataLost() { return TheEngine().PostToRunning(KV_DataLost) ? 1 : 0; }
std::int32_t KvSimInjectDescriptorChange() { return TheEngine().PostToRunning(KV_LDDChanged) ? 1 : 0; }
std::int32_t KvSimReloadCatalogue() { return TheEngine().Reload(); }
