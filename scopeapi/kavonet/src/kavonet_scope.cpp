// The real back end's device object: settings, tables, the driver and its
// descriptor, conversions of the record into codes and volts.
#include "kavonet_scope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kavonet_bytes.h"
#include "scopeapi.h"

namespace zembra::scopekavonet {

namespace {

// value(k) of the 5-2-1 series: 5, 2, 1, 0.5, 0.2, 0.1, ...
double SeriesValue(int k) {
    // The integer k / 3 selects the decade. Example: k = 4 gives 2 / 10 = 0.2, and k = 9 gives 5 /
    // 1000 = 0.005.
    static const double q[3] = {5.0, 2.0, 1.0};
    return q[k % 3] / std::pow(10.0, k / 3);
}

// NaN maps to 0 and infinities map to the int32 limits. Finite values are clamped first, so the
// cast truncates in range.
std::int32_t ClampToInt(double v) {
    if (!std::isfinite(v)) {
        return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
    }
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::size_t PageSize() {
    // Queried once, on the first call.
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

// Maps a page-aligned body between two inaccessible guard pages. Anonymous memory starts zeroed.
// Example: 4096-byte pages and 5000 bytes give an 8192-byte body and a 16384-byte mapping. before
// is 3192 rounded down to 16, which is 3184, and after is 8, so the block starts 7280 bytes into
// the mapping.
std::unique_ptr<std::uint8_t, MappedBuffer::Free> MappedBuffer::MapZeroed(std::size_t bytes) {
    const std::size_t page = PageSize();
    const std::size_t body = (bytes + page - 1) / page * page;
    const std::size_t length = body + 2 * page;
    void* base = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return {nullptr, Free{}};
    }
    auto* mapping = static_cast<std::uint8_t*>(base);
    if (::mprotect(mapping + page, body, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(base, length);
        return {nullptr, Free{}};
    }
    // The block ends within 15 bytes of the guard page behind it and starts
    // 16-byte aligned, so the sanitizer can mark both spare ends exactly.
    const std::size_t before = (body - bytes) & ~std::size_t{15};
    const std::size_t after = body - bytes - before;
    std::uint8_t* data = mapping + page + before;
    ASAN_POISON_MEMORY_REGION(mapping + page, before);
    ASAN_POISON_MEMORY_REGION(data + bytes, after);
    // The deleter keeps the mapping and both spare spans so it can recompute the size and unpoison
    // the spans before unmapping.
    return {data, Free{mapping, length, before, after}};
}

// A null mapping marks a block that came from calloc. A mapped block is unpoisoned before munmap
// so the address range carries no poison when it is reused.
void ZeroedBlockFree::operator()(std::uint8_t* p) const {
    if (mapping == nullptr) {
        std::free(p);
        return;
    }
    const std::size_t bytes = length - 2 * PageSize() - before - after;
    ASAN_UNPOISON_MEMORY_REGION(p - before, before);
    ASAN_UNPOISON_MEMORY_REGION(p + bytes, after);
    ::munmap(mapping, length);
}

// Always starts from an empty buffer. Blocks under kMapAtLeast come zeroed from calloc, and larger
// ones come from guarded mappings. With an api that offers KvMapMemory, the block also gets an
// engine address, and failing to get one releases everything. Without it the engine address stays
// 0, which PrepareConversion rejects as a source.
bool MappedBuffer::Allocate(const EngineApi* api, std::size_t bytes) {
    Release();
    if (bytes == 0 || bytes > 0xFFFFFFF0u) {
        return false;
    }
    if (bytes < kMapAtLeast) {
        m_bytes = std::unique_ptr<std::uint8_t, Free>(static_cast<std::uint8_t*>(std::calloc(bytes, 1)), Free{});
    } else {
        m_bytes = MapZeroed(bytes);
    }
    if (m_bytes == nullptr) {
        return false;
    }
    m_size = bytes;
    m_api = api;
    if (api != nullptr && api->KvMapMemory != nullptr) {
        m_address = api->KvMapMemory(m_bytes.get(), static_cast<std::uint32_t>(bytes));
        if (m_address == 0) {
            Release();
            return false;
        }
    }
    return true;
}

// Keeps the same pointer, zeroing its contents, when size, api and engine mapping all still match.
// Otherwise it allocates anew, and pointers handed out earlier then no longer hold.
bool MappedBuffer::Reuse(const EngineApi* api, std::size_t bytes) {
    const bool mapped = api == nullptr || api->KvMapMemory == nullptr || m_address != 0;
    if (m_bytes != nullptr && m_size == bytes && m_api == api && mapped) {
        std::memset(m_bytes.get(), 0, bytes);
        return true;
    }
    return Allocate(api, bytes);
}

// Unmaps the engine address through the api recorded at allocation, not any current one.
void MappedBuffer::Release() {
    if (m_address != 0 && m_api != nullptr && m_api->KvUnmapMemory != nullptr) {
        m_api->KvUnmapMemory(m_address);
    }
    m_address = 0;
    m_bytes.reset();
    m_size = 0;
}

// The engine counts as bound only when all sixteen functions were found. Buffers are allocated
// with the api only then, so without an engine they have no engine address.
KavonetScope::KavonetScope() : m_channels(kChannels) {
    m_errorMessage = platform::RegisterWindowMessage(scopeapi::kDriverErrorMessageName);
    m_engineLibrary = platform::DynamicLibrary::Load(eng::kEngineLibraryFile);
    if (m_engineLibrary) {
        const auto& lib = *m_engineLibrary;
#define ZMBH_BIND(name) m_api.name = lib.Function<decltype(m_api.name)>(#name)
        ZMBH_BIND(OpenKavonet);
        ZMBH_BIND(CloseKavonet);
        ZMBH_BIND(Kavonet);
        ZMBH_BIND(AuditServiceRequest);
        ZMBH_BIND(GetLDD);
        ZMBH_BIND(LockLDD);
        ZMBH_BIND(UnlockLDD);
        ZMBH_BIND(FreeLDD);
        ZMBH_BIND(Sec2Tics);
        ZMBH_BIND(Tics2Sec);
        ZMBH_BIND(Volts2Code);
        ZMBH_BIND(Code2Volts);
        ZMBH_BIND(ReturnMessageString);
        ZMBH_BIND(KvMapMemory);
        ZMBH_BIND(KvUnmapMemory);
        ZMBH_BIND(KvResolveAddress);
#undef ZMBH_BIND
        m_engineBound = m_api.OpenKavonet && m_api.CloseKavonet && m_api.Kavonet && m_api.AuditServiceRequest &&
                        m_api.GetLDD && m_api.LockLDD && m_api.UnlockLDD && m_api.FreeLDD && m_api.Sec2Tics &&
                        m_api.Tics2Sec && m_api.Volts2Code && m_api.Code2Volts && m_api.ReturnMessageString &&
                        m_api.KvMapMemory && m_api.KvUnmapMemory && m_api.KvResolveAddress;
    }
    const EngineApi* api = m_engineBound ? &m_api : nullptr;
    m_request.Allocate(api, sizeof(eng::KvServiceRequest));
    m_bufferList.Allocate(api, sizeof(eng::KvBufferList));
    m_scratchSample.Allocate(api, 4);
    m_scratchList.Allocate(api, 18);
    m_scratchVolts.Allocate(api, 4);
    if (!m_bufferList.empty()) {
        WriteAt<std::int16_t>(m_bufferList.data(), 0, 3);
    }
    // Until Initialize sets tablesInitialised, BuildTDiv gives the full 23-entry table.
    InitVDiv();
    BuildTDiv();
}

// The acquisition stops before the ring and channel stores it writes into are released. The LDD
// and the driver are released before the request and buffer list.
KavonetScope::~KavonetScope() {
    if (m_running != 0) {
        Stop();
    }
    for (KavonetChannel& c : m_channels) {
        c.raw.Release();
        c.codes.Release();
        c.volts.Release();
    }
    m_requestChannels.Release();
    m_ring.Release();
    ReleaseLdd();
    CloseDriver();
    m_request.Release();
    m_bufferList.Release();
    m_scratchSample.Release();
    m_scratchList.Release();
    m_scratchVolts.Release();
}

// ---- engine helpers ----

eng::KvServiceRequest KavonetScope::FreshRequest(std::int32_t subsystem, std::int32_t mode, std::int32_t op) const {
    // Every field is zeroed except size, window, device, subsystem, mode and op.
    eng::KvServiceRequest r{};
    r.size = sizeof(eng::KvServiceRequest);
    r.hWnd = m_window;
    r.Req_device = static_cast<std::int16_t>(m_device);
    r.Req_subsystem = subsystem;
    r.Req_mode = mode;
    r.Req_op = op;
    return r;
}

// Without an engine, the result field gets the same code that is returned, so callers that mask
// Res_result see it too.
std::uint16_t KavonetScope::Execute(eng::KvServiceRequest& r) {
    if (!m_engineBound) {
        r.Res_result = eng::kKvErrNoDriver;
        return eng::kKvErrNoDriver;
    }
    return m_api.Kavonet(&r);
}

// Returns 0 tics without an engine. GetSamplePeriod then substitutes 1000 tics.
std::int32_t KavonetScope::Sec2Tics(float seconds) const {
    return m_engineBound ? m_api.Sec2Tics(m_device, eng::KV_AI, eng::KV_DEFAULTTIMER, seconds) : 0;
}

float KavonetScope::Tics2Sec(std::int32_t tics) const {
    float s = 0.0f;
    if (m_engineBound) {
        m_api.Tics2Sec(m_device, eng::KV_AI, eng::KV_DEFAULTTIMER, tics, &s);
    }
    return s;
}

// ---- tables ----

std::int32_t KavonetScope::InitVDiv() {
    // The table ascends from vdiv[0] = 0.005 V/div to vdiv[9] = 5 V/div, filled from the top down
    // with SeriesValue(k).
    m_tables.vdivCount = 10;
    for (KavonetVDiv& v : m_tables.vdiv) {
        v = {};
    }
    for (int k = 0; k < 10; ++k) {
        m_tables.vdiv[9 - k].voltsPerDiv = static_cast<float>(SeriesValue(k));
    }
    return 10;
}

// x is the seconds per division at the fastest period, since each entry's sample period is a tenth
// of its seconds per division. The first limit at or above x sets the count to 23 − i, and none
// sets it to 12. Example: a minimum period of 1e-6 gives x = 1e-5, matching limits[5], so the
// count is 18. tdiv[0] is then 1e-5 s/div with a period of 1e-6.
void KavonetScope::BuildTDiv() {
    std::int32_t count = 23;
    if (m_tables.tablesInitialised != 0) {
        const double x = 10.0 * double(m_minPeriod);
        static const double limits[] = {2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4};
        count = 12;
        for (int i = 0; i < 11; ++i) {
            if (x <= limits[i] * (1.0 + 1e-6)) {
                count = 23 - i;
                break;
            }
        }
    }
    m_tables.tdivCount = count;
    for (TDivEntry& t : m_tables.tdiv) {
        t = {};
    }
    for (int k = 0; k < count; ++k) {
        const double spd = SeriesValue(k);
        m_tables.tdiv[count - 1 - k].secondsPerDiv = static_cast<float>(spd);
        m_tables.tdiv[count - 1 - k].samplePeriod = static_cast<float>(spd * 0.1);
    }
}

std::int32_t KavonetScope::InitTDiv() {
    BuildTDiv();
    return m_tables.tdivCount;
}

float KavonetScope::GetVDiv(std::int32_t i) const {
    if (m_tables.vdivCount <= 0) {
        return 1.0f;
    }
    // An index outside the table selects the last, largest entry. An empty table yields 1 V.
    const std::int32_t idx = (i >= 0 && i < m_tables.vdivCount) ? i : m_tables.vdivCount - 1;
    return m_tables.vdiv[idx].voltsPerDiv;
}

float KavonetScope::GetTDiv(std::int32_t i) const {
    if (m_tables.tdivCount <= 0) {
        return 0.001f;
    }
    // As GetVDiv: out-of-range indexes take the largest entry, and an empty table yields 1 ms.
    const std::int32_t idx = (i >= 0 && i < m_tables.tdivCount) ? i : m_tables.tdivCount - 1;
    return m_tables.tdiv[idx].secondsPerDiv;
}

// Goes from the largest entry down. Each entry takes the usable bipolar gain whose span lies above
// a quarter of its full scale and at most at it, choosing the widest. Example: a 10 V full scale
// admits 5 V and 10 V spans and chooses 10 V, but not 2 V. Without a match, the top entry takes
// gain 0 of any polarity and the others inherit from the next larger entry.
void KavonetScope::AssignGains() {
    for (int i = 9; i >= 0; --i) {
        KavonetVDiv& v = m_tables.vdiv[i];
        const double fullScale = double(m_tables.verticalDivisions) * v.voltsPerDiv;
        int best = -1;
        double bestSpan = 0.0;
        for (std::size_t g = 0; g < m_gains.size(); ++g) {
            if (g >= m_gainUsable.size() || m_gainUsable[g] != 1 || !(m_gains[g].minVolts < 0.0f)) {
                continue;
            }
            const double span = double(m_gains[g].maxVolts) - double(m_gains[g].minVolts);
            if (fullScale / 4.0 < span && span <= fullScale * (1.0 + 1e-6) && span > bestSpan) {
                best = static_cast<int>(g);
                bestSpan = span;
            }
        }
        if (best >= 0) {
            v.gainCode = m_gains[static_cast<std::size_t>(best)].code;
            v.span = static_cast<float>(bestSpan);
            v.bipolar = 1;
        } else if (i == 9) {
            if (!m_gains.empty()) {
                v.gainCode = m_gains[0].code;
                v.span = m_gains[0].maxVolts - m_gains[0].minVolts;
                v.bipolar = m_gains[0].minVolts < 0.0f ? 1 : 0;
            }
        } else {
            v.gainCode = m_tables.vdiv[i + 1].gainCode;
            v.span = m_tables.vdiv[i + 1].span;
            v.bipolar = m_tables.vdiv[i + 1].bipolar;
        }
    }
}

// Takes the first table entry with the channel's gain code, halving bipolar spans (a 10 V bipolar
// span gives a range of 5). With no match, or a zero span, the top entry's range is used.
void KavonetScope::RangeFromGain(KavonetChannel& c) const {
    float range = 0.0f;
    bool found = false;
    for (int i = 0; i < m_tables.vdivCount; ++i) {
        const KavonetVDiv& v = m_tables.vdiv[i];
        if (v.gainCode == c.gainCode) {
            range = v.bipolar != 0 ? v.span / 2.0f : v.span;
            found = true;
            break;
        }
    }
    if (!found || range == 0.0f) {
        const KavonetVDiv& v = m_tables.vdiv[9];
        range = v.bipolar != 0 ? v.span / 2.0f : v.span;
    }
    c.range = range;
}

// ---- setters ----

platform::WindowHandle KavonetScope::SetHwnd(platform::WindowHandle w) {
    // A handle that is not a window is stored as 0.
    m_window = platform::IsWindow(w) ? w : 0;
    return m_window;
}

std::int32_t KavonetScope::SetDevice(std::int32_t d) {
    if (d != m_device) {
        m_changed = 1;
        // Indexes 0 to 5 are kept, and anything else, negatives included, becomes 0. The caller's
        // value is returned unchanged.
        m_device = static_cast<std::uint32_t>(d) < 6u ? d : 0;
    }
    return d;
}

std::int32_t KavonetScope::SetChnNum(std::int32_t n) {
    // The channel records held bound every index.
    const std::int32_t bounded = std::clamp(n, 0, kChannels);
    if (bounded != m_channelCount) {
        m_channelCount = bounded;
        if (bounded == 1) {
            m_rateMode = 0;
        }
        m_changed = 1;
    }
    return n;
}

std::int32_t KavonetScope::SetClockSource(std::int32_t s) {
    if (s != m_clockSource) {
        m_clockSource = s;
        m_changed = 1;
    }
    return s;
}

// The index is stored even when nothing else changes. A period inside (1e-8, 5) s is used as
// given, and one equal to the current period marks nothing changed. Any other period comes from
// the table entry.
void KavonetScope::SetTimebase(std::int32_t index, float period) {
    m_tbIndex = (index >= 0 && index < m_tables.tdivCount) ? index : 0;
    if (period > 1e-8f && period < 5.0f) {
        if (period == m_samplePeriod) {
            return;
        }
        m_samplePeriod = period;
    } else {
        m_samplePeriod = m_tables.tdiv[m_tbIndex].samplePeriod;
    }
    m_tics = Sec2Tics(m_samplePeriod);
    m_changed = 1;
}

// Mode 0 divides the sweep time by the period, so 0.01 s at 1e-5 s gives 1000. Mode 1 derives the
// count from the table, and any other mode is the count itself. The return value is the maximum,
// not the count set.
std::int32_t KavonetScope::SetSamplesNum(std::int32_t mode, float sweepTime) {
    double samples = 0.0;
    if (mode == 0) {
        samples = m_samplePeriod > 0.0f ? std::trunc(double(sweepTime) / double(m_samplePeriod)) : 1000.0;
    } else if (mode == 1) {
        if (m_samplePeriod <= 1e-10f) {
            samples = 1000.0;
        } else {
            const std::int32_t count = m_tables.tdivCount;
            int i = 0;
            while (i < count && m_tables.tdiv[i].samplePeriod < m_samplePeriod) {
                ++i;
            }
            int e = 0;
            double p = 0.0;
            if (i >= count) {
                e = count - 1;
                p = m_tables.tdiv[e].samplePeriod;
            } else if (i == 0) {
                e = 0;
                p = m_tables.tdiv[0].samplePeriod == m_samplePeriod ? m_samplePeriod : m_tables.tdiv[0].samplePeriod;
            } else if (m_samplePeriod < m_tables.tdiv[i].samplePeriod) {
                e = i - 1;
                p = m_tables.tdiv[e].samplePeriod;
            } else {
                e = i;
                p = m_samplePeriod;
            }
            samples =
                p > 0.0 ? std::trunc(double(m_tables.tdiv[e].secondsPerDiv) * m_tables.horizontalDivisions / p) : 0.0;
            if (samples == 0.0) {
                samples = 1000.0;
            }
        }
    } else {
        samples = mode;
    }
    // A record holds at least one and at most kMaxSamples samples per channel,
    // whatever the caller gives (negative counts, huge sweep times, NaN).
    if (!std::isfinite(samples)) {
        samples = kMaxSamples;
    }
    const std::int32_t clamped = static_cast<std::int32_t>(std::clamp(samples, 1.0, double(kMaxSamples)));
    if (clamped != m_samplesPerChn) {
        m_changed = 1;
    }
    m_samplesPerChn = clamped;
    return kMaxSamples;
}

void KavonetScope::SetChannel(std::int32_t chn, std::int32_t attitude, std::int32_t coupling, std::int32_t phyChannel,
                              std::int32_t enabled, float offset, std::int32_t sensitivity) {
    // Channels beyond the current count are ignored.
    if (chn < 0 || chn >= m_channelCount) {
        return;
    }
    // A volts/div index outside the table is clamped to it.
    if ((sensitivity & 0x8000) == 0) {
        sensitivity = std::clamp(sensitivity, 0, 9);
    }
    KavonetChannel& c = m_channels[static_cast<std::size_t>(chn)];
    if (sensitivity != c.sensitivity || phyChannel != c.phyChannel || enabled != c.enabled) {
        m_changed = 1;
        // Enabling or disabling a channel resets the period to the timebase entry's. An index past
        // the table falls back through SetTimebase to index 0 and 1 ms.
        if (enabled != c.enabled) {
            if (m_tbIndex < m_tables.tdivCount) {
                m_samplePeriod = m_tables.tdiv[m_tbIndex].samplePeriod;
            } else {
                SetTimebase(m_tables.tdivCount + 1, 0.001f);
            }
            m_tics = Sec2Tics(m_samplePeriod);
        }
    }
    c.attitude = attitude;
    c.coupling = coupling;
    c.phyChannel = phyChannel;
    c.offset = offset;
    c.sensitivity = sensitivity;
    c.enabled = enabled;
    // A disabled channel keeps no samples, so GetnPoints reports 0 and GetCodes and GetVolts
    // return null.
    if (enabled == 0) {
        c.raw.Release();
        c.volts.Release();
        c.codes.Release();
        c.count = 0;
        c.capacity = 0;
    }
    c.gainCode = (sensitivity & 0x8000) != 0 ? (sensitivity & 0x7FFF) : m_tables.vdiv[sensitivity].gainCode;
    RangeFromGain(c);
}

// The trigger channel is sampled even when disabled.
bool KavonetScope::IsActive(std::int32_t chn) const {
    return chn >= 0 && chn < m_channelCount &&
           (m_channels[static_cast<std::size_t>(chn)].enabled != 0 || chn == m_trigger.channel);
}

std::int32_t KavonetScope::ActiveCount() const {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < m_channelCount; ++i) {
        n += IsActive(i) ? 1 : 0;
    }
    return static_cast<std::int16_t>(n);
}

std::int32_t KavonetScope::ActiveCountNonZero() const { return std::max(1, ActiveCount()); }

const KavonetChannel* KavonetScope::Channel(std::int32_t chn) const {
    return chn >= 0 && chn < m_channelCount ? &m_channels[static_cast<std::size_t>(chn)] : nullptr;
}

std::int32_t KavonetScope::SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t channel, float delay,
                                      float levelHi, float levelLo, std::int32_t method) {
    // Levels and their codes are taken only for channel 0 or 1 within the channel count. Other
    // channels zero the codes and always mark a change.
    m_trigger.type = type;
    m_trigger.mode = mode;
    m_trigger.method = method;
    if (channel != m_trigger.channel) {
        m_changed = 1;
    }
    m_trigger.channel = channel;
    if ((channel == 0 || channel == 1) && channel < m_channelCount) {
        const KavonetChannel& c = m_channels[static_cast<std::size_t>(channel)];
        m_trigger.phyChannel = c.phyChannel;
        m_trigger.gainCode = c.gainCode;
        m_trigger.hi = levelHi;
        m_trigger.lo = levelLo;
        if (m_engineBound) {
            m_trigger.hiCode = m_api.Volts2Code(m_device, eng::KV_AI, levelHi);
            m_trigger.loCode = m_api.Volts2Code(m_device, eng::KV_AI, levelLo);
        }
    } else {
        m_changed = 1;
        m_trigger.phyChannel = 0;
        m_trigger.gainCode = 0;
        m_trigger.hiCode = 0;
        m_trigger.loCode = 0;
    }
    // The delay is converted from seconds to whole samples: 0.001 s at 1e-5 s gives 100. Start
    // clamps it later.
    m_trigger.delay = ClampToInt(std::trunc(double(delay) / double(GetSamplePeriod())));
    return m_trigger.delay;
}

// ---- getters ----

float KavonetScope::GetSamplePeriod() {
    // Not const: a zero tic count is replaced by 1000 tics, and a zero period by 10 µs.
    if (m_tics == 0) {
        m_tics = 1000;
        m_samplePeriod = Tics2Sec(1000);
    }
    if (m_samplePeriod == 0.0f) {
        m_samplePeriod = 1e-5f;
    }
    return m_samplePeriod;
}

std::int32_t KavonetScope::GetnPoints(std::int32_t chn) const {
    const KavonetChannel* c = Channel(chn);
    return c != nullptr && c->enabled != 0 ? c->count : 0;
}

float KavonetScope::GetTrigLevel(bool hi) {
    if (m_trigger.channel >= m_channelCount || m_trigger.channel < 0 || !m_engineBound) {
        return 0.0f;
    }
    float v = 0.0f;
    // Converts the stored codes back to volts, so the result shows the engine's quantisation
    // rather than the volts given.
    m_api.Code2Volts(m_device, eng::KV_AI, hi ? m_trigger.hiCode : m_trigger.loCode, &v);
    return v;
}

float KavonetScope::MaxSampleRate() {
    const float t = Tics2Sec(m_minTics);
    // Returns 0 when the fastest rate converts to no time.
    return t > 0.0f ? 1.0f / t : 0.0f;
}

// Both limits come from the top entry: half its span up, and half down only when it is bipolar.
float KavonetScope::MaxTriggerLevel() const { return 0.5f * m_tables.vdiv[9].span; }
float KavonetScope::MinTriggerLevel() const {
    return m_tables.vdiv[9].bipolar != 0 ? -0.5f * m_tables.vdiv[9].span : 0.0f;
}

bool KavonetScope::ConvertSamples(const MappedBuffer& source, std::uint32_t count, std::int32_t phy, std::int32_t gain,
                                  eng::KvAddress dest, std::int32_t format) {
    eng::KvServiceRequest r;
    // A one-shot request on the stack. The shared device request is only copied from.
    return PrepareConversion(source, count, phy, gain, dest, format, r) && m_api.Kavonet(&r) == 0;
}

bool KavonetScope::PrepareConversion(const MappedBuffer& source, std::uint32_t count, std::int32_t phy,
                                     std::int32_t gain, eng::KvAddress dest, std::int32_t format,
                                     eng::KvServiceRequest& r) {
    // A source without an engine address cannot be converted.
    if (!m_engineBound || m_scratchList.empty() || source.address() == 0) {
        return false;
    }
    // Starts from the device request so the window and device fields carry over. The count is
    // truncated to 16 bits.
    r = m_request.empty() ? FreshRequest(eng::KV_AI, 0, 0) : request();
    r.Req_mode = eng::KV_OTHER;
    r.Req_op = eng::KV_CONVERT;
    r.str.type = eng::KV_CONVERSION;
    std::memset(r.str.u, 0, sizeof r.str.u);
    WriteAt<std::uint16_t>(r.str.u, 4, static_cast<std::uint16_t>(count));
    WriteAt<eng::KvAddress>(r.str.u, 6, dest);
    WriteAt<std::int32_t>(r.str.u, 10, format);
    std::uint8_t* list = m_scratchList.data();
    WriteAt<std::int16_t>(list, 0, 1);
    WriteAt<std::int16_t>(list, 2, 0);
    WriteAt<std::int16_t>(list, 4, 0);
    // The list names one buffer. The element size is set only when the source is the one-sample
    // scratch, and is 0 otherwise.
    WriteAt<std::int32_t>(list, 6, source.address() == m_scratchSample.address() ? m_bytesPerSample : 0);
    WriteAt<eng::KvAddress>(list, 10, source.address());
    r.bufferList = m_scratchList.address();
    r.Sel_chan_N = 1;
    r.Sel_chan_start = static_cast<std::int16_t>(phy);
    r.Sel_chan_startGainCode = static_cast<std::int16_t>(gain);
    r.channelList = 0;
    return true;
}

std::int16_t* KavonetScope::GetCodes(std::int32_t chn) {
    if (chn < 0 || chn >= m_channelCount) {
        return nullptr;
    }
    KavonetChannel& c = m_channels[static_cast<std::size_t>(chn)];
    if (c.enabled == 0 || c.count <= 0) {
        return nullptr;
    }
    // Allocated anew on each call, so an earlier pointer does not stay valid. The block starts
    // zeroed, and it stays zeroed for couplings other than DC and AC or when the conversion fails.
    if (!c.codes.Allocate(m_engineBound ? &m_api : nullptr, std::size_t(c.count) * 2)) {
        return nullptr;
    }
    auto* codes = reinterpret_cast<std::int16_t*>(c.codes.data());
    if (c.coupling == scopeapi::DC || c.coupling == scopeapi::AC) {
        ConvertSamples(c.raw, static_cast<std::uint32_t>(c.count), c.phyChannel, c.gainCode, c.codes.address(),
                       eng::KV_tINTEGER);
        if (c.coupling == scopeapi::AC) {
            // AC removes the integer mean: codes 10, 12 and 14 become -2, 0 and 2.
            std::int64_t sum = 0;
            for (std::int32_t i = 0; i < c.count; ++i) {
                sum += codes[i];
            }
            const std::int64_t mean = sum / c.count;
            for (std::int32_t i = 0; i < c.count; ++i) {
                codes[i] = static_cast<std::int16_t>(codes[i] - mean);
            }
        }
    }
    return codes;
}

float* KavonetScope::GetVolts(std::int32_t chn) {
    if (chn < 0 || chn >= m_channelCount) {
        return nullptr;
    }
    KavonetChannel& c = m_channels[static_cast<std::size_t>(chn)];
    if (c.enabled == 0 || c.count <= 0) {
        return nullptr;
    }
    // The same buffer each time for a record of the same length: the pointer
    // GetWave handed out for this channel stays valid when volts are asked
    // for again.
    if (!c.volts.Reuse(m_engineBound ? &m_api : nullptr, std::size_t(c.count) * 4)) {
        return nullptr;
    }
    auto* volts = reinterpret_cast<float*>(c.volts.data());
    if (c.coupling == scopeapi::DC || c.coupling == scopeapi::AC) {
        ConvertSamples(c.raw, static_cast<std::uint32_t>(c.count), c.phyChannel, c.gainCode, c.volts.address(),
                       eng::KV_tSINGLE);
        if (c.coupling == scopeapi::AC) {
            // Summed in long double so a long record loses less precision in the mean.
            long double sum = 0.0L;
            for (std::int32_t i = 0; i < c.count; ++i) {
                sum += volts[i];
            }
            const float mean = static_cast<float>(sum / c.count);
            for (std::int32_t i = 0; i < c.count; ++i) {
                volts[i] -= mean;
            }
        }
    }
    return volts;
}

// ---- initialisation ----

void KavonetScope::ReleaseLdd() {
    // Unlocked before it is freed. Both handles are cleared even without an engine.
    if (m_ldd != nullptr && m_engineBound) {
        m_api.UnlockLDD(m_ldd);
    }
    m_ldd = nullptr;
    if (m_lddHandle != 0 && m_engineBound) {
        m_api.FreeLDD(m_lddHandle);
    }
    m_lddHandle = 0;
}

void KavonetScope::CloseDriver() {
    if (m_driverHandle != 0 && m_engineBound) {
        m_api.CloseKavonet(m_driverHandle);
    }
    m_driverHandle = 0;
}

void KavonetScope::ProbeGains() {
    m_gains.clear();
    m_gainUsable.clear();
    if (m_ldd == nullptr) {
        return;
    }
    // The table starts with a 2-byte entry count. It is resolved once to read the count, then
    // again to cover all entries.
    const auto* head = static_cast<const std::uint8_t*>(m_api.KvResolveAddress(m_ldd->AI.gainTable, 2));
    if (head == nullptr) {
        return;
    }
    const std::uint16_t count = ReadAt<std::uint16_t>(head, 0);
    const auto* table = static_cast<const std::uint8_t*>(
        m_api.KvResolveAddress(m_ldd->AI.gainTable, 2u + std::uint32_t{count} * sizeof(eng::KvGainEntry)));
    if (table == nullptr) {
        return;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        m_gains.push_back(ReadAt<eng::KvGainEntry>(table, 2u + std::size_t{i} * sizeof(eng::KvGainEntry)));
    }
    std::uint8_t* list = m_scratchList.data();
    // Each gain is audited with a one-channel request at 1000 tics into the one-sample scratch.
    // The gain is usable when the engine accepts it.
    for (const eng::KvGainEntry& g : m_gains) {
        eng::KvServiceRequest r =
            FreshRequest(eng::KV_AI, m_requestMode, static_cast<std::int16_t>(eng::KV_AUDIT_ONLY));
        r.tim.type = eng::KV_RATEEVENT;
        WriteAt<std::int16_t>(r.tim.u, 0, eng::KV_DEFAULTTIMER);
        WriteAt<std::int32_t>(r.tim.u, 2, eng::KV_RATEGEN);
        WriteAt<std::int32_t>(r.tim.u, 6, eng::KV_INTERNAL1);
        WriteAt<std::int32_t>(r.tim.u, 10, eng::KV_DISABLED);
        WriteAt<std::int32_t>(r.tim.u, 14, 1000);
        r.str.type = eng::KV_COMMAND;
        r.stp.type = eng::KV_TCEVENT;
        r.Sel_chan_N = 1;
        r.Sel_chan_start = 0;
        r.Sel_chan_startGainCode = g.code;
        WriteAt<std::int16_t>(list, 0, 1);
        WriteAt<std::int16_t>(list, 2, 0);
        WriteAt<std::int16_t>(list, 4, 0);
        WriteAt<std::int32_t>(list, 6, 4);
        WriteAt<eng::KvAddress>(list, 10, m_scratchSample.address());
        r.bufferList = m_scratchList.address();
        m_gainUsable.push_back(m_api.Kavonet(&r) == 0 ? 1 : 0);
    }
}

std::int32_t KavonetScope::Initialize(char* driver) {
    if (!m_engineBound || m_request.empty() || driver == nullptr) {
        return scopeapi::kScopeNotOpened;
    }
    // At most 79 characters of the caller's name are used.
    const std::string given(driver, strnlen(driver, 79));
    const bool find = given == eng::kFindDriverName;
    // The driver is reopened for the search name, for the first name, or for a changed name.
    // Otherwise only the LDD is taken again if it was released, and the tables are rebuilt.
    if (find || !m_driverNameSet || given != m_driverName) {
        if (!find) {
            std::memset(m_driverName, 0, sizeof m_driverName);
            std::memcpy(m_driverName, given.data(), given.size());
            m_driverNameSet = true;
        }
        CloseDriver();
        m_driverHandle = m_api.OpenKavonet(m_window, m_driverName);
        m_driverName[79] = '\0';
        if (find) {
            // The caller's buffer holds at least "FindDrv"; the engine's name is at most 79 characters.
            std::strcpy(driver, m_driverName);
            m_driverNameSet = true;
        }
        if (m_driverHandle == 0) {
            ReleaseLdd();
            return scopeapi::kScopeNotOpened;
        }
        eng::KvServiceRequest& r = request();
        // A request already set up for this window may still be acquiring, so it is stopped before
        // the device and the analogue subsystem are initialised, in that order.
        const bool earlier = r.hWnd == m_window && r.size == static_cast<std::int32_t>(sizeof(eng::KvServiceRequest));
        r.size = sizeof(eng::KvServiceRequest);
        r.hWnd = m_window;
        r.Req_device = static_cast<std::int16_t>(m_device);
        r.Req_subsystem = eng::KV_DEVICE;
        r.Req_mode = 0;
        r.reserved150 = 0;
        r.bufferList = 0;
        r.Sel_chan_N = 0;
        r.channelList = 0;
        if (earlier) {
            r.Req_op = eng::KV_STOP;
            Execute(r);
        }
        r.Req_op = eng::KV_INITIALIZE;
        if (Execute(r) != 0) {
            return r.Res_result & scopeapi::kScopeEngineCodeMask;
        }
        m_running = 0;
        r.Req_subsystem = eng::KV_AI;
        r.Req_mode = 0;
        r.Req_op = eng::KV_INITIALIZE;
        r.reserved150 = 0;
        if (Execute(r) != 0) {
            return r.Res_result & scopeapi::kScopeEngineCodeMask;
        }
        ReleaseLdd();
        m_lddHandle = m_api.GetLDD(m_window, m_device);
        if (m_lddHandle == 0) {
            return scopeapi::kScopeNotOpened;
        }
        m_ldd = m_api.LockLDD(m_lddHandle);
        if (m_ldd == nullptr) {
            ReleaseLdd();
            return scopeapi::kScopeNotOpened;
        }
        // Samples are treated as 1 or 2 bytes whatever the descriptor says, and all ring
        // arithmetic relies on that.
        m_bytesPerSample = std::clamp<std::int32_t>(m_ldd->AI.Bytes, 1, 2);
        for (KavonetChannel& c : m_channels) {
            c.bytesPerSample = m_bytesPerSample;
        }
        m_trigger.bytesPerSample = m_bytesPerSample;
        m_nBits = m_ldd->AI.Bits;
        m_ring.Release();
        // DMA is preferred to interrupts. With neither, the mode stays as it was.
        if ((m_ldd->AI.OpMap[eng::KV_DMA] & 3) != 0) {
            m_requestMode = eng::KV_DMA;
        } else if ((m_ldd->AI.OpMap[eng::KV_INTERRUPT] & 3) != 0) {
            m_requestMode = eng::KV_INTERRUPT;
        }
        // A negative default counter index is treated as 0. The counter's mode bit selects rate or
        // burst generation.
        const auto* ct = static_cast<const eng::KvCounterEntry*>(m_api.KvResolveAddress(
            m_ldd->CT_table + static_cast<std::uint32_t>(std::max<std::int16_t>(0, m_ldd->AI.DefaultCT)) *
                                  sizeof(eng::KvCounterEntry),
            sizeof(eng::KvCounterEntry)));
        if (ct != nullptr) {
            const eng::KvCounterEntry entry = *ct;
            m_rateMode = (entry.Modes & 1) != 0 ? eng::KV_RATEGEN : eng::KV_BURSTGEN;
            m_minTics = entry.MinTics;
        }
        // Rate audit: the shortest period the board takes.
        eng::KvServiceRequest a = FreshRequest(eng::KV_AI, m_requestMode, eng::KV_START);
        a.tim.type = eng::KV_RATEEVENT;
        WriteAt<std::int16_t>(a.tim.u, 0, eng::KV_DEFAULTTIMER);
        WriteAt<std::int32_t>(a.tim.u, 10, eng::KV_DISABLED);
        WriteAt<std::int32_t>(a.tim.u, 14, 500);
        a.str.type = eng::KV_COMMAND;
        a.stp.type = eng::KV_COMMAND;
        a.Sel_chan_N = 1;
        std::uint8_t* list = m_scratchList.data();
        WriteAt<std::int16_t>(list, 0, 1);
        WriteAt<std::int32_t>(list, 6, 4);
        WriteAt<eng::KvAddress>(list, 10, m_scratchSample.address());
        a.bufferList = m_scratchList.address();
        m_api.AuditServiceRequest(&a);
        // A refused audit leaves the counter's own minimum.
        if (a.Res_result == 0) {
            m_minTics = ReadAt<std::int32_t>(a.tim.u, 14);
        }
        m_minPeriod = Tics2Sec(m_minTics);
    }
    // Reached when the driver was not reopened and the LDD had been released.
    if (m_ldd == nullptr) {
        m_lddHandle = m_api.GetLDD(m_window, m_device);
        if (m_lddHandle == 0) {
            return scopeapi::kScopeNotOpened;
        }
        m_ldd = m_api.LockLDD(m_lddHandle);
        if (m_ldd == nullptr) {
            ReleaseLdd();
            return scopeapi::kScopeNotOpened;
        }
    }
    // The gain and time tables are rebuilt from this board. The timebase index is clamped to the
    // new table size before it is read.
    ProbeGains();
    AssignGains();
    m_initialised = 1;
    m_tables.tablesInitialised = 1;
    BuildTDiv();
    m_tbIndex = std::clamp(m_tbIndex, 0, m_tables.tdivCount - 1);
    m_samplePeriod = m_tables.tdiv[m_tbIndex].samplePeriod;
    // With both channels off and an external trigger no channel is active:
    // the clock is then checked as for one channel.
    const std::int32_t n = ActiveCountNonZero();
    m_tics = Sec2Tics(m_samplePeriod);
    // The same floor as in Start. Example: n 2, a minimum of 8 tics and 10 tics give 16 tics.
    if (m_tics / n < m_minTics) {
        m_tics = m_minTics * n;
        m_samplePeriod = Tics2Sec(m_tics);
    }
    return scopeapi::kScopeOk;
}

std::int32_t KavonetScope::GetErrMsg(std::int32_t code, char* buf, std::int32_t len) {
    // Answers -1 until Initialize has succeeded with a bound engine and a locked LDD.
    if (m_initialised == 0 || m_ldd == nullptr || !m_engineBound) {
        return -1;
    }
    // Code and length cross as 16-bit values, as the engine takes them (a
    // length of 65,542 is 6); a negative length names no room at all.
    const std::uint16_t room = len < 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(len);
    return m_api.ReturnMessageString(m_window, static_cast<std::uint16_t>(code), buf, room);
}

} // namespace zembra::scopekavonet
