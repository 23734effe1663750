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

#include "zembra/core/numeric_library.h"
#include "zembra/numeric/mxdso32.h"
#include "zembra/numeric/wavecalc32.h"
#include "zembra/platform/automation_error.h"

namespace zembra::core {

namespace {

namespace zp = zembra::platform;
// Error number that Require raises when a library entry point is missing.
constexpr int kErrLoadingLibrary = 48;

// Hands the entry point back unchanged so the caller can call it at once; a null pointer raises
// error 48 with the library's name in the text.
template <class F>
F Require(F f, const char* library) {
    if (!f) zp::RaiseError(kErrLoadingLibrary, std::string("Error in loading DLL ") + library);
    return f;
}

// Block move of samples, through the vector library when it is there.
void MoveBytes(decltype(&::hMemcpy) fn, void* dst, const void* src, std::size_t bytes) {
    // Nothing to move for zero bytes or when source and destination are the same buffer.
    if (bytes == 0 || dst == src) return;
    // The library routine takes a 32-bit byte count, so only counts that fit in uint32 go through
    // it; larger counts, or no routine, fall back to std::memmove, which allows overlapping
    // ranges.
    if (fn && bytes <= std::numeric_limits<std::uint32_t>::max()) {
        fn(dst, src, static_cast<std::uint32_t>(bytes));
    } else {
        std::memmove(dst, src, bytes);
    }
}

bool IsMemoryIndex(std::int16_t m) { return m >= 0 && m < kMemoryCount; }

// Maps a table slot to its memory index, e.g. slot kFirstMemorySlot + 2 gives memory 2; any slot
// outside the memory range gives -1.
std::int16_t MemoryOfSlot(std::int16_t slot) {
    return slot >= kFirstMemorySlot && slot < kFirstMemorySlot + kMemoryCount
               ? static_cast<std::int16_t>(slot - kFirstMemorySlot)
               : std::int16_t{-1};
}

// Builds the text passed to the listener: an automation error's own description first, else the
// platform's standard text for its number, else "Error <number>"; any other exception gives
// what().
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

// The slot table is not built here; the first call that goes through EnsureStore builds it.
WaveformStore::WaveformStore(NumericSource numeric) : m_numeric(numeric) {}
WaveformStore::~WaveformStore() = default;

// Moves `count` samples and counts them as copied by the store.
void WaveformStore::MoveSamples(float* dst, const float* src, std::size_t count) {
    if (count == 0 || dst == src) return;
    MoveBytes(m_numeric().memcpyFn, dst, src, count * 4);
    m_samplesCopied += count;
}

bool WaveformStore::InRange(std::int16_t slot) const {
    // m_count is the last valid slot number, so the table holds m_count + 1 entries, slot 0
    // included.
    return slot >= 0 && slot <= m_count && slot < std::ssize(m_slots);
}

void WaveformStore::EnsureStore() {
    if (!m_ready) InitWaveformStore();
}

// Unchecked: every caller tests InRange (or goes through CheckedSlot) first.
WaveformSlot& WaveformStore::SlotAt(std::int16_t slot) { return m_slots[static_cast<std::size_t>(slot)]; }

// Raised by the vector wrappers for a slot outside the table.
WaveformSlot& WaveformStore::CheckedSlot(std::int16_t slot) {
    // No EnsureStore here, so before the table is first built every slot is out of range and
    // raises.
    if (!InRange(slot)) zp::RaiseError(zp::kErrSubscript);
    return SlotAt(slot);
}

WaveformSlot& WaveformStore::MutableSlot(std::int16_t slot) {
    EnsureStore();
    return CheckedSlot(slot);
}

// A memory counts as a single value whenever its slot holds exactly one
// sample: keep its value in step with what the slot holds, whichever way
// the slot got there.
void WaveformStore::SyncMemoryValue(std::int16_t m) {
    if (!IsMemoryIndex(m) || !InRange(MemorySlot(m))) return;
    const WaveformSlot& s = SlotAt(MemorySlot(m));
    // Any length other than one clears the value to null. One sample with a buffer copies that
    // sample. One sample with no buffer keeps the value already stored by StoreMemoryValue.
    if (s.Wave.nPoints != 1) {
        m_memoryValues[static_cast<std::size_t>(m)] = zp::Variant::MakeNull();
    } else if (s.Wave.pData) {
        m_memoryValues[static_cast<std::size_t>(m)] = zp::Variant(s.Wave.pData[0]);
    }
}

std::int16_t WaveformStore::TellStored(std::int16_t slot) {
    // The listener's answer is kept in m_apiResult as well as returned; with no listener the
    // result is 0.
    m_apiResult = m_listener ? m_listener->RecordStored(slot) : std::int16_t{0};
    return m_apiResult;
}

void WaveformStore::TellFailure(const std::exception& e) {
    if (m_listener) m_listener->StoreFailed(ErrorText(e));
}

void WaveformStore::InitWaveformStore() {
    // Buffers of an old table stay with the process (the store never frees
    // them behind a caller's back).
    m_slots.clear();
    m_count = 0;
    // Growing from an empty table creates slots 0 through kInitialWaveformCount.
    GrowWaveformStore(kInitialWaveformCount);
    m_ready = true;
}

// From an empty table this creates slots 0..n; otherwise it appends n slots after m_count.
// Example: with m_count 10 and n 5, slots 11..15 are added and m_count becomes 15. Slot numbers
// are int16, so a last slot above its maximum raises an overflow before anything changes.
void WaveformStore::GrowWaveformStore(std::int16_t n) {
    if (n <= 0) return;
    const int first = m_slots.empty() ? 0 : m_count + 1;
    const int last = m_slots.empty() ? n : m_count + n;
    if (last > std::numeric_limits<std::int16_t>::max()) RaiseOverflow();
    // +1 because slot `last` itself must exist.
    m_slots.resize(static_cast<std::size_t>(last) + 1);
    for (int i = first; i <= last; ++i) {
        WaveformSlot s;
        s.Wave.incr = 1;
        // Slots 0..3 get traces 1..4; every later slot gets trace 5.
        s.Trace = static_cast<std::int16_t>(i <= 3 ? i + 1 : 5);
        m_slots[static_cast<std::size_t>(i)] = s;
    }
    m_count = static_cast<std::int16_t>(last);
}

// The byte count is rounded up to whole floats, e.g. 10 bytes gives 3 samples. A non-positive
// size, a refusal by the allocation filter, a size that would overflow, or a failed calloc each
// raise kErrSampleAllocation. The returned address is the key that FreeSampleBuffer and
// KeepsBufferOf look up in m_blocks.
float* WaveformStore::AllocSampleBuffer(std::int64_t bytes) {
    if (bytes <= 0) zp::RaiseError(kErrSampleAllocation);
    if (const auto& filter = m_allocationFilter; filter && !filter(bytes)) zp::RaiseError(kErrSampleAllocation);
    const auto count = static_cast<std::size_t>((bytes + 3) / 4);
    // Keeps count * sizeof(float) + kSampleBlockPage from wrapping size_t.
    if (count > (std::numeric_limits<std::size_t>::max() - kSampleBlockPage) / sizeof(float))
        zp::RaiseError(kErrSampleAllocation);
    // Zero-filled, with room to start the samples at the block's place.
    SampleBlock block;
    block.Storage.reset(std::calloc(count * sizeof(float) + kSampleBlockPage, 1));
    if (!block.Storage) zp::RaiseError(kErrSampleAllocation);
    block.Count = count;
    // Successive blocks start at successive offsets, kSampleBlockStep apart within a page, and
    // cycle after kPlaces blocks. skip is the distance from the raw base to the next address whose
    // remainder modulo the page equals that offset. It is always below one page, so it fits in the
    // extra room. Example, if the page were 4096 and the step 64: the third block has place 128,
    // and a base with remainder 200 gives skip (128 - 200 + 4096) % 4096 = 4024.
    constexpr std::size_t kPlaces = kSampleBlockPage / kSampleBlockStep;
    const std::size_t place = m_blocksMade % kPlaces * kSampleBlockStep;
    const auto base = reinterpret_cast<std::uintptr_t>(block.Storage.get());
    const std::uintptr_t skip = (place - base % kSampleBlockPage + kSampleBlockPage) % kSampleBlockPage;
    auto* address = reinterpret_cast<float*>(base + skip);
    m_blocks.emplace(address, std::move(block));
    // Counted only after a successful allocation, so a failure does not shift the next block's
    // offset.
    ++m_blocksMade;
    return address;
}

// Erasing the map entry destroys the SampleBlock together with its Storage. The caller's pointer
// is nulled only when the block was found, so a null or foreign pointer is left as it is.
void WaveformStore::FreeSampleBuffer(float*& address) {
    if (!address) return;
    auto& blocks = m_blocks;
    const auto it = blocks.find(address);
    if (it == blocks.end()) return; // not one of ours: nothing is freed
    blocks.erase(it);
    address = nullptr;
}

// True when the slot is `Kind` allocated and its buffer is a block of the
// store that holds exactly n samples, so it can serve as the slot's new buffer.
bool WaveformStore::KeepsBufferOf(const WaveformSlot& s, std::int32_t n) const {
    // The capacity and the block's own count must both equal n exactly; a larger buffer is not
    // reused here.
    if (s.Kind != SlotAllocated || !s.Wave.pData || s.Wave.nMaxPoints != n) return false;
    const auto it = m_blocks.find(s.Wave.pData);
    return it != m_blocks.end() && it->second.Count == static_cast<std::size_t>(n);
}

// AllocateSlotBuffer's work. A kept buffer is cleared to zeros only when
// `zeroKept` (a fresh block always reads as zeros); a failure leaves the
// slot exactly as it was, never with a capacity without a buffer behind it.
void WaveformStore::ProvideSlotBuffer(std::int16_t slot, std::int32_t n, bool zeroKept) {
    // A length below 1 or a bad slot leaves the slot untouched.
    if (n < 1 || !InRange(slot)) return;
    if (WaveformSlot& s = SlotAt(slot); KeepsBufferOf(s, n)) {
        if (zeroKept) std::memset(s.Wave.pData, 0, static_cast<std::size_t>(n) * sizeof(float));
        s.Wave.nPoints = 0;
        return;
    }
    // The new block is allocated before the old one is freed: if allocation raises, the old buffer
    // and capacity are still in place.
    float* fresh = AllocSampleBuffer(static_cast<std::int64_t>(n) * 4);
    WaveformSlot& s = SlotAt(slot);
    // The previous buffer is freed here only when the slot's kind is SlotAllocated.
    if (s.Kind == SlotAllocated) FreeSampleBuffer(s.Wave.pData);
    s.Kind = SlotAllocated;
    s.Wave.nPoints = 0;
    s.Wave.nMaxPoints = n;
    s.Wave.pData = fresh;
}

// Public form that always zero-fills a reused buffer.
void WaveformStore::AllocateSlotBuffer(std::int16_t slot, std::int32_t n) { ProvideSlotBuffer(slot, n, true); }

void WaveformStore::ReleaseSlotBuffer(std::int16_t slot) {
    EnsureStore();
    if (!InRange(slot)) return;
    WaveformSlot& s = SlotAt(slot);
    // The kind becomes empty first. The lengths are reset only when FreeSampleBuffer nulled the
    // pointer, that is, when the buffer was one of the store's blocks.
    s.Kind = SlotEmpty;
    FreeSampleBuffer(s.Wave.pData);
    if (!s.Wave.pData) {
        s.Wave.nPoints = 0;
        s.Wave.nMaxPoints = 0;
    }
}

void WaveformStore::ClearWaveform(std::int16_t slot) {
    EnsureStore();
    if (!InRange(slot)) return;
    WaveformSlot& s = SlotAt(slot);
    // An empty slot stays empty. Any other slot becomes allocated with length 0 and keeps its
    // buffer for reuse; a memory slot's value then turns null through SyncMemoryValue.
    if (s.Kind == SlotEmpty) return;
    s.Kind = SlotAllocated;
    s.Wave.nPoints = 0;
    SyncMemoryValue(MemoryOfSlot(slot));
}

// Takes the first slot from kFirstTempSlot on whose kind is empty or allocated. If there is none,
// the table grows by kWaveformGrowth and the first new slot is taken. Returns -1 for n <= 0, 0
// after reporting a failure to the listener, and otherwise the slot number. A buffer of exactly n
// samples is reused without clearing.
std::int16_t WaveformStore::AllocateTempWaveform(std::int32_t n) {
    if (n <= 0) return -1;
    try {
        EnsureStore();
        std::int16_t chosen = -1;
        for (std::int16_t i = kFirstTempSlot; i <= m_count; ++i) {
            const std::int16_t kind = SlotAt(i).Kind;
            if (kind == SlotEmpty || kind == SlotAllocated) {
                chosen = i;
                break;
            }
        }
        if (chosen < 0) {
            const std::int16_t oldCount = m_count;
            GrowWaveformStore(kWaveformGrowth);
            // The first slot added by the growth is the old last slot + 1.
            chosen = static_cast<std::int16_t>(oldCount + 1);
        }
        // Every writer of a temporary fills its samples before it sets the
        // length, so a kept buffer needs no clearing.
        ProvideSlotBuffer(chosen, n, false);
        WaveformSlot& s = SlotAt(chosen);
        s.Wave.nPoints = 0;
        // The kind is set only after the buffer is in place, so a failed allocation leaves the
        // slot still selectable by later searches.
        s.Kind = SlotTemporary;
        return chosen;
    } catch (const std::exception& e) {
        TellFailure(e);
        return 0;
    }
}

void WaveformStore::FreeTempWaveform(std::int16_t slot) {
    EnsureStore();
    // Slots below kFirstTempSlot or beyond the table are ignored.
    if (slot < kFirstTempSlot || slot > m_count) return;
    // Temporaries from kFirstReleasedTempSlot on lose their buffer. Lower slots, and slots no
    // longer marked temporary, are only cleared: ClearWaveform makes them allocated, so the next
    // search can pick them with their buffer.
    if (slot >= kFirstReleasedTempSlot && SlotAt(slot).Kind == SlotTemporary) {
        ReleaseSlotBuffer(slot);
    } else {
        ClearWaveform(slot);
    }
}

void WaveformStore::StoreSamples(std::int16_t slot, std::span<const float> samples, std::int32_t n, float startT,
                                 float deltaT, std::int16_t stride, std::int16_t bits) {
    EnsureStore();
    if (!InRange(slot)) return;
    // The count is the smaller of n and the samples given, with negatives taken as 0. Example: n
    // 100 with 80 samples stores 80.
    std::int64_t count64 = std::min<std::int64_t>(n, static_cast<std::int64_t>(samples.size()));
    if (count64 < 0) count64 = 0;
    if (count64 > std::numeric_limits<std::int32_t>::max()) RaiseOverflow();
    const auto count = static_cast<std::int32_t>(count64);
    WaveformSlot& s = SlotAt(slot);
    if (s.Kind != SlotEmpty) {
        // The buffer is replaced only when its capacity is too small or it is missing. Otherwise
        // it is reused, and older samples past `count` stay in it, hidden by nPoints.
        if (s.Wave.nMaxPoints < count || (count > 0 && !s.Wave.pData)) {
            ReleaseSlotBuffer(slot);
            // With count 0 the allocation does nothing, so the slot ends with no buffer and length
            // 0.
            AllocateSlotBuffer(slot, count);
        }
    } else {
        AllocateSlotBuffer(slot, count);
    }
    if (count > 0 && s.Wave.pData) MoveSamples(s.Wave.pData, samples.data(), static_cast<std::size_t>(count));
    s.Wave.startT = startT;
    s.Wave.deltaT = deltaT;
    // The kind is not set here for an existing slot; callers that need a particular kind set it
    // afterwards.
    s.Wave.nPoints = s.Wave.pData ? count : 0;
    s.Wave.incr = stride;
    s.Wave.nBits = bits;
}

std::int16_t WaveformStore::StoreChannelData(std::int16_t channel, std::span<const float> samples, std::int32_t n,
                                             float startT, float deltaT, std::int16_t stride, std::int16_t bits) {
    EnsureStore();
    // Only channels 1..4 are stored; any other channel returns 0 without telling the listener.
    if (channel < 1 || channel > 4) return 0;
    const std::int16_t slot = ChannelSlot(channel);
    StoreSamples(slot, samples, n, startT, deltaT, stride, bits);
    SlotAt(slot).Kind = SlotChannelData;
    return TellStored(slot);
}

void WaveformStore::StoreChannelCopy(std::int16_t channel, std::int16_t slot) {
    EnsureStore();
    if (channel < 1 || channel > 4 || !InRange(slot)) return;
    const std::int16_t target = ChannelSlot(channel);
    if (target == slot) return;
    const WaveSpan source = GetWaveformView(slot);
    // The target is another slot: storing into it leaves the source's buffer alone.
    StoreSamples(target, std::span<const float>(source.data, static_cast<std::size_t>(source.count)), source.count,
                 source.startT, source.deltaT, source.incr, source.nBits);
    SlotAt(target).Kind = SlotChannelData;
}

void WaveformStore::StoreImportedData(std::int16_t memory, std::span<const float> samples, std::int32_t n, float startT,
                                      float deltaT, std::int16_t stride, std::int16_t bits) {
    EnsureStore();
    // A single sample becomes the memory's value with no buffer. A longer record is stored in the
    // slot, and SyncMemoryValue then derives the value from what was kept: null for a record, or
    // the sample when only one was actually given.
    if (!IsMemoryIndex(memory) || n <= 0) return;
    if (n == 1) {
        if (samples.empty()) return; // no sample to keep
        StoreMemoryValue(memory, zp::Variant(samples[0]));
    } else {
        StoreSamples(MemorySlot(memory), samples, n, startT, deltaT, stride, bits);
        SyncMemoryValue(memory);
    }
    if (InRange(MemorySlot(memory))) SlotAt(MemorySlot(memory)).Kind = SlotMemoryData;
}

void WaveformStore::CopyWaveform(std::int16_t dst, std::int16_t src) {
    EnsureStore();
    if (!InRange(dst) || !InRange(src)) return;
    // The length is read before any buffer change at dst; for dst == src only the scaling fields
    // below are rewritten, with the same values.
    const std::int32_t length = SlotAt(src).Wave.nPoints;
    WaveformSlot& d = SlotAt(dst);
    if (dst != src) {
        if (d.Kind != SlotEmpty) {
            // The destination buffer is reused whenever its capacity already covers the source
            // length.
            if (d.Wave.nMaxPoints < length) {
                ReleaseSlotBuffer(dst);
                AllocateSlotBuffer(dst, length);
            }
        } else {
            AllocateSlotBuffer(dst, length);
        }
        const WaveformSlot& s = SlotAt(src);
        if (s.Wave.pData && d.Wave.pData && length > 0) {
            MoveSamples(d.Wave.pData, s.Wave.pData, static_cast<std::size_t>(length));
        }
    }
    const WaveformSlot& s = SlotAt(src);
    d.Wave.startT = s.Wave.startT;
    d.Wave.deltaT = s.Wave.deltaT;
    // The source length is copied even when no samples were moved, which the check below corrects
    // for non-memory slots; a memory slot may keep length 1 with no buffer, since that marks a
    // single value.
    d.Wave.nPoints = s.Wave.nPoints;
    d.Wave.incr = s.Wave.incr;
    d.Wave.nBits = s.Wave.nBits;
    // A length without samples behind it would let readers run past a buffer.
    if (!d.Wave.pData && d.Wave.nPoints > 0 && MemoryOfSlot(dst) < 0) d.Wave.nPoints = 0;
}

std::int16_t WaveformStore::CopyToMemory(std::int16_t memory, std::int16_t src) {
    EnsureStore();
    if (!IsMemoryIndex(memory) || !InRange(src)) return 0;
    const std::int16_t slot = MemorySlot(memory);
    // A scalar memory's value lives in m_memoryValues, not in the slot's buffer.
    const bool sourceIsScalarMemory = MemoryOfSlot(src) >= 0 && IsMemoryScalar(MemoryOfSlot(src));
    if (sourceIsScalarMemory && !SlotAt(src).Wave.pData) {
        // A single value has no samples to copy: copy the value itself.
        StoreMemoryValue(memory, m_memoryValues[static_cast<std::size_t>(MemoryOfSlot(src))]);
    } else {
        CopyWaveform(slot, src);
        SyncMemoryValue(memory);
    }
    // The memory slot's kind is set on both paths before the listener is told.
    SlotAt(slot).Kind = SlotMemoryData;
    return TellStored(slot);
}

void WaveformStore::StoreMemoryValue(std::int16_t memory, const zp::Variant& value) {
    EnsureStore();
    if (!IsMemoryIndex(memory) || !InRange(MemorySlot(memory))) return;
    // Deref stores the referenced value rather than the reference itself.
    m_memoryValues[static_cast<std::size_t>(memory)] = value.Deref();
    const std::int16_t slot = MemorySlot(memory);
    ReleaseSlotBuffer(slot);
    WaveformSlot& s = SlotAt(slot);
    s.Kind = SlotMemoryData;
    // Length 1 with the buffer released is the mark that IsMemoryScalar and SyncMemoryValue read
    // as a single value.
    s.Wave.nPoints = 1;
    s.Wave.startT = 0;
    s.Wave.deltaT = 0;
    s.Wave.incr = 1;
    s.Wave.nBits = 0;
}

bool WaveformStore::IsMemoryScalar(std::int16_t memory) {
    EnsureStore();
    if (!IsMemoryIndex(memory) || !InRange(MemorySlot(memory))) return false;
    // Only the length decides, whether or not a buffer is present.
    return SlotAt(MemorySlot(memory)).Wave.nPoints == 1;
}

zp::Variant WaveformStore::GetMemoryValue(std::int16_t memory) {
    if (!IsMemoryScalar(memory)) return zp::Variant::MakeNull();
    return m_memoryValues[static_cast<std::size_t>(memory)];
}

std::int32_t WaveformStore::GetWaveformLength(std::int16_t slot) {
    EnsureStore();
    // A slot whose kind orders below SlotChannelData reads as length 0, whatever nPoints holds.
    if (!InRange(slot) || SlotAt(slot).Kind < SlotChannelData) return 0;
    return SlotAt(slot).Wave.nPoints;
}

bool WaveformStore::IsWaveformEmpty(std::int16_t slot) {
    EnsureStore();
    return !InRange(slot) || SlotAt(slot).Kind < SlotChannelData || SlotAt(slot).Wave.nPoints == 0;
}

void WaveformStore::GetWaveformSamples(std::int16_t slot, std::span<float> out) {
    EnsureStore();
    if (!InRange(slot) || SlotAt(slot).Kind < SlotChannelData) return;
    const WaveformSlot& s = SlotAt(slot);
    if (!s.Wave.pData || s.Wave.nPoints <= 0) return;
    // At most out.size() samples are copied; the rest of `out` is left untouched.
    const std::size_t count = std::min(out.size(), static_cast<std::size_t>(s.Wave.nPoints));
    MoveSamples(out.data(), s.Wave.pData, count);
}

WaveSpan WaveformStore::GetWaveformView(std::int16_t slot) {
    EnsureStore();
    if (!InRange(slot) || SlotAt(slot).Kind < SlotChannelData) return WaveSpan{};
    const WaveVector& w = SlotAt(slot).Wave;
    // A single value (a scalar memory) has a length and no samples.
    if (!w.pData || w.nPoints <= 0) return WaveSpan{};
    return SpanOf(w);
}

// The view is filled in stages. An out-of-range slot gives the default view. An empty slot adds
// only the kind and a pointer to the slot's WaveVector. A kind below SlotChannelData adds the
// scaling. Any other kind adds the length and samples. The Wave pointer points into m_slots, so it
// is valid only until the table grows or is rebuilt.
SlotView WaveformStore::View(std::int16_t slot) {
    EnsureStore();
    SlotView view;
    if (!InRange(slot)) return view;
    const WaveformSlot& s = SlotAt(slot);
    view.Kind = s.Kind;
    view.Wave = &s.Wave;
    if (s.Kind == SlotEmpty) return view;
    view.Start = s.Wave.startT;
    view.Interval = s.Wave.deltaT;
    view.Stride = s.Wave.incr;
    view.Bits = s.Wave.nBits;
    if (s.Kind < SlotChannelData) return view;
    view.Length = s.Wave.nPoints;
    // A single value (a scalar memory) has a length and no samples.
    if (s.Wave.pData && s.Wave.nPoints > 0) view.Samples = {s.Wave.pData, static_cast<std::size_t>(s.Wave.nPoints)};
    return view;
}

void WaveformStore::GetWaveformScaling(std::int16_t slot, float& startT, float& deltaT, std::int16_t& stride,
                                       std::int16_t& bits) {
    EnsureStore();
    // For an out-of-range or empty slot the output arguments keep whatever the caller passed in.
    if (!InRange(slot) || SlotAt(slot).Kind == SlotEmpty) return;
    const WaveVector& w = SlotAt(slot).Wave;
    startT = w.startT;
    deltaT = w.deltaT;
    stride = w.incr;
    bits = w.nBits;
}

void WaveformStore::GetWaveformTimeRange(std::int16_t slot, float& start, float& end, float& interval) {
    EnsureStore();
    if (!InRange(slot)) return;
    const WaveVector& w = SlotAt(slot).Wave;
    start = w.startT;
    interval = w.deltaT;
    // The end is start + interval * (n - 1), computed in double. Example: start 0, interval 0.001
    // and 1000 points give 0.999.
    end = w.nPoints == 1 ? w.startT : static_cast<float>(static_cast<double>(w.deltaT) * (w.nPoints - 1.0) + w.startT);
}

std::int16_t WaveformStore::GetWaveformTrace(std::int16_t slot) {
    EnsureStore();
    // An out-of-range slot reports trace 1.
    return InRange(slot) ? SlotAt(slot).Trace : std::int16_t{1};
}

std::int16_t WaveformStore::ResampleWaveform(std::int16_t slot, std::int16_t p, std::int16_t q) {
    EnsureStore();
    if (!InRange(slot) || SlotAt(slot).Wave.nPoints <= 0 || !SlotAt(slot).Wave.pData) return 0;
    if (p <= 0 || q <= 0) return 0;
    // 32-bit (here 64-bit) arithmetic: records of up to 16,000 samples and
    // more never overflow. The library itself counts in 16 bits, so a
    // length or result beyond its range is an overflow for the caller.
    const std::int64_t length = SlotAt(slot).Wave.nPoints;
    const double exact = static_cast<double>(length) * q / p;
    // Example: 1000 points with p 3 and q 2 give 666.67, rounded to 667. A half rounds to even: 5
    // points with p 2 and q 1 give 2.5, rounded to 2.
    const auto nOut = static_cast<std::int64_t>(std::nearbyint(exact)); // halves to even
    constexpr std::int64_t kLibraryLimit = std::numeric_limits<std::int16_t>::max();
    if (length > kLibraryLimit || nOut > kLibraryLimit) RaiseOverflow();
    const std::int16_t t = AllocateTempWaveform(static_cast<std::int32_t>(nOut));
    // Also reached when nOut rounds to 0, since AllocateTempWaveform returns -1 for that.
    if (t <= 0) return 0;
    std::int32_t r = 0;
    try {
        // Require raises inside the try block, so a missing library is reported to the listener
        // and handled like a zero result.
        const auto resample = Require(m_numeric().doResample, "libwavecalc32.so");
        r = resample(SlotAt(t).Wave.pData, SlotAt(slot).Wave.pData, static_cast<std::int16_t>(length), p, q,
                     static_cast<std::int16_t>(nOut));
    } catch (const std::exception& e) {
        TellFailure(e);
        r = 0;
    }
    if (r <= 0) {
        // A failed or empty resample gives back its temporary.
        FreeTempWaveform(t);
        return 0;
    }
    const WaveformSlot& s = SlotAt(slot);
    WaveformSlot& d = SlotAt(t);
    d.Wave.startT = s.Wave.startT;
    // The interval scales by p / q: 1000 points at 1 ms with p 3 and q 2 give 667 points at 1.5
    // ms, covering the same time.
    d.Wave.deltaT = static_cast<float>(static_cast<double>(p) * s.Wave.deltaT / q);
    // Capped at the buffer's capacity in case the library reports more points than were requested.
    d.Wave.nPoints = std::min(r, d.Wave.nMaxPoints);
    d.Wave.incr = s.Wave.incr;
    d.Wave.nBits = s.Wave.nBits;
    return t;
}

std::int16_t WaveformStore::ExtractSamples(std::int16_t slot, std::int32_t first, std::int32_t count) {
    EnsureStore();
    if (!InRange(slot)) return 0;
    const std::int32_t length = SlotAt(slot).Wave.nPoints;
    if (first < 0 || first >= length || !SlotAt(slot).Wave.pData) return 0;
    // Clipped at the record's end: length 100, first 90 and count 20 give 10 samples. A count of 0
    // or less makes AllocateTempWaveform return -1, so the result is 0.
    if (static_cast<std::int64_t>(first) + count > length) count = length - first;
    const std::int16_t t = AllocateTempWaveform(count);
    if (t <= 0) return 0;
    const WaveformSlot& s = SlotAt(slot);
    WaveformSlot& d = SlotAt(t);
    // Offsets and byte counts in 32-bit (size_t) arithmetic.
    MoveSamples(d.Wave.pData, s.Wave.pData + static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    // Example: start 0.5, interval 0.01 and first 90 give a new start of 1.4.
    d.Wave.startT = static_cast<float>(static_cast<double>(first) * s.Wave.deltaT + s.Wave.startT);
    d.Wave.deltaT = s.Wave.deltaT;
    d.Wave.incr = s.Wave.incr;
    d.Wave.nBits = s.Wave.nBits;
    d.Wave.nPoints = count;
    return t;
}

std::int16_t WaveformStore::ExtractTimeWindow(std::int16_t slot, float t1, float t2) {
    EnsureStore();
    if (!InRange(slot)) return 0;
    const WaveVector& w = SlotAt(slot).Wave;
    if (!(w.deltaT > 0)) return 0; // no time axis to cut
    auto index = [&](float t) {
        // Each time maps to its nearest sample index. Negative or NaN results become 0, and very
        // large ones are held at 2e9.
        const double i = std::nearbyint((static_cast<double>(t) - w.startT) / w.deltaT);
        if (!(i > 0)) return std::int64_t{0};
        return static_cast<std::int64_t>(std::min(i, 2.0e9));
    };
    const std::int64_t i1 = index(t1);
    const std::int64_t i2 = index(t2);
    // Example: start 0, interval 0.001, t1 0.0104 and t2 0.02 give indices 10 and 20, so 10
    // samples from index 10. t2 at or before t1 gives 0.
    if (i2 - i1 <= 0) return 0;
    // An index past the record makes ExtractSamples return 0, and it also clips a count that runs
    // past the end.
    const std::int64_t count = std::min<std::int64_t>(i2 - i1, w.nPoints);
    if (i1 > std::numeric_limits<std::int32_t>::max()) return 0;
    return ExtractSamples(slot, static_cast<std::int32_t>(i1), static_cast<std::int32_t>(count));
}

// The slots are checked by CheckedSlot, which raises a subscript error, and the library entry must
// be present. The library works on the table's own WaveVectors, and its result is returned
// unchanged. The three wrappers below follow the same pattern.
std::int32_t WaveformStore::VectorOp(std::int16_t dst, std::int16_t src, std::int32_t op) {
    WaveformSlot& d = CheckedSlot(dst);
    const WaveformSlot& s = CheckedSlot(src);
    return Require(m_numeric().vecOps, "libmxdso32.so")(&d.Wave, &s.Wave, op);
}

std::int32_t WaveformStore::VectorScalarOp(std::int16_t dst, std::int16_t src, std::int32_t op, float value) {
    WaveformSlot& d = CheckedSlot(dst);
    const WaveformSlot& s = CheckedSlot(src);
    return Require(m_numeric().vecScaOps, "libmxdso32.so")(&d.Wave, &s.Wave, op, value);
}

std::int32_t WaveformStore::ScalarVectorOp(std::int16_t dst, float value, std::int32_t op, std::int16_t src) {
    WaveformSlot& d = CheckedSlot(dst);
    const WaveformSlot& s = CheckedSlot(src);
    return Require(m_numeric().scaVecOps, "libmxdso32.so")(&d.Wave, value, op, &s.Wave);
}

std::int32_t WaveformStore::VectorVectorOp(std::int16_t dst, std::int16_t a, std::int32_t op, std::int16_t b) {
    WaveformSlot& d = CheckedSlot(dst);
    const WaveformSlot& x = CheckedSlot(a);
    const WaveformSlot& y = CheckedSlot(b);
    return Require(m_numeric().vecVecOps, "libmxdso32.so")(&d.Wave, &x.Wave, op, &y.Wave);
}

} // namespace zembra::core
