// The engine stand-in: drivers and logical devices from the catalogue,
// service requests over simulated boards, unit conversions, notifications,
// and the exported C entry points. One engine per process, guarded by one lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
#include "zembra/platform/messages.h"
#include "zembra/platform/timers.h"

namespace zembra::engine {
namespace {

constexpr std::uint32_t kDriverVersion = 0x0104;
constexpr std::uint32_t kInterfaceVersion = 0x0002;
constexpr std::int32_t kMaxBuffers = 64;

template <typename T> T ReadAt(const std::uint8_t* base, std::size_t offset) {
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
    {kKvErrNoMemory, "Not enough memory for the sample buffers"},
    {kKvNoticeCode, "Zembra simulated acquisition engine"},
};

// A device of a driver with its descriptor and the engine-owned tables the
// descriptor points to (mapped in the address table for the engine's life).
struct DeviceState {
    DeviceSpec spec;
    KvLDD ldd{};
    std::vector<std::uint8_t> gainTable;
    std::vector<KvCounterEntry> counters;
    std::vector<KvDioChannelEntry> diChannels;
};

struct Driver {
    std::string name;
    std::string file;
    std::vector<std::unique_ptr<DeviceState>> devices;
};

struct Acquisition {
    bool running = false;  // filling (or waiting for its start event)
    bool finished = false; // stopped or complete: status done
    bool waitingStart = false;
    KvWindow window = 0;
    std::int32_t device = 0;
    std::int32_t mode = 0;
    std::vector<KvChannelEntry> channels; // in scan order
    std::vector<std::uint8_t*> buffers;
    std::uint32_t bufferBytes = 0;
    std::int32_t bytesPerSample = 2;
    std::int64_t bufferElements = 0;
    bool notify = false;
    std::int64_t elementNs = 0;   // nanoseconds per element
    std::int64_t startNs = 0;     // time of element 0
    std::int64_t produced = 0;    // elements written so far
    std::int64_t notified = 0;    // buffers notified so far
    std::int64_t total = -1;      // elements until the stop event, -1 for none
    const DeviceState* device_ = nullptr;
};

class Engine {
public:
    Engine() : m_catalogue(LoadCatalogue()) {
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
        if (given.empty() || EqualsNoCase(given, kFindDriverName)) {
            index = m_drivers.empty() ? -1 : 0;
            if (index == 0) {
                const std::string& found = m_drivers[0]->name;
                const std::size_t n = std::min<std::size_t>(found.size(), 79);
                std::memcpy(name, found.data(), n);
                name[n] = '\0';
            }
        } else {
            for (std::size_t i = 0; i < m_drivers.size(); ++i) {
                if (EqualsNoCase(given, m_drivers[i]->name)) {
                    index = static_cast<int>(i);
                    break;
                }
            }
        }
        if (index < 0) {
            return 0;
        }
        const KvHandle handle = m_nextHandle++;
        m_open[handle] = index;
        m_current = handle;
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
    }

    bool Select(KvHandle handle) {
        std::lock_guard lock(m_mutex);
        if (m_open.count(handle) == 0) {
            return false;
        }
        m_current = handle;
        return true;
    }

    std::int32_t FileName(KvHandle handle, char* buffer, std::int32_t len) {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(handle);
        if (it == m_open.end()) {
            return 0;
        }
        return CopyText(m_drivers[static_cast<std::size_t>(it->second)]->file, buffer, len);
    }

    // ---- descriptors ----
    KvHandle GetLdd(KvWindow window, std::int32_t device) {
        std::lock_guard lock(m_mutex);
        DeviceState* state = CurrentDevice(device);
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

    // ---- conversions ----
    float TicPeriod(std::int32_t device) {
        std::lock_guard lock(m_mutex);
        const DeviceState* state = CurrentDevice(device);
        return state != nullptr ? state->spec.ticPeriod : 1e-7f;
    }
    std::int32_t BytesPerSample(std::int32_t device) {
        std::lock_guard lock(m_mutex);
        const DeviceState* state = CurrentDevice(device);
        return state != nullptr ? state->ldd.AI.Bytes : 2;
    }
    // The first gain entry and resolution of the device (defaults without one).
    void DefaultRange(std::int32_t device, KvGainEntry& gain, std::int32_t& bits) {
        std::lock_guard lock(m_mutex);
        const DeviceState* state = CurrentDevice(device);
        if (state == nullptr || state->spec.gains.empty()) {
            gain = {0, 1.0f, -10.0f, 10.0f};
            bits = 12;
            return;
        }
        gain = state->spec.gains.front();
        bits = state->spec.bits;
    }
    bool GainByMultiplier(std::int32_t device, float multiplier, KvGainEntry& out) {
        std::lock_guard lock(m_mutex);
        const DeviceState* state = CurrentDevice(device);
        if (state == nullptr) {
            return false;
        }
        for (const KvGainEntry& g : state->spec.gains) {
            if (g.multiplier == multiplier) {
                out = g;
                return true;
            }
        }
        return false;
    }
    bool GainByCode(std::int32_t device, std::int32_t code, KvGainEntry& out) {
        std::lock_guard lock(m_mutex);
        const DeviceState* state = CurrentDevice(device);
        return state != nullptr && FindGain(*state, code, out);
    }

    // ---- requests ----
    std::uint16_t Execute(KvServiceRequest* request);
    std::uint16_t Audit(KvServiceRequest* request, bool toMinimum);
    bool LastEvent(KvWindow window, KvEventRecord& record);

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
        (channel < 0 ? m_catalogue.trigger : m_catalogue.signals[channel]) = {shape, amplitude, frequency, offset};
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
        m_injectArmed = true;
    }
    bool PostToRunning(std::uint32_t code) {
        std::lock_guard lock(m_mutex);
        for (auto& [handle, perDevice] : m_acquisitions) {
            for (auto& [device, acq] : perDevice) {
                if (acq.running) {
                    PostNotification(acq, code, 0);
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
        // Descriptors handed out stay readable: old devices are kept.
        for (auto& d : m_drivers) {
            m_retired.push_back(std::move(d));
        }
        m_drivers.clear();
        m_catalogue = LoadCatalogue();
        BuildDrivers();
        return static_cast<std::int32_t>(m_drivers.size());
    }

private:
    static bool EqualsNoCase(std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
    static std::int32_t CopyText(const std::string& text, char* buffer, std::int32_t len) {
        if (buffer != nullptr && len > 0) {
            const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(len - 1));
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return static_cast<std::int32_t>(text.size());
    }
    static bool FindGain(const DeviceState& state, std::int32_t code, KvGainEntry& out) {
        for (const KvGainEntry& g : state.spec.gains) {
            if (g.code == code) {
                out = g;
                return true;
            }
        }
        return false;
    }

    void BuildDrivers();
    DeviceState* CurrentDevice(std::int32_t device) {
        auto it = m_open.find(m_current);
        if (it == m_open.end()) {
            return nullptr;
        }
        Driver& driver = *m_drivers[static_cast<std::size_t>(it->second)];
        if (device < 0 || static_cast<std::size_t>(device) >= driver.devices.size()) {
            return nullptr;
        }
        return driver.devices[static_cast<std::size_t>(device)].get();
    }
    std::int64_t NowLocked() const {
        if (m_manual) {
            return m_manualNs;
        }
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_epoch)
            .count();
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

    std::uint16_t Validate(KvServiceRequest& request, DeviceState& device, bool correctPeriod, Acquisition* out);
    std::uint16_t Convert(KvServiceRequest& request, DeviceState& device);
    void FillStatus(KvServiceRequest& request, Acquisition* acq);
    void Produce(Acquisition& acq, std::int64_t nowNs);
    void Notify(Acquisition& acq, std::int64_t nowNs);
    void PostNotification(const Acquisition& acq, std::uint32_t code, std::int64_t buffer) {
        if (acq.window == 0) {
            return;
        }
        const std::intptr_t lParam = static_cast<std::intptr_t>((buffer & 0xFF) | ((acq.mode & 0xF) << 8) |
                                                                (KV_AI << 12) | ((acq.device & 0xFF) << 16));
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
    std::map<KvHandle, int> m_open;
    std::map<KvHandle, DeviceState*> m_ldds;
    std::map<KvHandle, std::map<std::int32_t, Acquisition>> m_acquisitions;
    KvHandle m_current = 0;
    KvHandle m_nextHandle = 0x100;
    KvWindow m_lddWindow = 0;
    AddressTable m_addresses;
    platform::MessageId m_kavonetMessage = 0;
    bool m_manual = false;
    std::int64_t m_manualNs = 0;
    std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
    bool m_injectArmed = false;
    std::int32_t m_injectOp = -1;
    std::uint16_t m_injectCode = 0;
    std::unique_ptr<platform::PeriodicTimer> m_ticker;
};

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
            l.Dev_VendorCode = 7;
            l.Dev_ModelCode = static_cast<std::int16_t>(driver->devices.size() + 1);
            l.Dev_Addr = ds.bus == 3 ? 0xFE000000u : 0x300u;
            l.Dev_N_Addr = 16;
            l.Dev_FeatureMap = 0x3F;
            l.Dev_Bus_Width = 16;
            l.Dev_Flags = ds.bus;
            l.Dev_Init = 1;
            KvAnalogBlock& ai = l.AI;
            ai.Code = 0;
            ai.nChan = static_cast<std::int16_t>(ds.channels);
            ai.nConverters = 1;
            ai.Bits = static_cast<std::int16_t>(ds.bits);
            ai.Bytes = static_cast<std::int16_t>(ds.bits <= 8 ? 1 : 2);
            ai.Mask = (1 << ds.bits) - 1;
            ai.MaxCG = 256;
            ai.OpMap[KV_OTHER] = 1;
            ai.OpMap[KV_POLLED] = 1;
            ai.OpMap[KV_DMA] = ds.dma ? 3 : 0;
            ai.OpMap[KV_INTERRUPT] = ds.interrupt ? 3 : 0;
            ai.Flags = 8 | 16;
            ai.MaxBuf = kMaxBuffers;
            ai.DefaultCT = 0;
            ai.Init = 1;
            ai.DMA0 = static_cast<std::int16_t>(ds.dma ? (ds.bus == 3 ? 5 : 1) : -1);
            ai.DMA1 = -1;
            ai.IRQ = 5;
            dev->gainTable.resize(2 + ds.gains.size() * sizeof(KvGainEntry));
            const std::uint16_t count = static_cast<std::uint16_t>(ds.gains.size());
            std::memcpy(dev->gainTable.data(), &count, 2);
            if (!ds.gains.empty()) {
                std::memcpy(dev->gainTable.data() + 2, ds.gains.data(), ds.gains.size() * sizeof(KvGainEntry));
            }
            ai.gainTable = m_addresses.Map(dev->gainTable.data(), static_cast<std::uint32_t>(dev->gainTable.size()));
            l.AO.Init = 0;
            l.AO.DMA0 = l.AO.DMA1 = l.AO.IRQ = -1;
            dev->diChannels.push_back({1, 1, static_cast<std::int16_t>(ds.externalTrigger ? 2 : 0), 0, 1, 0});
            l.DI.nChan = 1;
            l.DI.channelTable = m_addresses.Map(dev->diChannels.data(), sizeof(KvDioChannelEntry));
            l.DI.DMA0 = l.DI.DMA1 = -1;
            l.DO.DMA0 = l.DO.DMA1 = -1;
            dev->counters.push_back({ds.minTics, ds.rateGenerator ? 0x9 : 0x8, 0x3, 0x3, 1, ds.ticPeriod});
            l.CT_nChan = 1;
            l.CT_table = m_addresses.Map(dev->counters.data(), sizeof(KvCounterEntry));
            l.CT_OpMap[KV_OTHER] = 1;
            l.CT_Flags = 1;
            l.CT_DefaultCT = 0;
            l.CT_IRQ = -1;
            l.CT_Init = 1;
            driver->devices.push_back(std::move(dev));
        }
        m_drivers.push_back(std::move(driver));
    }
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
    std::vector<KvChannelEntry> channels;
    if (request.Sel_chan_N < 1 || request.Sel_chan_N > 256) {
        return kKvErrBadChannel;
    }
    if (request.Sel_chan_N == 1) {
        channels.push_back({request.Sel_chan_start, request.Sel_chan_startGainCode});
    } else {
        const auto* list = static_cast<const KvChannelEntry*>(
            m_addresses.Resolve(request.channelList, static_cast<std::uint32_t>(request.Sel_chan_N) * 4u));
        if (list == nullptr) {
            return kKvErrNullPointer;
        }
        channels.assign(list, list + request.Sel_chan_N);
    }
    KvGainEntry gain{};
    for (const KvChannelEntry& c : channels) {
        if (c.channel < 0 || c.channel >= device.spec.channels) {
            return kKvErrBadChannel;
        }
        if (!FindGain(device, c.gainCode, gain)) {
            return kKvErrBadGain;
        }
    }
    // Events.
    const bool ext = device.spec.externalTrigger;
    const auto validDi = [&](const KvEventBlock& e) {
        return ext && ReadAt<std::int16_t>(e.u, 0) == KV_DI_EXTTRG;
    };
    if (!(request.str.type == 0 || request.str.type == KV_COMMAND || (request.str.type == KV_DIEVENT && validDi(request.str)))) {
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
    for (int b = 0; b < n; ++b) {
        auto* p = static_cast<std::uint8_t*>(
            m_addresses.Resolve(ReadAt<KvAddress>(full, 10u + 4u * static_cast<std::size_t>(b)),
                                static_cast<std::uint32_t>(size)));
        if (p == nullptr) {
            return kKvErrNullPointer;
        }
        buffers.push_back(p);
    }
    if (out != nullptr) {
        out->channels = std::move(channels);
        out->buffers = std::move(buffers);
        out->bufferBytes = static_cast<std::uint32_t>(size);
        out->bytesPerSample = bytes;
        out->bufferElements = size / bytes;
        out->notify = ReadAt<std::int16_t>(header, 4) == KV_NOTIFY;
        out->elementNs = std::max<std::int64_t>(1, std::llround(double(period) * double(device.spec.ticPeriod) * 1e9));
    }
    return kKvOk;
}

std::uint16_t Engine::Convert(KvServiceRequest& request, DeviceState& device) {
    if (request.str.type != KV_CONVERSION) {
        return kKvErrBadEvent;
    }
    const std::uint32_t count = ReadAt<std::uint16_t>(request.str.u, 4);
    const KvAddress dest = ReadAt<KvAddress>(request.str.u, 6);
    const std::int32_t format = ReadAt<std::int32_t>(request.str.u, 10);
    if (format != KV_tINTEGER && format != KV_tSINGLE) {
        return kKvErrBadFormat;
    }
    std::vector<KvChannelEntry> channels;
    if (request.Sel_chan_N == 1) {
        channels.push_back({request.Sel_chan_start, request.Sel_chan_startGainCode});
    } else if (request.Sel_chan_N > 1) {
        const auto* list = static_cast<const KvChannelEntry*>(
            m_addresses.Resolve(request.channelList, static_cast<std::uint32_t>(request.Sel_chan_N) * 4u));
        if (list == nullptr) {
            return kKvErrNullPointer;
        }
        channels.assign(list, list + request.Sel_chan_N);
    } else {
        return kKvErrBadChannel;
    }
    std::vector<KvGainEntry> gains;
    for (const KvChannelEntry& c : channels) {
        KvGainEntry g{};
        if (c.channel < 0 || c.channel >= device.spec.channels) {
            return kKvErrBadChannel;
        }
        if (!FindGain(device, c.gainCode, g)) {
            return kKvErrBadGain;
        }
        gains.push_back(g);
    }
    if (count == 0) {
        return kKvOk;
    }
    const std::int32_t bytes = device.ldd.AI.Bytes;
    const auto* header = static_cast<const std::uint8_t*>(m_addresses.Resolve(request.bufferList, 14));
    if (header == nullptr) {
        return kKvErrNullPointer;
    }
    const auto* src =
        static_cast<const std::uint8_t*>(m_addresses.Resolve(ReadAt<KvAddress>(header, 10), count * std::uint32_t(bytes)));
    auto* dst = static_cast<std::uint8_t*>(m_addresses.Resolve(dest, count * (format == KV_tINTEGER ? 2u : 4u)));
    if (src == nullptr || dst == nullptr) {
        return kKvErrNullPointer;
    }
    const std::int32_t bits = device.spec.bits;
    const std::uint32_t mask = (1u << bits) - 1u;
    const double steps = double(1u << bits);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t raw =
            (bytes == 1 ? src[i] : ReadAt<std::uint16_t>(src, std::size_t{i} * 2)) & mask;
        const KvGainEntry& g = gains[i % gains.size()];
        if (format == KV_tINTEGER) {
            const std::int16_t code =
                static_cast<std::int16_t>(g.minVolts < 0.0f ? std::int32_t(raw) - std::int32_t(1u << (bits - 1))
                                                            : std::int32_t(raw));
            std::memcpy(dst + std::size_t{i} * 2, &code, 2);
        } else {
            const float v = static_cast<float>(g.minVolts + double(raw) * (double(g.maxVolts) - g.minVolts) / steps);
            std::memcpy(dst + std::size_t{i} * 4, &v, 4);
        }
    }
    return kKvOk;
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
        PostNotification(acq, KV_DataLost, 0);
    }
    const std::size_t n = acq.channels.size();
    const DeviceSpec& spec = acq.device_->spec;
    const std::uint32_t top = (1u << spec.bits) - 1u;
    const double steps = double(1u << spec.bits);
    std::vector<KvGainEntry> gains(n);
    for (std::size_t k = 0; k < n; ++k) {
        FindGain(*acq.device_, acq.channels[k].gainCode, gains[k]);
    }
    const double scanSeconds = double(acq.elementNs) * double(n) * 1e-9;
    for (std::int64_t i = acq.produced; i < target; ++i) {
        const std::size_t k = static_cast<std::size_t>(i % std::int64_t(n));
        const double t = double(i / std::int64_t(n)) * scanSeconds + double(acq.startNs) * 1e-9;
        const KvGainEntry& g = gains[k];
        const double v = SignalLocked(acq.channels[k].channel, t);
        const double span = double(g.maxVolts) - g.minVolts;
        double code = span > 0.0 ? std::floor((v - g.minVolts) / span * steps + 0.5) : 0.0;
        code = std::clamp(code, 0.0, double(top));
        const std::int64_t pos = i % ring;
        std::uint8_t* buffer = acq.buffers[static_cast<std::size_t>(pos / acq.bufferElements)];
        const std::int64_t e = pos % acq.bufferElements;
        if (acq.bytesPerSample == 1) {
            buffer[e] = static_cast<std::uint8_t>(code);
        } else {
            const std::uint16_t c16 = static_cast<std::uint16_t>(code);
            std::memcpy(buffer + e * 2, &c16, 2);
        }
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
    if (acq.notify) {
        const std::int64_t nbuf = static_cast<std::int64_t>(acq.buffers.size());
        // A caller that fell more than a ring behind hears only of the last ring.
        const std::int64_t from = std::max(acq.notified, filled - nbuf);
        for (std::int64_t b = from; b < filled; ++b) {
            PostNotification(acq, KV_BufferFilled, b % nbuf);
        }
    }
    acq.notified = std::max(acq.notified, filled);
    if (complete && acq.notified >= 0) {
        Produce(acq, nowNs);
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

std::uint16_t Engine::Execute(KvServiceRequest* request) {
    if (request == nullptr) {
        return kKvErrNullPointer;
    }
    std::lock_guard lock(m_mutex);
    const std::int32_t op = request->Req_op & 0xFFFF;
    const std::int32_t base = op & 0x1FFF;
    const bool auditOnly = (op & KV_AUDIT_ONLY) != 0;
    auto finish = [&](std::uint16_t code) {
        request->Res_result = static_cast<std::uint16_t>(code == kKvOk ? 0 : (code & 0x3FFF) | kKvSeverityError);
        return code;
    };
    if (m_injectArmed && (m_injectOp < 0 || m_injectOp == base)) {
        m_injectArmed = false;
        return finish(m_injectCode);
    }
    DeviceState* device = CurrentDevice(request->Req_device);
    if (m_open.count(m_current) == 0 || device == nullptr) {
        if (base == KV_STATUS) {
            FillStatus(*request, nullptr); // nothing runs there
        }
        return finish(m_open.count(m_current) == 0 ? kKvErrNoDriver : kKvErrBadDevice);
    }
    auto& perDevice = m_acquisitions[m_current];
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
        const std::int64_t n = static_cast<std::int64_t>(acq.channels.size());
        acq.startNs = now;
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
        } else if (request->stp.type == KV_DIEVENT) {
            const bool falling = ReadAt<std::int16_t>(request->stp.u, 6) != 0;
            const double edge = NextTriggerEdge(double(acq.startNs) * 1e-9 + 1e-9, falling);
            if (edge >= 0.0) {
                const std::int64_t at = std::llround(edge * 1e9) - acq.startNs;
                acq.total = (at / acq.elementNs) + std::max<std::int64_t>(0, request->stp.delay) * n;
                acq.total = std::max<std::int64_t>(n, acq.total - acq.total % n);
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
        if (request->Req_subsystem == KV_DEVICE) {
            perDevice.erase(request->Req_device);
        } else if (request->Req_subsystem != KV_AI) {
            return finish(kKvErrBadSubsystem);
        }
        return finish(kKvOk);
    case KV_CONVERT:
        return finish(Convert(*request, *device));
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
    if (m_open.count(m_current) == 0) {
        return finish(kKvErrNoDriver);
    }
    DeviceState* device = CurrentDevice(request->Req_device);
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

bool Engine::LastEvent(KvWindow window, KvEventRecord& record) {
    std::lock_guard lock(m_mutex);
    for (auto& [handle, perDevice] : m_acquisitions) {
        for (auto& [device, acq] : perDevice) {
            if (acq.window == window && acq.bufferElements > 0 && !acq.buffers.empty()) {
                const std::int64_t ring = acq.bufferElements * static_cast<std::int64_t>(acq.buffers.size());
                const std::int64_t pos = acq.produced % ring;
                record.bufferIndex = static_cast<std::int32_t>(pos / acq.bufferElements);
                record.elementIndex = static_cast<std::int32_t>(pos % acq.bufferElements);
                return true;
            }
        }
    }
    return false;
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
    for (const MessageText& t : kTexts) {
        if (t.code == key) {
            text = t.text;
            break;
        }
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

std::int16_t Gain2Code(std::int32_t device, std::int32_t, float gain) {
    KvGainEntry g{};
    return TheEngine().GainByMultiplier(device, gain, g) ? g.code : std::int16_t{-1};
}
void Code2Gain(std::int32_t device, std::int32_t, std::int32_t code, float* gain) {
    KvGainEntry g{};
    if (gain != nullptr) {
        *gain = TheEngine().GainByCode(device, code, g) ? g.multiplier : 0.0f;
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

std::int32_t Samples2Bytes(std::int32_t device, std::int32_t, std::int32_t, std::int32_t count) {
    const std::int64_t bytes = std::int64_t{count} * TheEngine().BytesPerSample(device);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes, INT32_MIN, INT32_MAX));
}
std::int32_t Bytes2Samples(std::int32_t device, std::int32_t, std::int32_t, std::int32_t count) {
    return count / std::max(1, TheEngine().BytesPerSample(device));
}

std::int32_t Volts2Code(std::int32_t device, std::int32_t, float volts) {
    KvGainEntry g{};
    std::int32_t bits = 12;
    TheEngine().DefaultRange(device, g, bits);
    const double span = double(g.maxVolts) - g.minVolts;
    const double steps = double(1 << bits);
    if (!(span > 0.0) || !std::isfinite(volts)) {
        return 0;
    }
    const double code = std::floor((double(volts) - g.minVolts) / span * steps + 0.5);
    return static_cast<std::int32_t>(std::clamp(code, 0.0, steps - 1.0));
}

void Code2Volts(std::int32_t device, std::int32_t, std::int32_t code, float* volts) {
    if (volts == nullptr) {
        return;
    }
    KvGainEntry g{};
    std::int32_t bits = 12;
    TheEngine().DefaultRange(device, g, bits);
    *volts = static_cast<float>(g.minVolts + double(code) * (double(g.maxVolts) - g.minVolts) / double(1 << bits));
}

std::int32_t GetEvent(KvEventRecord* record, KvWindow window, std::int32_t) {
    if (record == nullptr || record->size != static_cast<std::int32_t>(sizeof(KvEventRecord))) {
        return kKvErrNullPointer;
    }
    return TheEngine().LastEvent(window, *record) ? 0 : kKvErrInvalidRequest;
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
