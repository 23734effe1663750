// The real back end's acquisitions: the sample ring, start and stop, and
// each poll's software trigger search and record copy.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "kavonet_bytes.h"
#include "kavonet_scope.h"
#include "scopeapi.h"
#include "trigger_search.h"

namespace zembra::scopekavonet {

// ---- start / stop ----

void KavonetScope::ReportError(std::int32_t code) {
    // Two independent notifications: the engine's message call runs only when the engine's
    // functions are bound, and the registered error message goes out only when the handle still
    // names a window. Either can happen without the other.
    if (m_engineBound) {
        m_api.ReturnMessageString(m_window, static_cast<std::uint16_t>(code), nullptr, 4);
    }
    if (platform::IsWindow(m_window)) {
        platform::SendMessage(m_window, m_errorMessage, static_cast<std::uintptr_t>(code), 0);
    }
}

// Sizes the ring of three buffers and fills the engine's buffer list. A buffer holds the whole
// record when the record lasts at least 0.3 s, and otherwise 0.3 s of samples. Example: period
// 1e-5 s and 1000 samples per channel last 0.01 s, so 30000 samples per buffer are used. With n =
// 2 and 2 bytes per sample, a buffer is 120000 bytes and the ring is 360000 bytes.
bool KavonetScope::SetUpBuffers(std::int32_t n) {
    if (double(m_samplesPerChn) * double(m_samplePeriod) >= 0.3) {
        m_samplesPerBuffer = m_samplesPerChn;
    } else {
        // The 1e9 bound keeps the cast into range when the period is tiny or zero.
        m_samplesPerBuffer = static_cast<std::int32_t>(std::min(0.3 / double(m_samplePeriod), 1e9));
    }
    // At least one sample per buffer. A zero size can then only come from n or m_bytesPerSample,
    // and the check below catches it.
    m_samplesPerBuffer = std::max(m_samplesPerBuffer, 1);
    const std::uint64_t size = std::uint64_t(m_bytesPerSample) * std::uint64_t(n) * std::uint64_t(m_samplesPerBuffer);
    std::uint8_t* list = m_bufferList.data();
    // The list layout is a buffer count of 3 at offset 0, KV_NOTIFY at offset 4, the per-buffer
    // byte size at offset 6 (capped at INT32_MAX), and then three 4-byte engine addresses from
    // offset 10.
    WriteAt<std::int16_t>(list, 0, 3);
    WriteAt<std::int16_t>(list, 2, 0);
    WriteAt<std::int16_t>(list, 4, eng::KV_NOTIFY);
    WriteAt<std::int32_t>(list, 6, static_cast<std::int32_t>(std::min<std::uint64_t>(size, INT32_MAX)));
    // The old ring goes before the new one is allocated, so a failure leaves no ring at all.
    // SearchTrigger and RingSample both check for that.
    m_ring.Release();
    const bool ok =
        size > 0 && size * 3 <= 0xFFFFFFF0ull && AllocateRing(m_ring, &m_api, static_cast<std::size_t>(size * 3));
    if (!ok) {
        // Zeroed addresses keep the list from naming the memory that was just released.
        for (int b = 0; b < 3; ++b) {
            WriteAt<eng::KvAddress>(list, 10u + 4u * static_cast<std::size_t>(b), 0);
        }
        ReportError(eng::kKvErrNoMemory);
        return false;
    }
    // The buffers lie back to back, so buffer b starts b × size bytes into the ring.
    for (int b = 0; b < 3; ++b) {
        WriteAt<eng::KvAddress>(list, 10u + 4u * static_cast<std::size_t>(b),
                                m_ring.address() + static_cast<eng::KvAddress>(std::uint64_t(b) * size));
    }
    // The request points at the buffer list only once a ring exists.
    request().bufferList = m_bufferList.address();
    return true;
}

// A running acquisition with no setting changed since it started is left as it is. Any change
// stops it and rebuilds the channel list, trigger events, clock and ring from the current
// settings.
std::int32_t KavonetScope::Start(std::int32_t freeRun) {
    if (!m_engineBound || m_request.empty()) {
        return scopeapi::kScopeNotOpened;
    }
    if (m_running != 0) {
        if (m_changed == 0) {
            return scopeapi::kScopeOk;
        }
        Stop();
    }
    // Every channel's sample store is dropped. Only active channels (enabled, or the trigger
    // channel) get a new one of samplesPerChn samples. A failed allocation leaves capacity 0, and
    // CopyNewSamples then copies nothing into it.
    m_channelList.clear();
    ArmedGeometry geo;
    for (std::int32_t i = 0; i < m_channelCount; ++i) {
        KavonetChannel& c = m_channels[static_cast<std::size_t>(i)];
        c.raw.Release();
        c.count = 0;
        c.capacity = 0;
        if (IsActive(i)) {
            // triggerPlace is the trigger channel's offset inside each interleaved frame of n
            // samples, because channels enter the list in index order.
            if (i == m_trigger.channel) {
                geo.triggerPlace = static_cast<std::int32_t>(geo.active.size());
            }
            geo.active.push_back(i);
            if (c.raw.Allocate(&m_api, std::size_t(m_samplesPerChn) * std::size_t(m_bytesPerSample))) {
                c.capacity = m_samplesPerChn;
            }
            m_channelList.push_back({static_cast<std::int16_t>(c.phyChannel), static_cast<std::int16_t>(c.gainCode)});
        }
    }
    if (m_channelList.empty()) {
        return scopeapi::kScopeNoActiveChannel;
    }
    const std::int32_t n = static_cast<std::int32_t>(m_channelList.size());
    eng::KvServiceRequest& r = request();
    r = FreshRequest(eng::KV_AI, m_requestMode, eng::KV_START);
    r.Sel_chan_N = static_cast<std::int16_t>(n);
    m_requestChannels.Release();
    // Several channels travel as an entry list in engine-mapped memory. A single channel is
    // carried in the request's own fields.
    if (n > 1) {
        if (!m_requestChannels.Allocate(&m_api, std::size_t(n) * sizeof(eng::KvChannelEntry))) {
            ReportError(eng::kKvErrNoMemory);
            return scopeapi::kScopeNoMemory;
        }
        std::memcpy(m_requestChannels.data(), m_channelList.data(), std::size_t(n) * sizeof(eng::KvChannelEntry));
        r.channelList = m_requestChannels.address();
    } else {
        r.Sel_chan_start = m_channelList[0].channel;
        r.Sel_chan_startGainCode = m_channelList[0].gainCode;
    }
    // Trigger events.
    const std::int32_t half = m_samplesPerChn / 2;
    // The delay in samples is kept within half a record either way and written back, so
    // RecordStart later sees the clamped value. Example: 1000 samples per channel allow -500 to
    // 500, and a delay of 800 becomes 500.
    const std::int32_t delay = std::clamp(m_trigger.delay, -half, half);
    m_trigger.delay = delay;
    // In these cases start and stop are both plain commands and the trigger is searched for in the
    // samples, by SearchTrigger from Status. Channels 0 and 1 are always searched in software.
    const bool software = m_trigger.mode == scopeapi::NoneTrigger || freeRun != 0 ||
                          m_trigger.type == scopeapi::TriggerNone || m_trigger.channel == 0 || m_trigger.channel == 1;
    // Fills a digital-input event: external trigger input, with 0 at offset 6 for a positive edge
    // and 1 for any other type.
    auto setDi = [&](eng::KvEventBlock& e) {
        WriteAt<std::int16_t>(e.u, 0, eng::KV_DI_EXTTRG);
        WriteAt<std::int16_t>(e.u, 2, 0);
        WriteAt<std::int16_t>(e.u, 4, 1);
        WriteAt<std::int16_t>(e.u, 6, m_trigger.type == scopeapi::TriggerPosEdge ? 0 : 1);
    };
    if (software) {
        r.str.type = eng::KV_COMMAND;
        r.stp.type = eng::KV_COMMAND;
    } else if (m_trigger.channel == scopeapi::kExternalTriggerChannel &&
               (m_trigger.type == scopeapi::TriggerPosEdge || m_trigger.type == scopeapi::TriggerNegEdge)) {
        switch (m_trigger.method) {
        // Post-trigger starts acquiring at the edge after the delay. Pre-trigger stops at the edge
        // itself. About-trigger stops at the edge after the delay.
        case scopeapi::PostTrigger:
            r.str.type = eng::KV_DIEVENT;
            setDi(r.str);
            r.str.delay = delay;
            r.stp.type = eng::KV_COMMAND;
            break;
        case scopeapi::PreTrigger:
            r.str.type = eng::KV_COMMAND;
            r.stp.type = eng::KV_DIEVENT;
            setDi(r.stp);
            r.stp.delay = 0;
            break;
        case scopeapi::AboutTrigger:
            r.str.type = eng::KV_COMMAND;
            r.stp.type = eng::KV_DIEVENT;
            setDi(r.stp);
            r.stp.delay = delay;
            break;
        default:
            r.str.type = eng::KV_COMMAND;
            r.stp.type = eng::KV_COMMAND;
            break;
        }
    }
    // Sample clock. A conversion takes at least one tic, also before the
    // board's fastest rate is known: a period shorter than the board runs
    // would otherwise size the ring (0.3 s of samples) at that period.
    m_tics = Sec2Tics(m_samplePeriod);
    // The per-channel tic count m_tics / n must not be below the fastest rate. Example: m_tics 10,
    // n 2 and a fastest rate of 8 give 5, which is too short. m_tics becomes 16 and the period is
    // recomputed from it.
    const std::int32_t fastest = std::max(m_minTics, 1);
    if (m_tics / n < fastest) {
        m_tics = fastest * n;
        m_samplePeriod = Tics2Sec(m_tics);
    }
    // For the driver named HOLVEN the total tic count is capped at 31500, and the period follows.
    if (strncmp(m_driverName, "HOLVEN", 80) == 0 && m_tics > 31500) {
        m_tics = 31500;
        m_samplePeriod = Tics2Sec(31500);
    }
    r.tim.type = eng::KV_RATEEVENT;
    r.tim.delay = 0;
    // Timer block layout: timer at offset 0, rate mode at 2, clock source at 6, KV_DISABLED at 10,
    // per-channel tics at 14, and at 18 and 22 two values used only in burst mode. Offset 14 is
    // read back after the audit.
    WriteAt<std::int16_t>(r.tim.u, 0, eng::KV_DEFAULTTIMER);
    WriteAt<std::int32_t>(r.tim.u, 2, m_rateMode);
    WriteAt<std::int32_t>(r.tim.u, 6, m_clockSource != 0 ? eng::KV_EXTERNAL : eng::KV_INTERNAL1);
    WriteAt<std::int32_t>(r.tim.u, 10, eng::KV_DISABLED);
    WriteAt<std::int32_t>(r.tim.u, 14, m_tics / n);
    WriteAt<std::int32_t>(r.tim.u, 18, m_rateMode == eng::KV_BURSTGEN ? m_minTics : 0);
    WriteAt<std::int32_t>(r.tim.u, 22, m_rateMode == eng::KV_BURSTGEN ? 2 : 0);
    // Buffers: an acquisition never runs on a missing ring.
    if (!SetUpBuffers(n)) {
        return scopeapi::kScopeNoMemory;
    }
    // The audit may change the per-channel period. A shorter value is overwritten with the
    // requested one. A longer value is adopted as the new clock, and the ring is sized again
    // because 0.3 s now holds fewer samples. Example: 5 audited to 6 with n = 2 gives m_tics = 12.
    const std::int32_t period = ReadAt<std::int32_t>(r.tim.u, 14);
    m_api.AuditServiceRequest(&r);
    const std::int32_t audited = ReadAt<std::int32_t>(r.tim.u, 14);
    if (audited < period) {
        WriteAt<std::int32_t>(r.tim.u, 14, period);
    } else if (audited != period) {
        m_tics = audited * n;
        m_samplePeriod = Tics2Sec(m_tics);
        if (!SetUpBuffers(n)) {
            return scopeapi::kScopeNoMemory;
        }
    }
    r.Req_op = eng::KV_START;
    std::int32_t result = 0;
    // If two channels with different gain codes are refused, one retry follows with a shared gain.
    // Channel 0 takes channel 1's code only when channel 1 was given a direct gain code (bit
    // 0x8000) and channel 0 was not. Otherwise channel 1 takes channel 0's code. Both ranges are
    // then recomputed. The entry list exists here because n > 1.
    if (m_api.Kavonet(&r) != 0) {
        result = r.Res_result & scopeapi::kScopeEngineCodeMask;
        if (n == 2 && m_channelList[0].gainCode != m_channelList[1].gainCode) {
            KavonetChannel& c0 = m_channels[0];
            KavonetChannel& c1 = m_channels[1];
            auto* entries = reinterpret_cast<eng::KvChannelEntry*>(m_requestChannels.data());
            if ((c1.sensitivity & 0x8000) != 0 && (c0.sensitivity & 0x8000) == 0) {
                c0.gainCode = c1.gainCode;
                m_channelList[0].gainCode = m_channelList[1].gainCode;
            } else {
                c1.gainCode = c0.gainCode;
                m_channelList[1].gainCode = m_channelList[0].gainCode;
            }
            entries[0].gainCode = m_channelList[0].gainCode;
            entries[1].gainCode = m_channelList[1].gainCode;
            RangeFromGain(c0);
            RangeFromGain(c1);
            r.Req_op = eng::KV_START;
            result = m_api.Kavonet(&r) == 0 ? 0 : (r.Res_result & scopeapi::kScopeEngineCodeMask);
        }
    }
    for (KavonetChannel& c : m_channels) {
        c.hasRequest = true;
    }
    // The search starts again at element 0 of buffer 0 with no trigger seen.
    m_trigger.triggered = 0;
    m_trigger.lastElement = 0;
    m_trigger.lastBuffer = 0;
    m_trigger.track.first = 1;
    m_trigger.bytesPerSample = m_bytesPerSample;
    // Refreshed after the retry above, which may have changed the trigger channel's gain code.
    if (m_trigger.channel == 0 || m_trigger.channel == 1) {
        const KavonetChannel& tc = m_channels[static_cast<std::size_t>(m_trigger.channel)];
        m_trigger.phyChannel = tc.phyChannel;
        m_trigger.gainCode = tc.gainCode;
    }
    m_dirty = 0;
    m_changed = 0;
    // Geometry in ring elements, where an element is one sample of one channel. Example: n 2, S
    // 30000 and 1000 samples per channel give B 60000, R 180000 and L 2000.
    geo.n = n;
    geo.S = m_samplesPerBuffer;
    geo.B = std::int64_t(n) * m_samplesPerBuffer;
    geo.R = 3 * geo.B;
    geo.samplesPerChn = m_samplesPerChn;
    geo.L = std::int64_t(n) * m_samplesPerChn;
    geo.period = m_samplePeriod;
    m_geo = std::move(geo);
    // The device counts as running only when the engine accepted the start.
    m_running = result == 0 ? 1 : 0;
    return result;
}

// Always returns 0. m_running is cleared only when the engine reports inactive or done, either at
// once or after one 100 ms wait and a second status query. A device that has not stopped still
// counts as running, so the next Start or the destructor stops it again.
std::int32_t KavonetScope::Stop() {
    if (m_running == 0 || !m_engineBound) {
        return 0;
    }
    eng::KvServiceRequest& r = request();
    r.Req_op = eng::KV_STOP;
    m_api.Kavonet(&r);
    r.Req_op = eng::KV_STATUS;
    m_api.Kavonet(&r);
    if (r.Res_IO_status != eng::KV_inactive && r.Res_IO_status != eng::KV_done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_api.Kavonet(&r);
        if (r.Res_IO_status != eng::KV_inactive && r.Res_IO_status != eng::KV_done) {
            return 0;
        }
    }
    m_running = 0;
    return 0;
}

// ---- status and trigger search ----

std::uint32_t KavonetScope::RingSample(std::int64_t position) const {
    // The search's positions lie in the ring already: no division for them.
    const std::int64_t inRing = position >= 0 && position < m_geo.R ? position : Mod(position, m_geo.R);
    // Converts an element index to a byte offset. A read that would pass the ring's end, or any
    // read of an absent ring, yields 0.
    const std::size_t at = static_cast<std::size_t>(inRing) * std::size_t(m_bytesPerSample);
    if (m_ring.empty() || at + std::size_t(m_bytesPerSample) > m_ring.size()) {
        return 0;
    }
    return m_bytesPerSample == 1 ? m_ring.data()[at] : ReadAt<std::uint16_t>(m_ring.data(), at);
}

namespace {

// The trigger sample at a ring position in volts, by one conversion request
// of the engine (0 V when the request could not be built or is refused, or
// the position lies outside the ring). What it reads is taken out of the
// device object once per run, so the call into the engine for each sample
// makes no member be read again.
struct TriggerSampleVolts {
    // A copy of the ring pointer, its byte size and its element count, taken when the functor is
    // built.
    const std::uint8_t* ring;
    std::size_t ringBytes;
    std::int64_t ringElements;
    std::int32_t bytesPerSample;
    // sample is the engine-mapped one-sample scratch that the request converts from. volts is the
    // mapped scratch where the engine writes the resulting float.
    std::uint8_t* sample;
    const std::uint8_t* volts;
    std::uint16_t (*kavonet)(eng::KvServiceRequest*);
    eng::KvServiceRequest* request; // null when it could not be built

    // Each call writes the raw sample into the scratch and sends the same prepared request again.
    // Positions outside [0, ringElements) are wrapped with Mod, as RingSample does.
    float operator()(std::int64_t position) const {
        if (request == nullptr) {
            return 0.0f;
        }
        const std::int64_t inRing = position >= 0 && position < ringElements ? position : Mod(position, ringElements);
        const std::size_t at = static_cast<std::size_t>(inRing) * std::size_t(bytesPerSample);
        std::uint32_t raw = 0;
        if (ring != nullptr && at + std::size_t(bytesPerSample) <= ringBytes) {
            raw = bytesPerSample == 1 ? ring[at] : ReadAt<std::uint16_t>(ring, at);
        }
        if (bytesPerSample == 1) {
            sample[0] = static_cast<std::uint8_t>(raw);
        } else {
            WriteAt<std::uint16_t>(sample, 0, static_cast<std::uint16_t>(raw));
        }
        return kavonet(request) == 0 ? ReadAt<float>(volts, 0) : 0.0f;
    }
};

// The same for a run that lies inside the ring, with a request that was
// built and samples of Bytes bytes: nothing left to check per sample.
template <std::int32_t Bytes>
struct RingTriggerVolts {
    const std::uint8_t* ring;
    std::uint8_t* sample;
    const std::uint8_t* volts;
    std::uint16_t (*kavonet)(eng::KvServiceRequest*);
    eng::KvServiceRequest* request;

    // Checks nothing: ExamineRange picks this only after proving that the run lies in [0, R] and
    // that the ring's bytes cover R elements. For 2-byte samples the byte offset is position × 2.
    float operator()(std::int64_t position) const {
        const auto at = static_cast<std::size_t>(position);
        if constexpr (Bytes == 1) {
            sample[0] = ring[at];
        } else {
            WriteAt<std::uint16_t>(sample, 0, ReadAt<std::uint16_t>(ring, at * 2));
        }
        return kavonet(request) == 0 ? ReadAt<float>(volts, 0) : 0.0f;
    }
};

} // namespace

// Examines the run's positions; auto mode gives up past its bound. One
// conversion request per examined sample, as always; the request is built
// once per run (the engine writes only its result field) and sent again for
// each sample.
std::optional<std::int64_t> KavonetScope::ExamineRange(const TriggerRun& run) {
    // Builds m_triggerRequest once per run. It converts one sample of the trigger channel from
    // m_scratchSample into a single-precision float in m_scratchVolts, with the trigger channel's
    // physical channel and gain code.
    const bool ready = PrepareConversion(m_scratchSample, 1, m_trigger.phyChannel, m_trigger.gainCode,
                                         m_scratchVolts.address(), eng::KV_tSINGLE, m_triggerRequest);
    const TriggerCondition condition{m_trigger.type, m_trigger.hi, m_trigger.lo};
    // All three conditions must hold before the unchecked functors may be used.
    const bool inRing = m_ring.data() != nullptr && run.from >= 0 && run.to <= m_geo.R &&
                        static_cast<std::size_t>(m_geo.R) * std::size_t(m_bytesPerSample) <= m_ring.size();
    // Only 1- and 2-byte samples have an unchecked form. Any other size, or a run not proven to
    // lie inside the ring, goes through the checked functor below.
    if (ready && inRing && (m_bytesPerSample == 1 || m_bytesPerSample == 2)) {
        if (m_bytesPerSample == 1) {
            return FindTrigger(condition, m_trigger.track, run,
                               RingTriggerVolts<1>{m_ring.data(), m_scratchSample.data(), m_scratchVolts.data(),
                                                   m_api.Kavonet, &m_triggerRequest});
        }
        return FindTrigger(condition, m_trigger.track, run,
                           RingTriggerVolts<2>{m_ring.data(), m_scratchSample.data(), m_scratchVolts.data(),
                                               m_api.Kavonet, &m_triggerRequest});
    }
    // Without a built request the functor returns 0 V for every position.
    const TriggerSampleVolts voltsAt{
        m_ring.data(),          m_ring.size(),         m_geo.R,       m_bytesPerSample,
        m_scratchSample.data(), m_scratchVolts.data(), m_api.Kavonet, ready ? &m_triggerRequest : nullptr};
    return FindTrigger(condition, m_trigger.track, run, voltsAt);
}

// Runs of ring elements are searched from where the last poll stopped up to the engine's current
// position. An external trigger is handled by the hardware and counts as seen at once. Example: n
// 2, B 60000, lastBuffer 1, lastElement 7 and place 1 give start 2 × (60007 / 2) + 1 = 60007.
// Element 100 of buffer 2 gives end 120100.
bool KavonetScope::SearchTrigger(std::int64_t e, std::int64_t b) {
    KavonetTrigger& t = m_trigger;
    if (t.channel == scopeapi::kExternalTriggerChannel) {
        t.triggered = 1;
    }
    if (t.triggered != 0) {
        return true;
    }
    if (m_ring.empty()) {
        return false;
    }
    const std::int64_t n = m_geo.n;
    const std::int64_t B = m_geo.B;
    const std::int64_t R = m_geo.R;
    const std::int64_t place = m_geo.triggerPlace;
    const std::int64_t start = n * ((std::int64_t(t.lastBuffer) * B + t.lastElement) / n) + place;
    const std::int64_t end = n * ((b * B + e) / n);
    const std::int64_t half = m_geo.S / 2;
    const bool autoMode = t.mode == scopeapi::AutoTigger;
    platform::PumpOneOrdinaryMessage();
    // In auto mode the search gives up at half of S positions past its start. Other modes have no
    // bound.
    const std::int64_t giveUpAfter = autoMode ? start + half : INT64_MAX;
    std::optional<std::int64_t> found;
    // Equal start and end examine nothing. When start lies past end the engine has wrapped: the
    // tail up to R is searched first, then the head from the trigger channel's first slot. Auto
    // mode skips the head.
    if (start < end) {
        found = ExamineRange({start, end, n, giveUpAfter});
    } else if (start > end) {
        found = ExamineRange({start, R, n, giveUpAfter});
        platform::PumpOneOrdinaryMessage();
        if (!found && !autoMode) {
            found = ExamineRange({place, end, n, INT64_MAX});
        }
    }
    // Auto mode treats a miss as a trigger, so records keep coming without one. Other modes resume
    // from the current position on the next poll.
    if (!found) {
        if (autoMode) {
            t.triggered = 1;
            t.track.first = 1;
            return true;
        }
        platform::PumpOneOrdinaryMessage();
        t.lastElement = static_cast<std::int32_t>(e);
        t.lastBuffer = static_cast<std::int32_t>(b);
        t.track.first = 1;
        return false;
    }
    const std::int64_t hit = *found;
    t.triggered = 1;
    t.track.first = 1;
    // The hit is stored as buffer and element, then PlaceRecordStart replaces it with where the
    // record begins.
    t.lastElement = static_cast<std::int32_t>(hit % B);
    t.lastBuffer = static_cast<std::int32_t>(hit / B);
    PlaceRecordStart(hit, start, end);
    return true;
}

void KavonetScope::PlaceRecordStart(std::int64_t p, std::int64_t start, std::int64_t end) {
    // RecordStart places the record's first element from the hit, the clamped delay, the method
    // and the searched run. The result is kept as buffer and element for Status to copy from.
    const std::int64_t g = RecordStart(p, {m_trigger.delay, m_trigger.method, m_geo.n, m_geo.R, start, end});
    m_trigger.lastElement = static_cast<std::int32_t>(g % m_geo.B);
    m_trigger.lastBuffer = static_cast<std::int32_t>(g / m_geo.B);
}

// a is this channel's first ring element (the span start plus its frame offset). len counts
// elements of all channels, so the copy steps by n.
void KavonetScope::CopyNewSamples(KavonetChannel& c, std::int64_t a, std::int64_t len) {
    const std::int64_t n = m_geo.n;
    const std::int64_t R = m_geo.R;
    if (c.raw.empty()) {
        return;
    }
    // With a fast period the record grows across polls: a full record restarts at 0, and otherwise
    // the elements already copied are skipped. Example: count 300 and n 2 move a forward by 600
    // and shorten len by 600. With a slow period every poll starts the record again, and a span of
    // the whole ring into an empty record copies nothing.
    if (m_geo.period <= kSlowPeriod) {
        if (c.count >= c.capacity) {
            c.count = 0;
        } else {
            a = Mod(a + std::int64_t(c.count) * n, R);
            len -= std::int64_t(c.count) * n;
        }
    } else {
        if (c.count == 0 && len == R) {
            len = 0;
        }
        c.count = 0;
    }
    std::uint8_t* raw = c.raw.data();
    // Stops at the end of the span or when the channel's store is full.
    for (std::int64_t g = a; g < a + len && c.count < c.capacity; g += n) {
        const std::uint32_t s = RingSample(g);
        if (m_bytesPerSample == 1) {
            raw[c.count] = static_cast<std::uint8_t>(s);
        } else {
            WriteAt<std::uint16_t>(raw, std::size_t(c.count) * 2, static_cast<std::uint16_t>(s));
        }
        ++c.count;
    }
}

// Each poll asks the engine for its position, searches for a trigger up to it, and copies the span
// since the record start into each enabled active channel. Finished means the engine is inactive
// or done, or there is no engine or request.
std::int32_t KavonetScope::Status() {
    if (!m_engineBound || m_request.empty()) {
        return scopeapi::kStatusFinished;
    }
    eng::KvServiceRequest& r = request();
    r.Req_op = eng::KV_STATUS;
    m_api.Kavonet(&r);
    const std::int32_t st = r.Res_IO_status;
    if (st == eng::KV_inactive || st == eng::KV_done) {
        m_trigger.track.first = 1;
        m_running = 0;
        m_trigger.triggered = 0;
        return scopeapi::kStatusFinished;
    }
    // Engine states 0 to 2 mark the device running. Other states leave m_running as it was.
    if (st >= 0 && st <= 2) {
        m_running = 1;
    }
    const std::int64_t e = r.Res_IO_nextElement;
    const std::int64_t b = r.Res_IO_currentBuffer;
    // A position the geometry cannot hold is reported as acquiring, with no state touched.
    if (m_geo.R <= 0 || e < 0 || e >= m_geo.B || b < 0 || b > 2) {
        return scopeapi::kStatusAcquiring;
    }
    if (e == 0 && b == 0 && r.Res_IO_dataPresent == 0) {
        return scopeapi::kStatusAcquiring;
    }
    const bool hit = SearchTrigger(e, b);
    // Without a trigger, the current position becomes the start of the next search.
    if (!hit || m_running == 0) {
        m_trigger.lastElement = static_cast<std::int32_t>(e);
        m_trigger.lastBuffer = static_cast<std::int32_t>(b);
        m_trigger.track.first = 1;
        return scopeapi::kStatusAcquiring;
    }
    const std::int64_t n = m_geo.n;
    const std::int64_t B = m_geo.B;
    const std::int64_t R = m_geo.R;
    // After a hit, lastElement and lastBuffer hold the record start from PlaceRecordStart. A span
    // that wraps gets R added. Example: R 180000, start 170000 and end 20000 give len 30000.
    const std::int64_t start = n * ((m_trigger.lastElement + B * m_trigger.lastBuffer) / n);
    const std::int64_t end = n * ((e + B * b) / n);
    std::int64_t len = end - start;
    if (len <= 0) {
        len += R;
    }
    // The k-th active channel's samples sit at offset k in each frame.
    for (std::size_t k = 0; k < m_geo.active.size(); ++k) {
        KavonetChannel& c = m_channels[static_cast<std::size_t>(m_geo.active[k])];
        if (c.enabled != 0) {
            CopyNewSamples(c, start + std::int64_t(k), len);
        }
    }
    const auto rearm = [&] {
        m_trigger.lastElement = static_cast<std::int32_t>(e);
        m_trigger.lastBuffer = static_cast<std::int32_t>(b);
        m_trigger.triggered = 0;
        m_trigger.track.first = 1;
    };
    // A fast record is reported only once it spans L elements. A span longer than R − B is
    // reported as acquiring, not as new samples.
    if (m_geo.period <= kSlowPeriod) {
        if (len < m_geo.L) {
            return scopeapi::kStatusAcquiring;
        }
        rearm();
        return len <= R - B ? scopeapi::kStatusNewSamples : scopeapi::kStatusAcquiring;
    }
    // A slow record is reported on each poll and re-armed once it spans L elements. Only a span of
    // the whole ring reads as acquiring.
    if (len >= m_geo.L) {
        rearm();
    }
    return len != R ? scopeapi::kStatusNewSamples : scopeapi::kStatusAcquiring;
}

} // namespace zembra::scopekavonet
