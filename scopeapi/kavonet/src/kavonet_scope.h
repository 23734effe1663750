// The real back end's device object: settings and tables, service requests
// to the data-acquisition engine (bound by name), polling with the software
// trigger search and the record copy. Every call on the control's window thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trigger_search.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"

namespace zembra::scopekavonet {

namespace eng = zembra::engine;

// The engine's entry points this back end calls.
struct EngineApi {
    eng::KvHandle (*OpenKavonet)(eng::KvWindow, char*) = nullptr;
    void (*CloseKavonet)(eng::KvHandle) = nullptr;
    std::uint16_t (*Kavonet)(eng::KvServiceRequest*) = nullptr;
    std::uint16_t (*AuditServiceRequest)(eng::KvServiceRequest*) = nullptr;
    eng::KvHandle (*GetLDD)(eng::KvWindow, std::int32_t) = nullptr;
    eng::KvLDD* (*LockLDD)(eng::KvHandle) = nullptr;
    void (*UnlockLDD)(eng::KvLDD*) = nullptr;
    void (*FreeLDD)(eng::KvHandle) = nullptr;
    std::int32_t (*Sec2Tics)(std::int32_t, std::int32_t, std::int32_t, float) = nullptr;
    void (*Tics2Sec)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, float*) = nullptr;
    std::int32_t (*Volts2Code)(std::int32_t, std::int32_t, float) = nullptr;
    void (*Code2Volts)(std::int32_t, std::int32_t, std::int32_t, float*) = nullptr;
    std::int32_t (*ReturnMessageString)(eng::KvWindow, std::uint16_t, char*, std::uint16_t) = nullptr;
    eng::KvAddress (*KvMapMemory)(void*, std::uint32_t) = nullptr;
    std::int32_t (*KvUnmapMemory)(eng::KvAddress) = nullptr;
    void* (*KvResolveAddress)(eng::KvAddress, std::uint32_t) = nullptr;
};

// How a MappedBuffer's block goes back: to free() or, for a block mapped
// from the system, by unmapping it.
struct ZeroedBlockFree {
    std::uint8_t* mapping = nullptr; // null for a calloc'ed block
    std::size_t length = 0;          // of the mapping, guard pages included
    std::size_t before = 0;          // unused bytes in front of the block
    std::size_t after = 0;           // and behind it
    void operator()(std::uint8_t* p) const;
};

// A byte buffer mapped into the engine's address table while it lives.
class MappedBuffer {
public:
    MappedBuffer() = default;
    ~MappedBuffer() { Release(); }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    // Zero-filled bytes; false (and empty) when memory or the mapping fails.
    bool Allocate(const EngineApi* api, std::size_t bytes);
    // As Allocate, but keeps the buffer (zero-filled again) when it already
    // has that size on that engine, so a pointer handed out earlier stays
    // valid.
    [[nodiscard]] bool Reuse(const EngineApi* api, std::size_t bytes);
    void Release();
    std::uint8_t* data() { return m_bytes.get(); }
    const std::uint8_t* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    eng::KvAddress address() const { return m_address; }
    bool empty() const { return m_bytes == nullptr; }

private:
    const EngineApi* m_api = nullptr;
    // Zeroed pages that are not written until used, so a ring costs only the
    // pages the engine fills: a block of kMapAtLeast bytes or more is mapped
    // from the system directly, between two inaccessible pages (and, under
    // the address sanitizer, with the few bytes of its pages around it
    // marked unaddressable), a smaller one is calloc'ed. A mapped block is
    // not the allocator's, so the sanitizer does not mark the shadow of all
    // of it at each allocation and release, which had cost far more than
    // the engine's writing.
    static constexpr std::size_t kMapAtLeast = std::size_t{1} << 20;
    using Free = ZeroedBlockFree;
    static std::unique_ptr<std::uint8_t, Free> MapZeroed(std::size_t bytes);
    std::unique_ptr<std::uint8_t, Free> m_bytes;
    std::size_t m_size = 0;
    eng::KvAddress m_address = 0;
};

// Allocates the sample ring of an acquisition: `bytes` zero-filled bytes
// mapped on the engine (MappedBuffer::Allocate). Its own source,
// kavonet_ring.cpp, so that a test build of the module can link one that
// watches or refuses the allocation.
bool AllocateRing(MappedBuffer& ring, const EngineApi* api, std::size_t bytes);

struct KavonetVDiv {
    float voltsPerDiv = 0.0f;
    float span = 0.0f;
    std::int32_t bipolar = 0;
    std::int32_t gainCode = 0;
};

struct TDivEntry {
    float secondsPerDiv = 0.0f;
    float samplePeriod = 0.0f;
};

struct KavonetTables {
    std::int32_t horizontalDivisions = 10;
    std::int32_t verticalDivisions = 8;
    std::int32_t tablesInitialised = 0;
    KavonetVDiv vdiv[32];
    std::int32_t vdivCount = 0;
    TDivEntry tdiv[32];
    std::int32_t tdivCount = 0;
};

struct KavonetChannel {
    std::int32_t attitude = 0;
    std::int32_t coupling = 0;
    std::int32_t sensitivity = 0;
    std::int32_t bytesPerSample = 2;
    float offset = 0.0f;
    std::int32_t gainCode = 0;
    float range = 0.0f;
    std::int32_t phyChannel = 0;
    std::int32_t enabled = 0;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    MappedBuffer raw;
    MappedBuffer volts;
    MappedBuffer codes;
    bool hasRequest = false;
};

struct KavonetTrigger {
    std::int32_t mode = 0;
    std::int32_t type = 0;
    std::int32_t method = 0;
    std::int32_t channel = 0;
    std::int32_t delay = 0;
    std::int32_t hiCode = 0;
    std::int32_t loCode = 0;
    float hi = 0.0f;
    float lo = 0.0f;
    std::int32_t gainCode = 0;
    std::int32_t phyChannel = 0;
    std::int32_t triggered = 0;
    std::int32_t lastElement = 0;
    std::int32_t lastBuffer = 0;
    TriggerTrack track; // the search's sample before and hysteresis arming
    std::int32_t bytesPerSample = 2;
};

// Geometry of the armed acquisition, fixed at Start so that a setting changed
// during the acquisition cannot change how the ring is read.
struct ArmedGeometry {
    std::int32_t n = 1; // active channels
    std::int64_t S = 0; // scans per buffer
    std::int64_t B = 0; // elements per buffer
    std::int64_t R = 0; // elements in the ring
    std::int64_t L = 0; // elements of a whole record
    std::int32_t samplesPerChn = 0;
    float period = 0.0f;
    std::int32_t triggerPlace = 0;    // the trigger channel's place among the active channels
    std::vector<std::int32_t> active; // active channel indices in order
};

class KavonetScope {
public:
    static constexpr std::int32_t kMaxSamples = 8000;
    static constexpr std::int32_t kChannels = 256;
    static constexpr float kSlowPeriod = 0.0049f;

    KavonetScope();
    ~KavonetScope();
    KavonetScope(const KavonetScope&) = delete;
    KavonetScope& operator=(const KavonetScope&) = delete;

    platform::WindowHandle SetHwnd(platform::WindowHandle w);
    std::int32_t SetDevice(std::int32_t d);
    std::int32_t SetChnNum(std::int32_t n);
    std::int32_t SetClockSource(std::int32_t s);
    void SetTimebase(std::int32_t index, float period);
    std::int32_t SetSamplesNum(std::int32_t mode, float sweepTime);
    void SetChannel(std::int32_t chn, std::int32_t attitude, std::int32_t coupling, std::int32_t phyChannel,
                    std::int32_t enabled, float offset, std::int32_t sensitivity);
    std::int32_t SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t channel, float delay, float levelHi,
                            float levelLo, std::int32_t method);
    std::int32_t InitVDiv();
    std::int32_t InitTDiv();
    float GetVDiv(std::int32_t i) const;
    float GetTDiv(std::int32_t i) const;

    std::int32_t Initialize(char* driver);
    std::int32_t Start(std::int32_t freeRun);
    std::int32_t Stop();
    std::int32_t Status();
    std::int32_t GetErrMsg(std::int32_t code, char* buf, std::int32_t len);

    std::int16_t* GetCodes(std::int32_t chn);
    float* GetVolts(std::int32_t chn);
    float GetSamplePeriod();
    std::int32_t GetnPoints(std::int32_t chn) const;
    std::int32_t GetSamplesPerChn() const { return m_samplesPerChn; }
    std::int32_t ActiveCount() const;
    bool IsActive(std::int32_t chn) const;
    const KavonetChannel* Channel(std::int32_t chn) const;
    float GetTrigLevel(bool hi);
    float MaxSampleRate();
    float MaxTriggerLevel() const;
    float MinTriggerLevel() const;
    std::int32_t TimeBase() const { return m_tbIndex; }
    const KavonetTrigger& trigger() const { return m_trigger; }
    std::int32_t nBits() const { return m_nBits; }

    void SetDirty() { m_dirty = 1; }
    void ClearDirty() { m_dirty = 0; }
    std::int32_t IsDirty() const { return m_dirty != 0 ? 1 : 0; }
    bool running() const { return m_running != 0; }

private:
    // Builds a request from zero with the fields every request of this back end carries.
    eng::KvServiceRequest FreshRequest(std::int32_t subsystem, std::int32_t mode, std::int32_t op) const;
    std::uint16_t Execute(eng::KvServiceRequest& request);
    std::int32_t Sec2Tics(float seconds) const;
    float Tics2Sec(std::int32_t tics) const;
    void BuildTDiv();
    void AssignGains();
    void ProbeGains();
    void RangeFromGain(KavonetChannel& channel) const;
    void ReleaseLdd();
    void CloseDriver();
    [[nodiscard]] bool SetUpBuffers(std::int32_t n);
    void ReportError(std::int32_t code);
    // Converts samples with one engine request (operation 12); false when the engine refuses.
    bool ConvertSamples(const MappedBuffer& source, std::uint32_t count, std::int32_t phy, std::int32_t gain,
                        eng::KvAddress dest, std::int32_t format);
    [[nodiscard]] bool SearchTrigger(std::int64_t e, std::int64_t b);
    // Fills r with the request that converts count samples of source into
    // dest in the given format; false when nothing can be converted.
    [[nodiscard]] bool PrepareConversion(const MappedBuffer& source, std::uint32_t count, std::int32_t phy,
                                         std::int32_t gain, eng::KvAddress dest, std::int32_t format,
                                         eng::KvServiceRequest& r);
    // The search over one run of ring positions, a conversion request for
    // each trigger sample examined; the position of the hit.
    [[nodiscard]] std::optional<std::int64_t> ExamineRange(const TriggerRun& run);
    void PlaceRecordStart(std::int64_t p, std::int64_t start, std::int64_t end);
    void CopyNewSamples(KavonetChannel& channel, std::int64_t a, std::int64_t len);
    std::uint32_t RingSample(std::int64_t position) const;
    std::int32_t ActiveCountNonZero() const;

    std::unique_ptr<platform::DynamicLibrary> m_engineLibrary;
    EngineApi m_api;
    bool m_engineBound = false;

    platform::WindowHandle m_window = 0;
    std::int32_t m_device = 0;
    std::int32_t m_channelCount = 16;
    std::int32_t m_requestMode = 0;
    platform::MessageId m_errorMessage = 0;
    KavonetTables m_tables;
    std::int32_t m_minTics = 0;
    float m_minPeriod = 0.0f;
    std::int32_t m_nBits = 0;
    std::vector<KavonetChannel> m_channels;
    KavonetTrigger m_trigger;
    std::int32_t m_initialised = 0;
    std::int32_t m_samplesPerChn = 0;
    std::int32_t m_samplesPerBuffer = 1000;
    float m_samplePeriod = 0.0f;
    std::int32_t m_tbIndex = 0;
    std::int32_t m_tics = 0;
    std::int32_t m_clockSource = 0;
    std::int32_t m_rateMode = 0;
    std::int32_t m_bytesPerSample = 2;
    eng::KvHandle m_driverHandle = 0;
    char m_driverName[80] = {};
    bool m_driverNameSet = false;
    MappedBuffer m_ring;
    std::vector<eng::KvChannelEntry> m_channelList;
    std::int32_t m_running = 0;
    std::int32_t m_dirty = 0;
    std::int32_t m_changed = 0;
    MappedBuffer m_request;         // the persistent KvServiceRequest
    MappedBuffer m_bufferList;      // the three-buffer KvBufferList
    MappedBuffer m_requestChannels; // the request's channel list
    eng::KvHandle m_lddHandle = 0;
    eng::KvLDD* m_ldd = nullptr;
    std::vector<std::int32_t> m_gainUsable;
    std::vector<eng::KvGainEntry> m_gains; // copy of the descriptor's gain table
    // Scratch for single-sample conversions and probes.
    MappedBuffer m_scratchSample, m_scratchList, m_scratchVolts;
    // The conversion of one trigger sample, built at the start of each range
    // examined (it names m_scratchSample, m_scratchList and m_scratchVolts).
    eng::KvServiceRequest m_triggerRequest{};
    ArmedGeometry m_geo;

    eng::KvServiceRequest& request() { return *reinterpret_cast<eng::KvServiceRequest*>(m_request.data()); }
};

} // namespace zembra::scopekavonet
