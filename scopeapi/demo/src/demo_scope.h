// The simulated two-signal scope behind the Scope_* entry points of
// libzmbhdemo32.so: a 12-bit bipolar converter sampling every 50 us, channel 0
// an amplitude-modulated sine, every other channel a cosine. One object per
// calling process; used on the caller's window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "scopeapi.h"

namespace zembra::scopedemo {

inline constexpr int kSignalLength = 360;          // entries of a signal table, 2 degrees apart
inline constexpr std::int32_t kMaxSamples = 16000; // samples per channel at most
inline constexpr float kSamplePeriod = 5e-5f;      // seconds, fixed
inline constexpr int kVDivCount = 10;
inline constexpr int kTDivCount = 11;

// The two simulated input signals in volts: a[i] = 2 sin(10x) sin(x),
// b[i] = 3 cos(x), x = i x 2 degrees, so each table closes on itself and a
// record wraps around it seamlessly. Computed once per library, at the first
// record or device.
struct DemoSignals {
    std::array<float, kSignalLength> a{};
    std::array<float, kSignalLength> b{};
};
const DemoSignals& Signals();

// The generator behind the simulated phases: values 0..32767, one sequence per
// loaded library, never seeded, so every run of the program sees the same
// phases in the same order.
class PseudoRandom {
public:
    std::int32_t Next() {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<std::int32_t>((m_state >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t m_state = 1;
};
PseudoRandom& LibraryRandom();

struct DemoVDiv {
    float voltsPerDiv = 0.0f;
    float fullScale = 0.0f; // volts at +8 divisions
};

struct TDivEntry {
    float secondsPerDiv = 0.0f;
    float samplePeriod = 0.0f;
};

struct DemoTables {
    std::int32_t nBits = 12;
    std::int32_t bipolar = 1;
    std::int32_t verticalDivisions = 8;
    std::int32_t vdivCount = 0;
    std::array<DemoVDiv, kVDivCount> vdiv{};
    std::int32_t tdivCount = 0;
    std::array<TDivEntry, kTDivCount> tdiv{};
};

// A channel's signal converted on its scale, kept while scale and signal
// stay the same, so a record is filled by copying; made at the channel's
// first record (most of the channel records are never used).
// A signal table repeated end to end: entries 0 .. length - 1 are
// table[k % kSignalLength], so a record of up to length - kSignalLength + 1
// samples at any phase is one contiguous span of it.
template <typename T>
struct DemoPeriodicRun {
    std::unique_ptr<T[]> data;
    std::int32_t capacity = 0; // entries allocated
    std::int32_t length = 0;   // entries valid
    // Makes at least `need` entries valid; false (nothing valid) when there
    // is no room for them.
    bool Cover(const std::array<T, kSignalLength>& table, std::int32_t need);
};

struct DemoCodeTables {
    std::array<std::int16_t, kSignalLength> codeTable{};
    float codeTableScale = -1.0f;
    const float* codeTableSignal = nullptr;
    // The code table in volts at voltsTableLsb; a record's volts are copied
    // from it as its codes are.
    std::array<float, kSignalLength> voltsTable{};
    float voltsTableLsb = -1.0f;
    // The two tables repeated, made as long as the records need, so a record
    // is one copy whatever its phase.
    DemoPeriodicRun<std::int16_t> codeRun;
    DemoPeriodicRun<float> voltsRun;
};

struct DemoChannel {
    std::int32_t attitude = 0;
    std::int32_t coupling = 0;
    std::int32_t sensitivity = 0; // volts/div index, 0..9
    float offset = 0.0f;
    float fullScale = 0.0f; // of the channel's volts/div entry
    std::int32_t enabled = 0;
    std::int32_t count = 0;    // samples held
    std::int32_t capacity = 0; // samples the codes buffer holds
    std::unique_ptr<std::int16_t[]> codes;
    std::unique_ptr<float[]> volts;
    std::int32_t voltsCapacity = 0;
    std::unique_ptr<DemoCodeTables> tables; // null until the first record
    // A record's volts stand while the channel's step stays recordLsb (a
    // changed volts/div converts the codes again).
    float recordLsb = -1.0f;
    bool voltsFilled = false;
    // The record's codes are still to be written, from the code run at this
    // phase (-1: written, or no record).
    std::int32_t codesPhase = -1;
};

struct DemoTrigger {
    std::int32_t mode = 0;
    std::int32_t type = 0;
    std::int32_t method = 0;
    std::int32_t channel = 0;
    std::int16_t delay = 0; // samples
    std::int16_t hiCode = 0;
    std::int16_t loCode = 0;
    float hi = 0.0f; // volts
    float lo = 0.0f;
};

class DemoScope {
public:
    DemoScope();
    ~DemoScope();
    DemoScope(const DemoScope&) = delete;
    DemoScope& operator=(const DemoScope&) = delete;

    ScopeWindow SetHwnd(ScopeWindow window);
    std::int32_t SetDevice(std::int32_t device);
    void SetConfig(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
    std::int32_t Initialize(const char* driver);
    std::int32_t SetChnNum(std::int32_t n);
    std::int32_t SetClockSource(std::int32_t source) { return source; }
    void SetChannel(std::int32_t chn, std::int32_t attitude, std::int32_t coupling, std::int32_t phyChannel,
                    std::int32_t enabled, float offset, std::int32_t sensitivity);
    std::int32_t SetTrigger(std::int32_t mode, std::int32_t type, std::int32_t channel, float delay, float levelHi,
                            float levelLo, std::int32_t method);
    void SetTimebase(std::int32_t index, float period, std::int32_t channels);
    std::int32_t SetSamplesNum(std::int32_t samples, float sweepTime);
    void Setup() {}
    void SetDirty() { m_dirty = 1; }
    void ClearDirty() { m_dirty = 0; }
    std::int32_t IsDirty() const { return m_dirty; }

    std::int32_t Start(std::int32_t freeRun);
    std::int32_t Stop();
    std::int32_t Status();

    std::int32_t GetnPoints(std::int32_t chn) const;
    std::int16_t* GetCodes(std::int32_t chn);
    float* GetVolts(std::int32_t chn);
    double GetStartT(std::int32_t) const { return 0.0; }
    float GetSamplePeriod() const { return kSamplePeriod; }
    std::int32_t GetSamplesPerChn() const { return m_samplesPerChn; }
    std::int32_t GetActiveChnNum() const;
    std::int32_t GetChnEnabled(std::int32_t chn) const;
    std::int32_t GetAttitude(std::int32_t chn) const;
    std::int32_t GetCoupling(std::int32_t chn) const;
    std::int32_t GetVoltsDiv(std::int32_t chn) const;
    float GetOffset(std::int32_t chn) const;
    std::int32_t GetVoltsMantissa(std::int32_t chn) const;
    std::int32_t GetVoltsExponent(std::int32_t chn) const;
    std::int32_t GetTimeMantissa() const;
    std::int32_t GetTimeExponent() const;
    std::int32_t GetTimeBase() const { return m_tbIndex; }
    std::int32_t GetTrigMode() const { return m_trigger.mode; }
    std::int32_t GetTrigType() const { return m_trigger.type; }
    std::int32_t GetTrigChn() const { return m_trigger.channel; }
    float GetTrigLevelHi() const;
    float GetTrigLevelLo() const;
    std::int32_t GetnBits() const { return m_tables.nBits; }
    float MaxSampleRate() const { return 1e8f; }
    float MaxTriggerLevel() const;
    float MinTriggerLevel() const;
    std::int32_t InitVDiv();
    std::int32_t InitTDiv();
    float GetVDiv(std::int32_t index) const;
    float GetTDiv(std::int32_t index) const;

private:
    // The channel record for an index below the channel count, else null.
    DemoChannel* Channel(std::int32_t chn);
    const DemoChannel* Channel(std::int32_t chn) const;
    // Channel records in use: the channel count, limited to the records held.
    std::int32_t ChannelBound() const;
    bool IsActive(std::int32_t chn) const;
    float Lsb(const DemoChannel& channel) const;
    std::int16_t VoltsToCode(float volts, float fullScale) const;
    // Start phase for the normal trigger mode; false when the trigger never comes.
    bool FindTriggerPhase(std::int32_t& phase) const;
    void FillRecord(std::int32_t chn, DemoChannel& channel, std::int32_t phase);
    // Makes room for n volts in the channel; false when it cannot be had.
    static bool EnsureVolts(DemoChannel& channel, std::int32_t n);
    // Writes the record's codes when they are still to be written.
    static void WriteCodes(DemoChannel& channel);

    ScopeWindow m_window = 0;
    zembra::platform::MessageId m_errorMessage = 0; // registered, never sent: nothing here fails
    DemoTables m_tables;
    std::array<DemoChannel, zembra::scopeapi::kMaxChannels> m_channels;
    DemoTrigger m_trigger;
    std::int32_t m_device = 0;
    std::int32_t m_initialised = 0;
    std::int32_t m_channelCount = 0;
    std::int32_t m_samplesPerChn = 0;
    std::int32_t m_tbIndex = 0;
    std::int32_t m_running = 0;
    std::int32_t m_dirty = 0;
};

} // namespace zembra::scopedemo
