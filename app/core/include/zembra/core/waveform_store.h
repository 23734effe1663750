// The waveform store: one growable table of slots holding the acquired data
// of display channels 1..4 (slots 0..3), memories 0..10 (slots 4..14, each a
// waveform or a single value) and the calculator's temporaries (slots 15 and
// up). The store owns every sample buffer (zero-filled 32-bit floats); its
// state is the instrument's Waveforms, and every operation takes the
// Instrument first (the store reports through its display port). Window
// thread only; nothing here locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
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

struct WaveformSlot {
    std::int16_t Kind = SlotEmpty;
    std::int16_t Trace = 5;  // chart trace: slot + 1 for slots 0..3, else 5
    std::int16_t Screen = 1; // display pane 1..4
    WaveVector Wave{};       // the vector library works on this in place
};

// The store's state, one per instrument. Its blocks are freed with it.
struct WaveformStore {
    WaveformStore();
    ~WaveformStore();
    WaveformStore(const WaveformStore&) = delete;
    WaveformStore& operator=(const WaveformStore&) = delete;

    // The slot table, indices 0..gWaveformCount.
    std::vector<WaveformSlot> gWaveforms;
    // The highest slot index (24 after creation, 10 more per growth).
    std::int16_t gWaveformCount = 0;
    bool gWaveformStoreReady = false;
    // The value of each memory that holds a single value (Null otherwise).
    std::array<platform::Variant, kMemoryCount> gMemoryValues{};
    // The last measurement-update result of a store.
    std::int16_t gApiResult = 0;
    // Tests: decides whether an allocation of `bytes` succeeds (false: it
    // fails). Empty: every allocation the system grants succeeds.
    std::function<bool(std::int64_t bytes)> AllocationFilter;
    // Samples the store has copied (into, out of and between its slots),
    // for counting the copies a sample's route makes. Only ever grows.
    std::uint64_t SamplesCopied = 0;
    // A block the store allocated: the allocation its samples lie in and how
    // many floats it holds.
    struct SampleBlock {
        std::unique_ptr<void, void (*)(void*)> Storage{nullptr, std::free};
        std::size_t Count = 0;
    };
    // Blocks the store allocated, by the address of their first sample, so a
    // free can find its block and a slot of the same capacity can keep it.
    std::unordered_map<const float*, SampleBlock> Blocks;
    // Blocks made so far: each new block starts at the next of the places
    // kSampleBlockPlaces gives within a page.
    std::size_t BlocksMade = 0;
};

class Instrument;

// Table.
void InitWaveformStore(Instrument& instrument);
void GrowWaveformStore(Instrument& instrument, std::int16_t n);

// Buffer primitives. AllocSampleBuffer raises kErrSampleAllocation for
// bytes <= 0 or a failed allocation. FreeSampleBuffer frees a block the store
// allocated and sets the address to null; any other address is left alone.
float* AllocSampleBuffer(Instrument& instrument, std::int64_t bytes);
void FreeSampleBuffer(Instrument& instrument, float*& address);

// Slots. AllocateSlotBuffer gives the slot a zero-filled buffer of n samples;
// a slot that already holds a buffer of exactly n samples (Kind allocated)
// keeps it, cleared to zeros, instead of a fresh block.
void AllocateSlotBuffer(Instrument& instrument, std::int16_t slot, std::int32_t n);
void ReleaseSlotBuffer(Instrument& instrument, std::int16_t slot);
void ClearWaveform(Instrument& instrument, std::int16_t slot);
// A temporary slot with a buffer for n samples; -1 for n <= 0; 0 after a
// failure, which it reports itself through the display's ShowError. The
// temporary has length 0: its samples are written before they are read, so a
// kept buffer of n samples is handed over as it is (not cleared again); a new
// buffer reads as zeros.
std::int16_t AllocateTempWaveform(Instrument& instrument, std::int32_t n);
void FreeTempWaveform(Instrument& instrument, std::int16_t slot);

// Storing. `n` is limited to the array's length. Allocation failures reach
// the caller as kErrSampleAllocation.
void StoreSamples(Instrument& instrument, std::int16_t slot, std::span<const float> samples, std::int32_t n,
                  float startT, float deltaT, std::int16_t stride, std::int16_t bits);
std::int16_t StoreChannelData(Instrument& instrument, std::int16_t channel, std::span<const float> samples,
                              std::int32_t n, float startT, float deltaT, std::int16_t stride, std::int16_t bits);
// Display traces 3 and 4 are kept as channels 3 and 4: stores what `slot`
// holds as channel `channel` (one copy), measurements not updated (the
// caller updates them). Nothing for a channel outside 1..4, a slot outside
// the table or the channel's own slot.
void StoreChannelCopy(Instrument& instrument, std::int16_t channel, std::int16_t slot);
void StoreImportedData(Instrument& instrument, std::int16_t memory, std::span<const float> samples, std::int32_t n,
                       float startT, float deltaT, std::int16_t stride, std::int16_t bits);
void CopyWaveform(Instrument& instrument, std::int16_t dst, std::int16_t src);
std::int16_t CopyToMemory(Instrument& instrument, std::int16_t memory, std::int16_t src);
void StoreMemoryValue(Instrument& instrument, std::int16_t memory, const platform::Variant& value);

// Memories.
bool IsMemoryScalar(Instrument& instrument, std::int16_t memory);
platform::Variant GetMemoryValue(Instrument& instrument, std::int16_t memory);
constexpr std::int16_t MemorySlot(std::int16_t memory) { return static_cast<std::int16_t>(memory + kFirstMemorySlot); }
constexpr std::int16_t ChannelSlot(std::int16_t channel) { return static_cast<std::int16_t>((channel - 1) % 4); }

// Reading.
std::int32_t GetWaveformLength(Instrument& instrument, std::int16_t slot);
bool IsWaveformEmpty(Instrument& instrument, std::int16_t slot);
void GetWaveformSamples(Instrument& instrument, std::int16_t slot, std::span<float> out);
// The samples a data slot holds, lent without a copy (valid until the next
// store into, resize or release of that slot); empty for an empty slot, a
// slot outside the table and a single value.
WaveSpan GetWaveformView(Instrument& instrument, std::int16_t slot);
void GetWaveformScaling(Instrument& instrument, std::int16_t slot, float& startT, float& deltaT, std::int16_t& stride,
                        std::int16_t& bits);
void GetWaveformTimeRange(Instrument& instrument, std::int16_t slot, float& start, float& end, float& interval);
std::int16_t GetWaveformTrace(Instrument& instrument, std::int16_t slot);
std::int16_t GetWaveformScreen(Instrument& instrument, std::int16_t slot);
void SetWaveformScreen(Instrument& instrument, std::int16_t slot, std::int16_t pane);
std::int16_t FindWaveformOnScreen(Instrument& instrument, std::int16_t pane);

// Derived temporaries (0 when none is made).
std::int16_t ResampleWaveform(Instrument& instrument, std::int16_t slot, std::int16_t p, std::int16_t q);
std::int16_t ExtractSamples(Instrument& instrument, std::int16_t slot, std::int32_t first, std::int32_t count);
std::int16_t ExtractTimeWindow(Instrument& instrument, std::int16_t slot, float t1, float t2);

// The vector library on slots' descriptors; its status. An out-of-range slot
// raises the subscript error (9); the library missing raises 48.
std::int32_t VectorOp(Instrument& instrument, std::int16_t dst, std::int16_t src, std::int32_t op);
std::int32_t VectorScalarOp(Instrument& instrument, std::int16_t dst, std::int16_t src, std::int32_t op, float value);
std::int32_t ScalarVectorOp(Instrument& instrument, std::int16_t dst, float value, std::int32_t op, std::int16_t src);
std::int32_t VectorVectorOp(Instrument& instrument, std::int16_t dst, std::int16_t a, std::int32_t op, std::int16_t b);

} // namespace zembra::core
