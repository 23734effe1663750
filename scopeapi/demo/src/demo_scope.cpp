// The simulated scope's device object: settings, tables, the record made by
// each poll and the conversions between volts and converter codes.
#include "demo_scope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "scopeapi_decimal.h"
#include "zembra/platform/messages.h"

namespace zembra::scopedemo {

namespace {

using namespace zembra::scopeapi;

// Builds the two periodic signals that Signals() hands out: a is 2·sin(10x)·sin(x) and b is
// 3·cos(x), each held at kSignalLength angles kStep apart.
DemoSignals ComputeSignals() {
    DemoSignals signals;
    // 2 degrees in radians, held as a single as the tables always were. The
    // products are taken in double: rounded to single they are the values
    // of the extended-precision formula, entry for entry (a test holds them
    // to it), at a fraction of its cost.
    constexpr float kStep = 0.034906585f;
    for (int i = 0; i < kSignalLength; ++i) {
        // The angle i·kStep is formed in long double, rounded to single, then widened, so sin and
        // cos run in double on exactly that single angle.
        const auto x = static_cast<double>(static_cast<float>(static_cast<long double>(i) * kStep));
        signals.a[i] = static_cast<float>(2.0 * std::sin(10.0 * x) * std::sin(x));
        signals.b[i] = static_cast<float>(3.0 * std::cos(x));
    }
    return signals;
}

// Saturating conversion of a finite or non-finite double to a 16-bit value,
// truncating toward zero.
std::int16_t TruncateTo16(double value) {
    // NaN becomes 0. Otherwise the fraction is cut (-3.9 gives -3), and anything at or beyond the
    // 16-bit limits, infinities included, is pinned to them (40000.7 gives 32767). The bounds are
    // tested before the cast because casting an out-of-range double to an integer is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    value = std::trunc(value);
    if (value <= std::numeric_limits<std::int16_t>::min()) {
        return std::numeric_limits<std::int16_t>::min();
    }
    if (value >= std::numeric_limits<std::int16_t>::max()) {
        return std::numeric_limits<std::int16_t>::max();
    }
    return static_cast<std::int16_t>(value);
}

// Copies n entries of the periodic table starting at entry pos (below
// kSignalLength): from its repeated run when that covers them, else table
// lap by table lap.
template <typename T>
void CopyPeriodic(T* out, const std::array<T, kSignalLength>& table, const DemoPeriodicRun<T>& run, std::int32_t pos,
                  std::int32_t n) {
    // pos is below kSignalLength, so a run of kSignalLength + n entries always covers pos to pos +
    // n, and a shorter run falls back to the loop. There, pos = kSignalLength - 3 with n = 10
    // copies 3 entries from the table's end, then 7 from its start.
    if (pos + n <= run.length) {
        std::memcpy(out, run.data.get() + pos, static_cast<std::size_t>(n) * sizeof(T));
        return;
    }
    for (std::int32_t j = 0; j < n;) {
        const std::int32_t chunk = std::min(kSignalLength - pos, n - j);
        std::memcpy(out + j, table.data() + pos, static_cast<std::size_t>(chunk) * sizeof(T));
        j += chunk;
        pos = 0;
    }
}

} // namespace

// Makes data hold need entries of the table repeated, entry k being table[k % kSignalLength].
// Entries already built are kept, and only the tail from length is filled. When capacity is short,
// the buffer is replaced and filled from 0. On an allocation failure it returns false with length
// and capacity at 0, and a run already long enough returns true at once.
template <typename T>
bool DemoPeriodicRun<T>::Cover(const std::array<T, kSignalLength>& table, std::int32_t need) {
    if (length >= need) {
        return true;
    }
    if (capacity < need) {
        length = 0;
        data.reset(new (std::nothrow) T[static_cast<std::size_t>(need)]);
        capacity = data ? need : 0;
        if (!data) {
            return false;
        }
    }
    for (std::int32_t k = length; k < need;) {
        const std::int32_t pos = k % kSignalLength;
        const std::int32_t chunk = std::min(kSignalLength - pos, need - k);
        std::memcpy(data.get() + k, table.data() + pos, static_cast<std::size_t>(chunk) * sizeof(T));
        k += chunk;
    }
    length = need;
    return true;
}

// Instantiated for the two element types in use: int16 codes and float volts.
template struct DemoPeriodicRun<std::int16_t>;
template struct DemoPeriodicRun<float>;

const DemoSignals& Signals() {
    // A function-local static, computed on first use and then shared by every scope object.
    static const DemoSignals signals = ComputeSignals();
    return signals;
}

PseudoRandom& LibraryRandom() {
    // One generator for the whole library, so the random trigger and record phases of every scope
    // draw from the same sequence.
    static PseudoRandom random;
    return random;
}

DemoScope::DemoScope() {
    m_errorMessage = zembra::platform::RegisterWindowMessage(kDriverErrorMessageName);
    InitVDiv();
    InitTDiv();
    // A channel's scale is always that of its volts/div entry (entry 0 until set).
    for (DemoChannel& channel : m_channels) {
        channel.fullScale = m_tables.vdiv[0].fullScale;
    }
}

DemoScope::~DemoScope() = default;

ScopeWindow DemoScope::SetHwnd(ScopeWindow window) {
    // A handle that is not a live window is stored and returned as 0.
    m_window = zembra::platform::IsWindow(window) ? window : 0;
    return m_window;
}

std::int32_t DemoScope::SetDevice(std::int32_t device) {
    // Kept and not used; an out-of-range number is kept as device 0.
    m_device = device >= 0 && device < 6 ? device : 0;
    // Returns the number as passed, not the one stored.
    return device;
}

std::int32_t DemoScope::Initialize(const char*) {
    m_initialised = 1;
    return kScopeOk;
}

std::int32_t DemoScope::SetChnNum(std::int32_t n) {
    // Stored as given, even when negative or too large; every channel lookup goes through
    // ChannelBound.
    m_channelCount = n;
    return n;
}

// Clamped to 0..kMaxChannels, so any index below it is within m_channels.
std::int32_t DemoScope::ChannelBound() const { return std::clamp(m_channelCount, 0, kMaxChannels); }

DemoChannel* DemoScope::Channel(std::int32_t chn) {
    return chn >= 0 && chn < ChannelBound() ? &m_channels[static_cast<std::size_t>(chn)] : nullptr;
}

const DemoChannel* DemoScope::Channel(std::int32_t chn) const {
    return chn >= 0 && chn < ChannelBound() ? &m_channels[static_cast<std::size_t>(chn)] : nullptr;
}

bool DemoScope::IsActive(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    // The trigger channel counts as active even when disabled, which also raises GetActiveChnNum.
    return channel != nullptr && (channel->enabled != 0 || chn == m_trigger.channel);
}

float DemoScope::Lsb(const DemoChannel& channel) const {
    // The full span, -fullScale to +fullScale, over 2^nBits codes: with 8 bits and a 1 V scale,
    // one step is 2 / 256 = 0.0078125 V.
    return 2.0f * channel.fullScale / static_cast<float>(1 << m_tables.nBits);
}

std::int16_t DemoScope::VoltsToCode(float volts, float fullScale) const {
    // A scale that is not positive (NaN included), or NaN volts, gives code 0.
    if (!(fullScale > 0.0f) || std::isnan(volts)) {
        return 0;
    }
    const double span = static_cast<double>(1 << m_tables.nBits);
    const double f = fullScale;
    // The upper clamp keeps the code at most span/2 - 1. With 8 bits and f = 1, 1 V clamps to
    // 255/256 and gives 256 × 0.99609 / 2 = 127.5, cut to 127, while -1 V gives -128.
    const double v = std::clamp(static_cast<double>(volts), -f, f * (span - 1.0) / span);
    return TruncateTo16(span * v / (2.0 * f));
}

void DemoScope::SetChannel(std::int32_t chn, std::int32_t attitude, std::int32_t coupling, std::int32_t,
                           std::int32_t enabled, float offset, std::int32_t sensitivity) {
    DemoChannel* channel = Channel(chn);
    if (channel == nullptr) {
        return;
    }
    channel->attitude = attitude;
    channel->coupling = coupling;
    channel->offset = offset;
    // Kept as a table index whatever was passed (a raw gain code included).
    channel->sensitivity = ((sensitivity % kVDivCount) + kVDivCount) % kVDivCount;
    channel->fullScale = m_tables.vdiv[static_cast<std::size_t>(channel->sensitivity)].fullScale;
    channel->enabled = enabled;
    // Disabling frees the channel's sample buffers, so Start allocates fresh ones if the channel
    // is enabled again.
    if (enabled == 0) {
        channel->codes.reset();
        channel->codesPhase = -1;
        channel->volts.reset();
        channel->voltsCapacity = 0;
        channel->count = 0;
        channel->capacity = 0;
    }
}

std::int32_t DemoScope::SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t channel, float delay,
                                   float levelHi, float levelLo, std::int32_t method) {
    m_trigger.mode = mode;
    m_trigger.type = type;
    m_trigger.method = method;
    m_trigger.channel = channel;
    // Only channels 0 and 1 get level codes, taken at that channel's scale at this moment. For any
    // other channel the codes are 0, and hi and lo keep their earlier values.
    if (channel == 0 || channel == 1) {
        const float scale = m_channels[static_cast<std::size_t>(channel)].fullScale;
        m_trigger.hi = levelHi;
        m_trigger.lo = levelLo;
        m_trigger.hiCode = VoltsToCode(levelHi, scale);
        m_trigger.loCode = VoltsToCode(levelLo, scale);
    } else {
        m_trigger.hiCode = 0;
        m_trigger.loCode = 0;
    }
    // Held in 16 bits: a delay beyond them saturates instead of changing sign.
    const double samples =
        static_cast<double>(GetActiveChnNum()) * static_cast<double>(delay) / static_cast<double>(kSamplePeriod);
    m_trigger.delay = TruncateTo16(samples);
    return m_trigger.delay;
}

void DemoScope::SetTimebase(std::int32_t index, float, std::int32_t) {
    // An index outside the table selects entry 0.
    m_tbIndex = index >= 0 && index < m_tables.tdivCount ? index : 0;
}

std::int32_t DemoScope::SetSamplesNum(std::int32_t samples, float sweepTime) {
    double wanted = 0.0;
    // A count of 0 is derived from the sweep time at one sample per kSamplePeriod, 1 asks for
    // 4000, and any other value is the count itself.
    if (samples == 0) {
        wanted = static_cast<double>(sweepTime) / static_cast<double>(kSamplePeriod);
    } else if (samples == 1) {
        wanted = 4000.0;
    } else {
        wanted = samples;
    }
    // A negative or non-numeric count holds no samples.
    if (!(wanted > 0.0)) {
        wanted = 0.0;
    }
    // Truncated and capped at kMaxSamples; the return value is always kMaxSamples, whatever count
    // was kept.
    m_samplesPerChn = static_cast<std::int32_t>(std::min(std::trunc(wanted), static_cast<double>(kMaxSamples)));
    return kMaxSamples;
}

std::int32_t DemoScope::Start(std::int32_t) {
    // A second Start while running changes nothing: sizes set since then take effect only after
    // Stop and a new Start.
    if (m_running != 0) {
        return kScopeOk;
    }
    const std::int32_t bound = ChannelBound();
    for (std::int32_t i = 0; i < bound; ++i) {
        DemoChannel& channel = m_channels[static_cast<std::size_t>(i)];
        channel.count = 0;
        channel.codesPhase = -1;
        if (channel.enabled != 0 && channel.codes && channel.capacity == m_samplesPerChn) {
            continue; // a buffer of the size wanted is kept: only a record's samples are ever read
        }
        channel.codes.reset();
        channel.capacity = 0;
        if (channel.enabled != 0 && m_samplesPerChn > 0) {
            // An allocation that fails leaves the channel without samples.
            channel.codes.reset(new (std::nothrow) std::int16_t[static_cast<std::size_t>(m_samplesPerChn)]());
            channel.capacity = channel.codes ? m_samplesPerChn : 0;
        }
    }
    m_running = 1;
    return kScopeOk;
}

std::int32_t DemoScope::Stop() {
    m_running = 0;
    return kScopeOk;
}

// Finds where a record starts. Above- and below-level triggers try up to kSignalLength - 1 random
// entries and take the first that passes the level. Edge triggers scan in order and take the entry
// just after the first crossing. An unknown type, or a trigger channel other than 0 or 1, finds
// nothing. The level used is the float as set, not the code GetTrigLevelHi reports.
bool DemoScope::FindTriggerPhase(std::int32_t& phase) const {
    const DemoSignals& signals = Signals();
    // Only the two analogue inputs carry a signal to trigger on.
    const float* s = m_trigger.channel == 0 ? signals.a.data() : m_trigger.channel == 1 ? signals.b.data() : nullptr;
    if (s == nullptr) {
        return false;
    }
    const float level = m_trigger.hi;
    PseudoRandom& random = LibraryRandom();
    for (int k = 0; k < kSignalLength - 1; ++k) {
        switch (m_trigger.type) {
        case TriggerAboveLevel: {
            const int p = random.Next() % kSignalLength;
            if (s[p] >= level) {
                phase = p;
                return true;
            }
            break;
        }
        case TriggerBelowLevel: {
            const int p = random.Next() % kSignalLength;
            if (s[p] <= level) {
                phase = p;
                return true;
            }
            break;
        }
        case TriggerPosEdge:
            // A rising crossing is an entry at or below the level followed by one at or above it;
            // equality counts, so a run of entries equal to the level triggers at its second
            // entry.
            if (s[k] <= level && s[k + 1] >= level) {
                phase = k + 1;
                return true;
            }
            break;
        case TriggerNegEdge:
            if (s[k] >= level && s[k + 1] <= level) {
                phase = k + 1;
                return true;
            }
            break;
        default:
            return false;
        }
    }
    return false;
}

// Caches, per channel, the signal converted to codes at the channel's scale and those codes times
// the Lsb; each table is rebuilt only when the signal, the scale or the Lsb changes. The volts are
// copied into the record now, the codes only when asked for.
void DemoScope::FillRecord(std::int32_t chn, DemoChannel& channel, std::int32_t phase) {
    const DemoSignals& signals = Signals();
    // Any channel other than 0 shows signal b.
    const float* signal = chn == 0 ? signals.a.data() : signals.b.data();
    if (!channel.tables) {
        channel.tables.reset(new (std::nothrow) DemoCodeTables);
        if (!channel.tables) {
            // No room for the tables: the channel holds no samples this time.
            channel.voltsFilled = false;
            channel.count = 0;
            return;
        }
    }
    DemoCodeTables& t = *channel.tables;
    if (t.codeTableSignal != signal || t.codeTableScale != channel.fullScale) {
        for (int i = 0; i < kSignalLength; ++i) {
            t.codeTable[static_cast<std::size_t>(i)] = VoltsToCode(signal[i], channel.fullScale);
        }
        t.codeTableSignal = signal;
        t.codeTableScale = channel.fullScale;
        // -1 cannot equal the Lsb of a positive scale, so the volts table is rebuilt from the new
        // codes.
        t.voltsTableLsb = -1.0f;
        // Length 0 makes the next Cover refill the run from the new table.
        t.codeRun.length = 0;
    }
    const float lsb = Lsb(channel);
    if (t.voltsTableLsb != lsb) {
        for (int i = 0; i < kSignalLength; ++i) {
            t.voltsTable[static_cast<std::size_t>(i)] =
                static_cast<float>(t.codeTable[static_cast<std::size_t>(i)]) * lsb;
        }
        t.voltsTableLsb = lsb;
        t.voltsRun.length = 0;
    }
    // Capped by the buffer Start made, so a channel whose allocation failed records nothing.
    const std::int32_t n = std::min(m_samplesPerChn, channel.capacity);
    channel.voltsFilled = n > 0 && EnsureVolts(channel, n);
    float* volts = channel.voltsFilled ? channel.volts.get() : nullptr;
    const std::int32_t pos = phase % kSignalLength;
    channel.codesPhase = -1;
    if (n > 0) {
        // Without room for a run the record is still made, lap by lap. Its
        // codes are written when they are first asked for (WriteCodes): the
        // tables they come from stay as they are until the next record.
        const std::int32_t need = kSignalLength + n;
        t.codeRun.Cover(t.codeTable, need);
        channel.codesPhase = pos;
        if (volts != nullptr) {
            t.voltsRun.Cover(t.voltsTable, need);
            CopyPeriodic(volts, t.voltsTable, t.voltsRun, pos, n);
        }
    }
    // recordLsb lets GetVolts tell whether the volts were made at the current scale.
    channel.recordLsb = lsb;
    channel.count = std::max<std::int32_t>(n, 0);
}

// Copies the pending record's codes once: a codesPhase of 0 or above marks them pending, and -1
// afterwards stops a second GetCodes or GetVolts from copying again.
void DemoScope::WriteCodes(DemoChannel& channel) {
    if (channel.codesPhase < 0) {
        return;
    }
    if (channel.codes && channel.tables && channel.count > 0) {
        const DemoCodeTables& t = *channel.tables;
        CopyPeriodic(channel.codes.get(), t.codeTable, t.codeRun, channel.codesPhase, channel.count);
    }
    channel.codesPhase = -1;
}

bool DemoScope::EnsureVolts(DemoChannel& channel, std::int32_t n) {
    // Grows only: a smaller request reuses the larger buffer.
    if (!channel.volts || channel.voltsCapacity < n) {
        channel.volts.reset(new (std::nothrow) float[static_cast<std::size_t>(n)]);
        channel.voltsCapacity = channel.volts ? n : 0;
    }
    return channel.volts != nullptr;
}

// Makes one record per enabled channel, starting at a random phase, or in normal trigger mode at
// the phase FindTriggerPhase finds. If none is found, the later channels are emptied and
// kStatusNoTrigger is returned, while the channels before it keep the records just made.
std::int32_t DemoScope::Status() {
    const std::int32_t bound = ChannelBound();
    for (std::int32_t i = 0; i < bound; ++i) {
        DemoChannel& channel = m_channels[static_cast<std::size_t>(i)];
        if (channel.enabled == 0) {
            continue;
        }
        std::int32_t phase = LibraryRandom().Next();
        channel.count = 0;
        channel.codesPhase = -1;
        if (m_trigger.mode == NormalTrigger && !FindTriggerPhase(phase)) {
            // No record: this channel and the ones after it hold nothing.
            for (std::int32_t k = i + 1; k < bound; ++k) {
                m_channels[static_cast<std::size_t>(k)].count = 0;
                m_channels[static_cast<std::size_t>(k)].codesPhase = -1;
            }
            return kStatusNoTrigger;
        }
        FillRecord(i, channel, phase);
    }
    return kStatusFinished;
}

std::int32_t DemoScope::GetnPoints(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    // A disabled channel reports 0 points.
    return channel != nullptr && channel->enabled != 0 ? channel->count : 0;
}

std::int16_t* DemoScope::GetCodes(std::int32_t chn) {
    DemoChannel* channel = Channel(chn);
    if (channel == nullptr || channel->enabled == 0 || channel->count <= 0) {
        return nullptr;
    }
    // The first call after a record writes its codes from the cached tables.
    WriteCodes(*channel);
    return channel->codes.get();
}

float* DemoScope::GetVolts(std::int32_t chn) {
    DemoChannel* channel = Channel(chn);
    // The codes buffer must exist too, because stale volts are rebuilt from the codes.
    if (channel == nullptr || channel->enabled == 0 || channel->count <= 0 || !channel->codes) {
        return nullptr;
    }
    const float lsb = Lsb(*channel);
    // The volts are reused when they were made with the record at the current Lsb; after a scale
    // change they are recomputed as the codes times the new Lsb.
    if (channel->voltsFilled && channel->recordLsb == lsb && channel->voltsCapacity >= channel->count) {
        return channel->volts.get(); // filled with the record, on the same scale
    }
    if (!EnsureVolts(*channel, channel->count)) {
        return nullptr;
    }
    // The codes must be written before they are scaled.
    WriteCodes(*channel);
    const std::int16_t* codes = channel->codes.get();
    float* volts = channel->volts.get();
    const std::int32_t n = channel->count;
    for (std::int32_t j = 0; j < n; ++j) {
        volts[j] = static_cast<float>(codes[j]) * lsb;
    }
    channel->voltsFilled = true;
    channel->recordLsb = lsb;
    return volts;
}

std::int32_t DemoScope::GetActiveChnNum() const {
    std::int32_t active = 0;
    for (std::int32_t i = 0; i < ChannelBound(); ++i) {
        active += IsActive(i) ? 1 : 0;
    }
    // Kept to its low 16 bits.
    return active & 0xFFFF;
}

std::int32_t DemoScope::GetChnEnabled(std::int32_t chn) const { return IsActive(chn) ? 1 : 0; }

std::int32_t DemoScope::GetAttitude(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    return channel != nullptr ? channel->attitude : 0;
}

std::int32_t DemoScope::GetCoupling(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    return channel != nullptr ? channel->coupling : 0;
}

std::int32_t DemoScope::GetVoltsDiv(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    return channel != nullptr ? channel->sensitivity : 0;
}

float DemoScope::GetOffset(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    return channel != nullptr ? channel->offset : 0.0f;
}

std::int32_t DemoScope::GetVoltsMantissa(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    // The full scale is reported as the mantissa and exponent that SplitDecimal gives for it.
    return channel != nullptr ? SplitDecimal(channel->fullScale).mantissa : 0;
}

std::int32_t DemoScope::GetVoltsExponent(std::int32_t chn) const {
    const DemoChannel* channel = Channel(chn);
    return channel != nullptr ? SplitDecimal(channel->fullScale).exponent : 0;
}

std::int32_t DemoScope::GetTimeMantissa() const { return SplitDecimal(kSamplePeriod).mantissa; }

std::int32_t DemoScope::GetTimeExponent() const { return SplitDecimal(kSamplePeriod).exponent; }

float DemoScope::GetTrigLevelHi() const {
    const DemoChannel* channel = Channel(m_trigger.channel);
    // Reports the stored code times the trigger channel's current Lsb, so the level reads back
    // quantised: with 8 bits and a 1 V scale, 0.51 V is code 65 and reads back as 65 × 2 / 256 =
    // 0.5078 V.
    return channel != nullptr ? static_cast<float>(m_trigger.hiCode) * Lsb(*channel) : 0.0f;
}

float DemoScope::GetTrigLevelLo() const {
    const DemoChannel* channel = Channel(m_trigger.channel);
    return channel != nullptr ? static_cast<float>(m_trigger.loCode) * Lsb(*channel) : 0.0f;
}

// The trigger range is plus or minus the full scale of the last volts/div entry.
float DemoScope::MaxTriggerLevel() const { return m_tables.vdiv[kVDivCount - 1].fullScale; }

float DemoScope::MinTriggerLevel() const { return -m_tables.vdiv[kVDivCount - 1].fullScale; }

std::int32_t DemoScope::InitVDiv() {
    static constexpr float kVoltsPerDiv[kVDivCount] = {0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f};
    for (int i = 0; i < kVDivCount; ++i) {
        const float vpd = kVoltsPerDiv[i];
        // Each entry pairs volts/div with the full scale it gives, verticalDivisions × volts/div:
        // with 10 divisions, 0.5 V/div would give 5 V.
        m_tables.vdiv[static_cast<std::size_t>(i)] = {vpd, static_cast<float>(m_tables.verticalDivisions) * vpd};
    }
    m_tables.vdivCount = kVDivCount;
    return m_tables.vdivCount;
}

std::int32_t DemoScope::InitTDiv() {
    static constexpr float kSecondsPerDiv[kTDivCount] = {1e-5f, 2e-5f, 5e-5f, 1e-4f, 2e-4f, 5e-4f,
                                                         1e-3f, 2e-3f, 5e-3f, 0.01f, 0.02f};
    for (int i = 0; i < kTDivCount; ++i) {
        const float spd = kSecondsPerDiv[i];
        // Seconds/div is paired with a hundredth of itself.
        m_tables.tdiv[static_cast<std::size_t>(i)] = {spd, spd * 0.01f};
    }
    m_tables.tdivCount = kTDivCount;
    return m_tables.tdivCount;
}

float DemoScope::GetVDiv(std::int32_t index) const {
    if (m_tables.vdivCount <= 0) {
        return 1.0f;
    }
    // With no entries it answers 1, and an index outside the table gives the last entry.
    const std::int32_t i = index >= 0 && index < m_tables.vdivCount ? index : m_tables.vdivCount - 1;
    return m_tables.vdiv[static_cast<std::size_t>(i)].voltsPerDiv;
}

float DemoScope::GetTDiv(std::int32_t index) const {
    if (m_tables.tdivCount <= 0) {
        return 0.001f;
    }
    // The same rule as GetVDiv, with 0.001 when the table is empty.
    const std::int32_t i = index >= 0 && index < m_tables.tdivCount ? index : m_tables.tdivCount - 1;
    return m_tables.tdiv[static_cast<std::size_t>(i)].secondsPerDiv;
}

} // namespace zembra::scopedemo
