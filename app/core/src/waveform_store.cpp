// The waveform store: slot table, owned sample buffers, copies, memories,
// temporaries, resampling and extraction, and the vector-library wrappers.
#include "zembra/core/waveform_store.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

#include "zembra/core/core_hooks.h"
#include "zembra/core/instrument.h"
#include "zembra/core/numeric_library.h"
#include "zembra/numeric/mxdso32.h"
#include "zembra/numeric/wavecalc32.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/dynlib.h"

namespace zembra::core {

WaveformStore::WaveformStore() = default;
WaveformStore::~WaveformStore() = default;

namespace {

namespace zp = zembra::platform;
constexpr int kErrLoadingLibrary = 48;

template <class F>
F Require(F f, const char* library) {
    if (!f) zp::RaiseError(kErrLoadingLibrary, std::string("Error in loading DLL ") + library);
    return f;
}

// Block move of samples, through the vector library when it is there.
void MoveBytes(void* dst, const void* src, std::size_t bytes) {
    if (bytes == 0 || dst == src) return;
    const auto fn = Numeric().memcpyFn;
    if (fn && bytes <= std::numeric_limits<std::uint32_t>::max()) {
        fn(dst, src, static_cast<std::uint32_t>(bytes));
    } else {
        std::memmove(dst, src, bytes);
    }
}

// Moves `count` samples and counts them as copied by the store.
void MoveSamples(Instrument& inst, float* dst, const float* src, std::size_t count) {
    if (count == 0 || dst == src) return;
    MoveBytes(dst, src, count * 4);
    inst.Waveforms.SamplesCopied += count;
}

bool InRange(Instrument& inst, std::int16_t slot) {
    return slot >= 0 && slot <= inst.Waveforms.gWaveformCount && slot < std::ssize(inst.Waveforms.gWaveforms);
}

void EnsureStore(Instrument& inst) {
    if (!inst.Waveforms.gWaveformStoreReady) InitWaveformStore(inst);
}

WaveformSlot& SlotAt(Instrument& inst, std::int16_t slot) {
    return inst.Waveforms.gWaveforms[static_cast<std::size_t>(slot)];
}

// Raised by the vector wrappers for a slot outside the table.
WaveformSlot& CheckedSlot(Instrument& inst, std::int16_t slot) {
    if (!InRange(inst, slot)) zp::RaiseError(zp::kErrSubscript);
    return SlotAt(inst, slot);
}

bool IsMemoryIndex(std::int16_t m) { return m >= 0 && m < kMemoryCount; }

// A memory counts as a single value whenever its slot holds exactly one
// sample: keep its value in step with what the slot holds, whichever way
// the slot got there.
void SyncMemoryValue(Instrument& inst, std::int16_t m) {
    if (!IsMemoryIndex(m) || !InRange(inst, MemorySlot(m))) return;
    const WaveformSlot& s = SlotAt(inst, MemorySlot(m));
    if (s.Wave.nPoints != 1) {
        inst.Waveforms.gMemoryValues[static_cast<std::size_t>(m)] = zp::Variant::MakeNull();
    } else if (s.Wave.pData) {
        inst.Waveforms.gMemoryValues[static_cast<std::size_t>(m)] = zp::Variant(s.Wave.pData[0]);
    }
}

std::int16_t MemoryOfSlot(std::int16_t slot) {
    return slot >= kFirstMemorySlot && slot < kFirstMemorySlot + kMemoryCount
               ? static_cast<std::int16_t>(slot - kFirstMemorySlot)
               : std::int16_t{-1};
}

std::string ErrorText(const std::exception& e) {
    if (const auto* a = dynamic_cast<const zp::AutomationError*>(&e)) {
        if (!a->description().empty()) return a->description();
        const std::string standard = zp::StandardErrorText(a->number());
        return standard.empty() ? "Error " + std::to_string(a->number()) : standard;
    }
    return e.what();
}

[[noreturn]] void RaiseOverflow() { zp::RaiseError(zp::runtime::kErrOverflow); }

} // namespace

void InitWaveformStore(Instrument& inst) {
    // Buffers of an old table stay with the process (the store never frees
    // them behind a caller's back).
    inst.Waveforms.gWaveforms.clear();
    inst.Waveforms.gWaveformCount = 0;
    GrowWaveformStore(inst, kInitialWaveformCount);
    inst.Waveforms.gWaveformStoreReady = true;
}

void GrowWaveformStore(Instrument& inst, std::int16_t n) {
    if (n <= 0) return;
    const int first = inst.Waveforms.gWaveforms.empty() ? 0 : inst.Waveforms.gWaveformCount + 1;
    const int last = inst.Waveforms.gWaveforms.empty() ? n : inst.Waveforms.gWaveformCount + n;
    if (last > std::numeric_limits<std::int16_t>::max()) RaiseOverflow();
    inst.Waveforms.gWaveforms.resize(static_cast<std::size_t>(last) + 1);
    for (int i = first; i <= last; ++i) {
        WaveformSlot s;
        s.Wave.incr = 1;
        s.Trace = static_cast<std::int16_t>(i <= 3 ? i + 1 : 5);
        inst.Waveforms.gWaveforms[static_cast<std::size_t>(i)] = s;
    }
    inst.Waveforms.gWaveformCount = static_cast<std::int16_t>(last);
}

float* AllocSampleBuffer(Instrument& inst, std::int64_t bytes) {
    if (bytes <= 0) zp::RaiseError(kErrSampleAllocation);
    if (const auto& filter = inst.Waveforms.AllocationFilter; filter && !filter(bytes))
        zp::RaiseError(kErrSampleAllocation);
    const auto count = static_cast<std::size_t>((bytes + 3) / 4);
    if (count > (std::numeric_limits<std::size_t>::max() - kSampleBlockPage) / sizeof(float))
        zp::RaiseError(kErrSampleAllocation);
    // Zero-filled, with room to start the samples at the block's place.
    WaveformStore::SampleBlock block;
    block.Storage.reset(std::calloc(count * sizeof(float) + kSampleBlockPage, 1));
    if (!block.Storage) zp::RaiseError(kErrSampleAllocation);
    block.Count = count;
    constexpr std::size_t kPlaces = kSampleBlockPage / kSampleBlockStep;
    const std::size_t place = inst.Waveforms.BlocksMade % kPlaces * kSampleBlockStep;
    const auto base = reinterpret_cast<std::uintptr_t>(block.Storage.get());
    const std::uintptr_t skip = (place - base % kSampleBlockPage + kSampleBlockPage) % kSampleBlockPage;
    auto* address = reinterpret_cast<float*>(base + skip);
    inst.Waveforms.Blocks.emplace(address, std::move(block));
    ++inst.Waveforms.BlocksMade;
    return address;
}

void FreeSampleBuffer(Instrument& inst, float*& address) {
    if (!address) return;
    auto& blocks = inst.Waveforms.Blocks;
    const auto it = blocks.find(address);
    if (it == blocks.end()) return; // not one of ours: nothing is freed
    blocks.erase(it);
    address = nullptr;
}

namespace {

// True when the slot is `Kind` allocated and its buffer is a block of the
// store that holds exactly n samples, so it can serve as the slot's new buffer.
bool KeepsBufferOf(Instrument& inst, const WaveformSlot& s, std::int32_t n) {
    if (s.Kind != SlotAllocated || !s.Wave.pData || s.Wave.nMaxPoints != n) return false;
    const auto it = inst.Waveforms.Blocks.find(s.Wave.pData);
    return it != inst.Waveforms.Blocks.end() && it->second.Count == static_cast<std::size_t>(n);
}

// AllocateSlotBuffer's work. A kept buffer is cleared to zeros only when
// `zeroKept` (a fresh block always reads as zeros); a failure leaves the
// slot exactly as it was, never with a capacity without a buffer behind it.
void ProvideSlotBuffer(Instrument& inst, std::int16_t slot, std::int32_t n, bool zeroKept) {
    if (n < 1 || !InRange(inst, slot)) return;
    if (WaveformSlot& s = SlotAt(inst, slot); KeepsBufferOf(inst, s, n)) {
        if (zeroKept) std::memset(s.Wave.pData, 0, static_cast<std::size_t>(n) * sizeof(float));
        s.Wave.nPoints = 0;
        return;
    }
    float* fresh = AllocSampleBuffer(inst, static_cast<std::int64_t>(n) * 4);
    WaveformSlot& s = SlotAt(inst, slot);
    if (s.Kind == SlotAllocated) FreeSampleBuffer(inst, s.Wave.pData);
    s.Kind = SlotAllocated;
    s.Wave.nPoints = 0;
    s.Wave.nMaxPoints = n;
    s.Wave.pData = fresh;
}

} // namespace

void AllocateSlotBuffer(Instrument& inst, std::int16_t slot, std::int32_t n) { ProvideSlotBuffer(inst, slot, n, true); }

void ReleaseSlotBuffer(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    if (!InRange(inst, slot)) return;
    WaveformSlot& s = SlotAt(inst, slot);
    s.Kind = SlotEmpty;
    FreeSampleBuffer(inst, s.Wave.pData);
    if (!s.Wave.pData) {
        s.Wave.nPoints = 0;
        s.Wave.nMaxPoints = 0;
    }
}

void ClearWaveform(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    if (!InRange(inst, slot)) return;
    WaveformSlot& s = SlotAt(inst, slot);
    if (s.Kind == SlotEmpty) return;
    s.Kind = SlotAllocated;
    s.Wave.nPoints = 0;
    SyncMemoryValue(inst, MemoryOfSlot(slot));
}

std::int16_t AllocateTempWaveform(Instrument& inst, std::int32_t n) {
    if (n <= 0) return -1;
    try {
        EnsureStore(inst);
        std::int16_t chosen = -1;
        for (std::int16_t i = kFirstTempSlot; i <= inst.Waveforms.gWaveformCount; ++i) {
            const std::int16_t kind = SlotAt(inst, i).Kind;
            if (kind == SlotEmpty || kind == SlotAllocated) {
                chosen = i;
                break;
            }
        }
        if (chosen < 0) {
            const std::int16_t oldCount = inst.Waveforms.gWaveformCount;
            GrowWaveformStore(inst, kWaveformGrowth);
            chosen = static_cast<std::int16_t>(oldCount + 1);
        }
        // Every writer of a temporary fills its samples before it sets the
        // length, so a kept buffer needs no clearing.
        ProvideSlotBuffer(inst, chosen, n, false);
        WaveformSlot& s = SlotAt(inst, chosen);
        s.Wave.nPoints = 0;
        s.Kind = SlotTemporary;
        return chosen;
    } catch (const std::exception& e) {
        inst.Display().ShowError(ErrorText(e));
        return 0;
    }
}

void FreeTempWaveform(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    if (slot < kFirstTempSlot || slot > inst.Waveforms.gWaveformCount) return;
    if (slot >= kFirstReleasedTempSlot && SlotAt(inst, slot).Kind == SlotTemporary) {
        ReleaseSlotBuffer(inst, slot);
    } else {
        ClearWaveform(inst, slot);
    }
}

void StoreSamples(Instrument& inst, std::int16_t slot, std::span<const float> samples, std::int32_t n, float startT,
                  float deltaT, std::int16_t stride, std::int16_t bits) {
    EnsureStore(inst);
    if (!InRange(inst, slot)) return;
    std::int64_t count64 = std::min<std::int64_t>(n, static_cast<std::int64_t>(samples.size()));
    if (count64 < 0) count64 = 0;
    if (count64 > std::numeric_limits<std::int32_t>::max()) RaiseOverflow();
    const auto count = static_cast<std::int32_t>(count64);
    WaveformSlot& s = SlotAt(inst, slot);
    if (s.Kind != SlotEmpty) {
        if (s.Wave.nMaxPoints < count || (count > 0 && !s.Wave.pData)) {
            ReleaseSlotBuffer(inst, slot);
            AllocateSlotBuffer(inst, slot, count);
        }
    } else {
        AllocateSlotBuffer(inst, slot, count);
    }
    if (count > 0 && s.Wave.pData) MoveSamples(inst, s.Wave.pData, samples.data(), static_cast<std::size_t>(count));
    s.Wave.startT = startT;
    s.Wave.deltaT = deltaT;
    s.Wave.nPoints = s.Wave.pData ? count : 0;
    s.Wave.incr = stride;
    s.Wave.nBits = bits;
}

std::int16_t StoreChannelData(Instrument& inst, std::int16_t channel, std::span<const float> samples, std::int32_t n,
                              float startT, float deltaT, std::int16_t stride, std::int16_t bits) {
    EnsureStore(inst);
    if (channel < 1 || channel > 4) return 0;
    const std::int16_t slot = ChannelSlot(channel);
    StoreSamples(inst, slot, samples, n, startT, deltaT, stride, bits);
    SlotAt(inst, slot).Kind = SlotChannelData;
    inst.Waveforms.gApiResult = inst.Display().UpdateMeasurements(slot);
    return inst.Waveforms.gApiResult;
}

void StoreChannelCopy(Instrument& inst, std::int16_t channel, std::int16_t slot) {
    EnsureStore(inst);
    if (channel < 1 || channel > 4 || !InRange(inst, slot)) return;
    const std::int16_t target = ChannelSlot(channel);
    if (target == slot) return;
    const WaveSpan source = GetWaveformView(inst, slot);
    // The target is another slot: storing into it leaves the source's buffer alone.
    StoreSamples(inst, target, std::span<const float>(source.data, static_cast<std::size_t>(source.count)),
                 source.count, source.startT, source.deltaT, source.incr, source.nBits);
    SlotAt(inst, target).Kind = SlotChannelData;
}

void StoreImportedData(Instrument& inst, std::int16_t memory, std::span<const float> samples, std::int32_t n,
                       float startT, float deltaT, std::int16_t stride, std::int16_t bits) {
    EnsureStore(inst);
    if (!IsMemoryIndex(memory) || n <= 0) return;
    if (n == 1) {
        if (samples.empty()) return; // no sample to keep
        StoreMemoryValue(inst, memory, zp::Variant(samples[0]));
    } else {
        StoreSamples(inst, MemorySlot(memory), samples, n, startT, deltaT, stride, bits);
        SyncMemoryValue(inst, memory);
    }
    if (InRange(inst, MemorySlot(memory))) SlotAt(inst, MemorySlot(memory)).Kind = SlotMemoryData;
}

void CopyWaveform(Instrument& inst, std::int16_t dst, std::int16_t src) {
    EnsureStore(inst);
    if (!InRange(inst, dst) || !InRange(inst, src)) return;
    const std::int32_t length = SlotAt(inst, src).Wave.nPoints;
    WaveformSlot& d = SlotAt(inst, dst);
    if (dst != src) {
        if (d.Kind != SlotEmpty) {
            if (d.Wave.nMaxPoints < length) {
                ReleaseSlotBuffer(inst, dst);
                AllocateSlotBuffer(inst, dst, length);
            }
        } else {
            AllocateSlotBuffer(inst, dst, length);
        }
        const WaveformSlot& s = SlotAt(inst, src);
        if (s.Wave.pData && d.Wave.pData && length > 0) {
            MoveSamples(inst, d.Wave.pData, s.Wave.pData, static_cast<std::size_t>(length));
        }
    }
    const WaveformSlot& s = SlotAt(inst, src);
    d.Wave.startT = s.Wave.startT;
    d.Wave.deltaT = s.Wave.deltaT;
    d.Wave.nPoints = s.Wave.nPoints;
    d.Wave.incr = s.Wave.incr;
    d.Wave.nBits = s.Wave.nBits;
    // A length without samples behind it would let readers run past a buffer.
    if (!d.Wave.pData && d.Wave.nPoints > 0 && MemoryOfSlot(dst) < 0) d.Wave.nPoints = 0;
}

std::int16_t CopyToMemory(Instrument& inst, std::int16_t memory, std::int16_t src) {
    EnsureStore(inst);
    if (!IsMemoryIndex(memory) || !InRange(inst, src)) return 0;
    const std::int16_t slot = MemorySlot(memory);
    const bool sourceIsScalarMemory = MemoryOfSlot(src) >= 0 && IsMemoryScalar(inst, MemoryOfSlot(src));
    if (sourceIsScalarMemory && !SlotAt(inst, src).Wave.pData) {
        // A single value has no samples to copy: copy the value itself.
        StoreMemoryValue(inst, memory, inst.Waveforms.gMemoryValues[static_cast<std::size_t>(MemoryOfSlot(src))]);
    } else {
        CopyWaveform(inst, slot, src);
        SyncMemoryValue(inst, memory);
    }
    SlotAt(inst, slot).Kind = SlotMemoryData;
    inst.Waveforms.gApiResult = inst.Display().UpdateMeasurements(slot);
    return inst.Waveforms.gApiResult;
}

void StoreMemoryValue(Instrument& inst, std::int16_t memory, const zp::Variant& value) {
    EnsureStore(inst);
    if (!IsMemoryIndex(memory) || !InRange(inst, MemorySlot(memory))) return;
    inst.Waveforms.gMemoryValues[static_cast<std::size_t>(memory)] = value.Deref();
    const std::int16_t slot = MemorySlot(memory);
    ReleaseSlotBuffer(inst, slot);
    WaveformSlot& s = SlotAt(inst, slot);
    s.Kind = SlotMemoryData;
    s.Wave.nPoints = 1;
    s.Wave.startT = 0;
    s.Wave.deltaT = 0;
    s.Wave.incr = 1;
    s.Wave.nBits = 0;
}

bool IsMemoryScalar(Instrument& inst, std::int16_t memory) {
    EnsureStore(inst);
    if (!IsMemoryIndex(memory) || !InRange(inst, MemorySlot(memory))) return false;
    return SlotAt(inst, MemorySlot(memory)).Wave.nPoints == 1;
}

zp::Variant GetMemoryValue(Instrument& inst, std::int16_t memory) {
    if (!IsMemoryScalar(inst, memory)) return zp::Variant::MakeNull();
    return inst.Waveforms.gMemoryValues[static_cast<std::size_t>(memory)];
}

std::int32_t GetWaveformLength(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    if (!InRange(inst, slot) || SlotAt(inst, slot).Kind < SlotChannelData) return 0;
    return SlotAt(inst, slot).Wave.nPoints;
}

bool IsWaveformEmpty(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    return !InRange(inst, slot) || SlotAt(inst, slot).Kind < SlotChannelData || SlotAt(inst, slot).Wave.nPoints == 0;
}

void GetWaveformSamples(Instrument& inst, std::int16_t slot, std::span<float> out) {
    EnsureStore(inst);
    if (!InRange(inst, slot) || SlotAt(inst, slot).Kind < SlotChannelData) return;
    const WaveformSlot& s = SlotAt(inst, slot);
    if (!s.Wave.pData || s.Wave.nPoints <= 0) return;
    const std::size_t count = std::min(out.size(), static_cast<std::size_t>(s.Wave.nPoints));
    MoveSamples(inst, out.data(), s.Wave.pData, count);
}

WaveSpan GetWaveformView(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    if (!InRange(inst, slot) || SlotAt(inst, slot).Kind < SlotChannelData) return WaveSpan{};
    const WaveVector& w = SlotAt(inst, slot).Wave;
    // A single value (a scalar memory) has a length and no samples.
    if (!w.pData || w.nPoints <= 0) return WaveSpan{};
    return SpanOf(w);
}

void GetWaveformScaling(Instrument& inst, std::int16_t slot, float& startT, float& deltaT, std::int16_t& stride,
                        std::int16_t& bits) {
    EnsureStore(inst);
    if (!InRange(inst, slot) || SlotAt(inst, slot).Kind == SlotEmpty) return;
    const WaveVector& w = SlotAt(inst, slot).Wave;
    startT = w.startT;
    deltaT = w.deltaT;
    stride = w.incr;
    bits = w.nBits;
}

void GetWaveformTimeRange(Instrument& inst, std::int16_t slot, float& start, float& end, float& interval) {
    EnsureStore(inst);
    if (!InRange(inst, slot)) return;
    const WaveVector& w = SlotAt(inst, slot).Wave;
    start = w.startT;
    interval = w.deltaT;
    end = w.nPoints == 1 ? w.startT : static_cast<float>(static_cast<double>(w.deltaT) * (w.nPoints - 1.0) + w.startT);
}

std::int16_t GetWaveformTrace(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    return InRange(inst, slot) ? SlotAt(inst, slot).Trace : std::int16_t{1};
}

std::int16_t GetWaveformScreen(Instrument& inst, std::int16_t slot) {
    EnsureStore(inst);
    return InRange(inst, slot) ? SlotAt(inst, slot).Screen : std::int16_t{-1};
}

void SetWaveformScreen(Instrument& inst, std::int16_t slot, std::int16_t pane) {
    EnsureStore(inst);
    if (!InRange(inst, slot)) return;
    SlotAt(inst, slot).Screen = pane >= 1 && pane <= 4 ? pane : std::int16_t{1};
}

std::int16_t FindWaveformOnScreen(Instrument& inst, std::int16_t pane) {
    EnsureStore(inst);
    for (std::int16_t i = 0; i <= inst.Waveforms.gWaveformCount; ++i) {
        const WaveformSlot& s = SlotAt(inst, i);
        if (s.Screen == pane && s.Wave.nPoints > 0 && s.Screen > 0 && inst.Display().IsWaveformShown(i)) return i;
    }
    return -1;
}

std::int16_t ResampleWaveform(Instrument& inst, std::int16_t slot, std::int16_t p, std::int16_t q) {
    EnsureStore(inst);
    if (!InRange(inst, slot) || SlotAt(inst, slot).Wave.nPoints <= 0 || !SlotAt(inst, slot).Wave.pData) return 0;
    if (p <= 0 || q <= 0) return 0;
    // 32-bit (here 64-bit) arithmetic: records of up to 16,000 samples and
    // more never overflow. The library itself counts in 16 bits, so a
    // length or result beyond its range is an overflow for the caller.
    const std::int64_t length = SlotAt(inst, slot).Wave.nPoints;
    const double exact = static_cast<double>(length) * q / p;
    const auto nOut = static_cast<std::int64_t>(std::nearbyint(exact)); // halves to even
    constexpr std::int64_t kLibraryLimit = std::numeric_limits<std::int16_t>::max();
    if (length > kLibraryLimit || nOut > kLibraryLimit) RaiseOverflow();
    const std::int16_t t = AllocateTempWaveform(inst, static_cast<std::int32_t>(nOut));
    if (t <= 0) return 0;
    std::int32_t r = 0;
    try {
        const auto resample = Require(Numeric().doResample, "libwavecalc32.so");
        r = resample(SlotAt(inst, t).Wave.pData, SlotAt(inst, slot).Wave.pData, static_cast<std::int16_t>(length), p, q,
                     static_cast<std::int16_t>(nOut));
    } catch (const std::exception& e) {
        inst.Display().ShowError(ErrorText(e));
        r = 0;
    }
    if (r <= 0) {
        FreeTempWaveform(inst, t);
        return 0;
    }
    const WaveformSlot& s = SlotAt(inst, slot);
    WaveformSlot& d = SlotAt(inst, t);
    d.Wave.startT = s.Wave.startT;
    d.Wave.deltaT = static_cast<float>(static_cast<double>(p) * s.Wave.deltaT / q);
    d.Wave.nPoints = std::min(r, d.Wave.nMaxPoints);
    d.Wave.incr = s.Wave.incr;
    d.Wave.nBits = s.Wave.nBits;
    return t;
}

std::int16_t ExtractSamples(Instrument& inst, std::int16_t slot, std::int32_t first, std::int32_t count) {
    EnsureStore(inst);
    if (!InRange(inst, slot)) return 0;
    const std::int32_t length = SlotAt(inst, slot).Wave.nPoints;
    if (first < 0 || first >= length || !SlotAt(inst, slot).Wave.pData) return 0;
    if (static_cast<std::int64_t>(first) + count > length) count = length - first;
    const std::int16_t t = AllocateTempWaveform(inst, count);
    if (t <= 0) return 0;
    const WaveformSlot& s = SlotAt(inst, slot);
    WaveformSlot& d = SlotAt(inst, t);
    // Offsets and byte counts in 32-bit (size_t) arithmetic.
    MoveSamples(inst, d.Wave.pData, s.Wave.pData + static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    d.Wave.startT = static_cast<float>(static_cast<double>(first) * s.Wave.deltaT + s.Wave.startT);
    d.Wave.deltaT = s.Wave.deltaT;
    d.Wave.incr = s.Wave.incr;
    d.Wave.nBits = s.Wave.nBits;
    d.Wave.nPoints = count;
    return t;
}

std::int16_t ExtractTimeWindow(Instrument& inst, std::int16_t slot, float t1, float t2) {
    EnsureStore(inst);
    if (!InRange(inst, slot)) return 0;
    const WaveVector& w = SlotAt(inst, slot).Wave;
    if (!(w.deltaT > 0)) return 0; // no time axis to cut
    auto index = [&](float t) {
        const double i = std::nearbyint((static_cast<double>(t) - w.startT) / w.deltaT);
        if (!(i > 0)) return std::int64_t{0};
        return static_cast<std::int64_t>(std::min(i, 2.0e9));
    };
    const std::int64_t i1 = index(t1);
    const std::int64_t i2 = index(t2);
    if (i2 - i1 <= 0) return 0;
    const std::int64_t count = std::min<std::int64_t>(i2 - i1, w.nPoints);
    if (i1 > std::numeric_limits<std::int32_t>::max()) return 0;
    return ExtractSamples(inst, slot, static_cast<std::int32_t>(i1), static_cast<std::int32_t>(count));
}

std::int32_t VectorOp(Instrument& inst, std::int16_t dst, std::int16_t src, std::int32_t op) {
    WaveformSlot& d = CheckedSlot(inst, dst);
    const WaveformSlot& s = CheckedSlot(inst, src);
    return Require(Numeric().vecOps, "libmxdso32.so")(&d.Wave, &s.Wave, op);
}

std::int32_t VectorScalarOp(Instrument& inst, std::int16_t dst, std::int16_t src, std::int32_t op, float value) {
    WaveformSlot& d = CheckedSlot(inst, dst);
    const WaveformSlot& s = CheckedSlot(inst, src);
    return Require(Numeric().vecScaOps, "libmxdso32.so")(&d.Wave, &s.Wave, op, value);
}

std::int32_t ScalarVectorOp(Instrument& inst, std::int16_t dst, float value, std::int32_t op, std::int16_t src) {
    WaveformSlot& d = CheckedSlot(inst, dst);
    const WaveformSlot& s = CheckedSlot(inst, src);
    return Require(Numeric().scaVecOps, "libmxdso32.so")(&d.Wave, value, op, &s.Wave);
}

std::int32_t VectorVectorOp(Instrument& inst, std::int16_t dst, std::int16_t a, std::int32_t op, std::int16_t b) {
    WaveformSlot& d = CheckedSlot(inst, dst);
    const WaveformSlot& x = CheckedSlot(inst, a);
    const WaveformSlot& y = CheckedSlot(inst, b);
    return Require(Numeric().vecVecOps, "libmxdso32.so")(&d.Wave, &x.Wave, op, &y.Wave);
}

} // namespace zembra::core
