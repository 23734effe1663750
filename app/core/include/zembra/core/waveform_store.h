// The waveform store: one growable table of slots holding the acquired data
// of display channels 1..4 (slots 0..3), memories 0..10 (slots 4..14, each a
// waveform or a single value) and the calculator's temporaries (slots 15 and
// up). The store owns every sample buffer (zero-filled 32-bit floats). It is
// an object of its own (the instrument holds one, Instrument::Waveforms, and
// hands it alone to the code that only needs the store); it reaches nothing
// but the vector library it is given and its one listener, which it tells
// that a record was stored and what went wrong where it shows a failure
// rather than raising it. Window thread only; nothing here locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/variant.h"

namespace zembra::core {

// Slot kinds (4 is not used).
constexpr std::int16_t SlotEmpty = 0;       // no buffer
constexpr std::int16_t SlotAllocated = 1;   // a buffer, no data
constexpr std::int16_t SlotChannelData = 2; // acquired data
constexpr std::int16_t SlotMemoryData = 3;  // a memory: samples or a single value
constexpr std::int16_t SlotTemporary = 5;   // a calculator temporary

constexpr int kMemoryCount = 11; // memories 0..10
constexpr std::int16_t kFirstMemorySlot = 4;
constexpr std::int16_t kFirstTempSlot = 15;
// Temporaries from this slot on give their buffer back when freed; the ones
// below keep it for the next calculation.
constexpr std::int16_t kFirstReleasedTempSlot = 20;
constexpr std::int16_t kInitialWaveformCount = 24;
constexpr std::int16_t kWaveformGrowth = 10;

// The error number raised when a sample buffer cannot be allocated.
constexpr int kErrSampleAllocation = 30000;

// Where sample blocks start: at a multiple of kSampleBlockStep bytes within a
// page of kSampleBlockPage bytes, the n-th block made at place n modulo the
// number of places. An element-wise loop over two or three blocks (the
// vector operations on slots) runs at half speed when its destination starts
// a little after one of its sources modulo a page, since the processor then
// takes the loads for reads of the stores just made; blocks that start a
// whole step apart never do.
constexpr std::size_t kSampleBlockPage = 4096;
constexpr std::size_t kSampleBlockStep = 512;

// One slot. Which pane a slot is drawn on is the trace display's to know.
struct WaveformSlot {
    std::int16_t Kind = SlotEmpty;
    std::int16_t Trace = 5; // chart trace: slot + 1 for slots 0..3, else 5
    WaveVector Wave{};      // the vector library works on this in place
};

// A read-only look at one slot, what a reader needs in one call: its kind,
// its length (GetWaveformLength: 0 without data, 1 for a single value), its
// samples where the store keeps them (empty without data and for a single
// value; valid until the next store into, resize or release of that slot)
// and its timing and bits (GetWaveformScaling). Wave is the slot's
// descriptor for the numeric libraries, null for a slot outside the table.
struct SlotView {
    std::int16_t Kind = SlotEmpty;
    std::int32_t Length = 0;
    std::span<const float> Samples;
    float Start = 0;
    float Interval = 0;
    std::int16_t Stride = 1;
    std::int16_t Bits = 0;
    const WaveVector* Wave = nullptr;
};

// The one listener of a store: told each time a record was stored into a
// slot (acquired channel data, a copy into a memory), when that slot's
// measurements are due; and given the
// text of a failure the store shows rather than raises (a temporary that
// cannot be made, a resampling the library refused).
class WaveformListener {
public:
    virtual ~WaveformListener() = default;
    // The 16-bit result of the measurement update, which the store keeps.
    virtual std::int16_t RecordStored(std::int16_t slot) = 0;
    virtual void StoreFailed(const std::string& text) = 0;
};

struct NumericFunctions;
// Where the store finds the vector library's functions (core::Numeric in
// the program): asked at each use, so a store made early loads nothing.
using NumericSource = const NumericFunctions& (*)();

class WaveformStore {
public:
    explicit WaveformStore(NumericSource numeric);
    ~WaveformStore();
    WaveformStore(const WaveformStore&) = delete;
    WaveformStore& operator=(const WaveformStore&) = delete;

    // Not owned: whoever sets it keeps it alive while it is set, and sets
    // null (nothing is told, nothing measured: 0) before it goes.
    void SetListener(WaveformListener* listener) { m_listener = listener; }
    WaveformListener* Listener() const { return m_listener; }

    // Tests: decides whether an allocation of `bytes` succeeds (false: it
    // fails). Empty: every allocation the system grants succeeds.
    void SetAllocationFilter(std::function<bool(std::int64_t bytes)> filter) { m_allocationFilter = std::move(filter); }

    // --- Table.
    void InitWaveformStore();
    void GrowWaveformStore(std::int16_t n);
    bool IsReady() const { return m_ready; }
    // The highest slot index (24 after creation, 10 more per growth).
    std::int16_t WaveformCount() const { return m_count; }
    // The slot table as it stands (empty before first use).
    const std::vector<WaveformSlot>& Slots() const { return m_slots; }
    // One slot to fill in place: the kind a caller of StoreSamples sets (the
    // store leaves it to the caller), or a descriptor a test damages. Raises
    // the subscript error (9) for a slot outside the table.
    WaveformSlot& MutableSlot(std::int16_t slot);
    // The last measurement-update result of a store.
    std::int16_t ApiResult() const { return m_apiResult; }
    // Samples the store has copied (into, out of and between its slots),
    // for counting the copies a sample's route makes. Only ever grows.
    std::uint64_t SamplesCopied() const { return m_samplesCopied; }
    // Blocks the store holds now, and whether `address` starts one of them.
    std::size_t BlockCount() const { return m_blocks.size(); }
    bool HoldsBlock(const float* address) const { return m_blocks.count(address) != 0; }

    // --- Buffer primitives. AllocSampleBuffer raises kErrSampleAllocation
    // for bytes <= 0 or a failed allocation. FreeSampleBuffer frees a block
    // the store allocated and sets the address to null; any other address is
    // left alone.
    float* AllocSampleBuffer(std::int64_t bytes);
    void FreeSampleBuffer(float*& address);

    // --- Slots. AllocateSlotBuffer gives the slot a zero-filled buffer of n
    // samples; a slot that already holds a buffer of exactly n samples (Kind
    // allocated) keeps it, cleared to zeros, instead of a fresh block.
    void AllocateSlotBuffer(std::int16_t slot, std::int32_t n);
    void ReleaseSlotBuffer(std::int16_t slot);
    void ClearWaveform(std::int16_t slot);
    // A temporary slot with a buffer for n samples; -1 for n <= 0; 0 after a
    // failure, which it reports itself through the listener's StoreFailed.
    // The temporary has length 0: its samples are written before they are
    // read, so a kept buffer of n samples is handed over as it is (not
    // cleared again); a new buffer reads as zeros.
    std::int16_t AllocateTempWaveform(std::int32_t n);
    void FreeTempWaveform(std::int16_t slot);

    // --- Storing. `n` is limited to the array's length. Allocation failures
    // reach the caller as kErrSampleAllocation. StoreChannelData and
    // CopyToMemory tell the listener (RecordStored) and return its result.
    void StoreSamples(std::int16_t slot, std::span<const float> samples, std::int32_t n, float startT, float deltaT,
                      std::int16_t stride, std::int16_t bits);
    std::int16_t StoreChannelData(std::int16_t channel, std::span<const float> samples, std::int32_t n, float startT,
                                  float deltaT, std::int16_t stride, std::int16_t bits);
    // Stores what `slot` holds as channel `channel` (one copy), telling
    // nobody (the trace display keeps its traces 3 and 4 so and measures
    // them itself). Nothing for a channel outside 1..4, a slot outside the
    // table or the channel's own slot.
    void StoreChannelCopy(std::int16_t channel, std::int16_t slot);
    void StoreImportedData(std::int16_t memory, std::span<const float> samples, std::int32_t n, float startT,
                           float deltaT, std::int16_t stride, std::int16_t bits);
    void CopyWaveform(std::int16_t dst, std::int16_t src);
    std::int16_t CopyToMemory(std::int16_t memory, std::int16_t src);
    void StoreMemoryValue(std::int16_t memory, const platform::Variant& value);

    // --- Memories.
    bool IsMemoryScalar(std::int16_t memory);
    platform::Variant GetMemoryValue(std::int16_t memory);

    // --- Reading.
    SlotView View(std::int16_t slot);
    std::int32_t GetWaveformLength(std::int16_t slot);
    bool IsWaveformEmpty(std::int16_t slot);
    void GetWaveformSamples(std::int16_t slot, std::span<float> out);
    // The samples a data slot holds, lent without a copy (valid until the
    // next store into, resize or release of that slot); empty for an empty
    // slot, a slot outside the table and a single value.
    WaveSpan GetWaveformView(std::int16_t slot);
    void GetWaveformScaling(std::int16_t slot, float& startT, float& deltaT, std::int16_t& stride, std::int16_t& bits);
    void GetWaveformTimeRange(std::int16_t slot, float& start, float& end, float& interval);
    std::int16_t GetWaveformTrace(std::int16_t slot);

    // --- Derived temporaries (0 when none is made).
    std::int16_t ResampleWaveform(std::int16_t slot, std::int16_t p, std::int16_t q);
    std::int16_t ExtractSamples(std::int16_t slot, std::int32_t first, std::int32_t count);
    std::int16_t ExtractTimeWindow(std::int16_t slot, float t1, float t2);

    // --- The vector library on slots' descriptors; its status. An
    // out-of-range slot raises the subscript error (9); the library missing
    // raises 48.
    std::int32_t VectorOp(std::int16_t dst, std::int16_t src, std::int32_t op);
    std::int32_t VectorScalarOp(std::int16_t dst, std::int16_t src, std::int32_t op, float value);
    std::int32_t ScalarVectorOp(std::int16_t dst, float value, std::int32_t op, std::int16_t src);
    std::int32_t VectorVectorOp(std::int16_t dst, std::int16_t a, std::int32_t op, std::int16_t b);

private:
    // A block the store allocated: the allocation its samples lie in and how
    // many floats it holds.
    struct SampleBlock {
        std::unique_ptr<void, void (*)(void*)> Storage{nullptr, std::free};
        std::size_t Count = 0;
    };

    bool InRange(std::int16_t slot) const;
    void EnsureStore();
    WaveformSlot& SlotAt(std::int16_t slot);
    WaveformSlot& CheckedSlot(std::int16_t slot);
    void MoveSamples(float* dst, const float* src, std::size_t count);
    void SyncMemoryValue(std::int16_t memory);
    bool KeepsBufferOf(const WaveformSlot& s, std::int32_t n) const;
    void ProvideSlotBuffer(std::int16_t slot, std::int32_t n, bool zeroKept);
    std::int16_t TellStored(std::int16_t slot);
    void TellFailure(const std::exception& e);

    NumericSource m_numeric;
    WaveformListener* m_listener = nullptr;
    // The slot table, indices 0..m_count.
    std::vector<WaveformSlot> m_slots;
    std::int16_t m_count = 0;
    bool m_ready = false;
    // The value of each memory that holds a single value (Null otherwise).
    std::array<platform::Variant, kMemoryCount> m_memoryValues{};
    std::int16_t m_apiResult = 0;
    std::function<bool(std::int64_t bytes)> m_allocationFilter;
    std::uint64_t m_samplesCopied = 0;
    // Blocks the store allocated, by the address of their first sample, so a
    // free can find its block and a slot of the same capacity can keep it.
    std::unordered_map<const float*, SampleBlock> m_blocks;
    // Blocks made so far: each new block starts at the next of the places
    // within a page.
    std::size_t m_blocksMade = 0;
};

constexpr std::int16_t MemorySlot(std::int16_t memory) { return static_cast<std::int16_t>(memory + kFirstMemorySlot); }
constexpr std::int16_t ChannelSlot(std::int16_t channel) { return static_cast<std::int16_t>((channel - 1) % 4); }

} // namespace zembra::core
