// The data-acquisition engine: drivers and logical devices from the catalogue, their
// acquisitions over simulated boards, the address table of caller memory and
// the simulation controls. One engine per process (TheEngine), guarded by one
// lock; a conversion of buffer samples runs without it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "address_table.h"
#include "buffer_conversion.h"
#include "catalogue.h"
#include "sample_codec.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/timers.h"

namespace zembra::engine {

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

// The coding of a subsystem; false when the device has no such subsystem.
bool CodingOf(const DeviceState& d, std::int32_t subsystem, Coding& c);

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
#define ZEMBRA_ENGINE_TLS [[gnu::tls_model("initial-exec")]] constinit thread_local
[[gnu::tls_model(
    "initial-exec")]] extern constinit thread_local KvHandle t_selected; // the calling thread's current driver

// The driver a thread's conversion requests reached last, valid while the
// open drivers and the selections are as they were then.
struct DriverChoice {
    std::uint64_t generation = 0;
    KvHandle hDriver = 0;
    KvHandle selected = 0;
    const Driver* driver = nullptr;
};
[[gnu::tls_model("initial-exec")]] extern constinit thread_local DriverChoice t_choice;
// The plan of the last conversion of buffer samples the thread sent.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local ConversionPlan t_plan;

// The state every conversion plan of the process is made in and checked
// against (there is one engine per process): moved on by every change a
// plan depends on, the engine's address table's (the table moves it
// itself), the open drivers' and selections', an injected result. Never 0.
inline constinit std::atomic<std::uint64_t> g_planGeneration{1};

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
        OpenDriversChanged();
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
        OpenDriversChanged();
    }

    bool Select(KvHandle handle) {
        std::lock_guard lock(m_mutex);
        if (m_open.count(handle) == 0) {
            return false;
        }
        if (m_current != handle || t_selected != handle) {
            m_current = handle;
            t_selected = handle;
            OpenDriversChanged();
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
    // Carries out a request (see Kavonet). A conversion of buffer samples
    // that the thread's plan of its last one answers is carried out here,
    // without the engine itself, a lock or a look-up; any other request by
    // the process's engine (ExecuteAnew), which the first request makes.
    ZEMBRA_ENGINE_PER_SAMPLE static std::uint16_t Execute(KvServiceRequest* request);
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
        g_planGeneration.fetch_add(1, std::memory_order_acq_rel); // no plan answers before it is taken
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
        OpenDriversChanged();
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

    std::uint16_t ExecuteAnew(KvServiceRequest* request);
    // The first request of the process: makes the engine, out of line, so
    // the path of every later one calls nothing before it is answered.
    [[gnu::cold, gnu::noinline]] static std::uint16_t ExecuteFirst(KvServiceRequest* request);
    // The request's result code, also into Res_result (severity bits set for an error).
    static std::uint16_t Finish(KvServiceRequest& request, std::uint16_t code) {
        request.Res_result = static_cast<std::uint16_t>(code == kKvOk ? 0 : (code & 0x3FFF) | kKvSeverityError);
        return code;
    }
    // What a conversion plan made now is made from.
    static ConversionPlan::Made PlanState() { return g_planGeneration.load(std::memory_order_acquire); }
    // The open drivers or a thread's selection changed: no driver chosen and
    // no plan made before holds any more.
    void OpenDriversChanged() {
        m_openGeneration.fetch_add(1, std::memory_order_release);
        g_planGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    std::uint16_t ResolveChannels(const KvServiceRequest& request, const Coding& coding, ChannelSet& out,
                                  const GainInfo** gains) const;
    std::uint16_t Validate(KvServiceRequest& request, DeviceState& device, bool correctPeriod, Acquisition* out);
    // A conversion request; with a plan, one of a single channel entry is
    // remembered in it, made in the state `made`.
    std::uint16_t Convert(KvServiceRequest& request, DeviceState& device, ConversionPlan* plan,
                          ConversionPlan::Made made);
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
    AddressTable m_addresses{&g_planGeneration};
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

// The process's engine, made on first use (MakeTheEngine, out of line, so
// the entry points that reach it inline carry nothing of its making).
Engine& MakeTheEngine();
inline constinit std::atomic<Engine*> g_theEngine{nullptr};
inline Engine& TheEngine() {
    if (Engine* engine = g_theEngine.load(std::memory_order_acquire)) [[likely]] {
        return *engine;
    }
    return MakeTheEngine();
}

ZEMBRA_ENGINE_PER_SAMPLE inline std::uint16_t Engine::Execute(KvServiceRequest* request) {
    // The plan compares every field a conversion reads, its operation and
    // event type among them: one it answers is a conversion of buffer
    // samples. An injected result moves the state on, so none is answered
    // past one.
    if (request != nullptr && t_plan.Answers(*request, PlanState())) [[likely]] {
        return Finish(*request, t_plan.Run());
    }
    if (Engine* engine = g_theEngine.load(std::memory_order_acquire)) [[likely]] {
        return engine->ExecuteAnew(request);
    }
    return ExecuteFirst(request);
}

} // namespace zembra::engine
