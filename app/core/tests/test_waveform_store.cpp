// The waveform store: the slot table and its growth, owned buffers and
// allocation failure, memories and single values, temporaries, extraction
// and resampling of full-length records, and the vector-library wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "recorders.h"
#include "zembra/core/instrument.h"
#include "zembra/core/numeric_library.h"
#include "zembra/core/waveform_store.h"
#include "zembra/platform/automation_error.h"
#include "zembra/testsupport/raises.h"

namespace coretest {
namespace {

std::vector<float> Ramp(std::size_t n, float first = 0.0F) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

class WaveformStore : public ::testing::Test {
protected:
    const zc::WaveformSlot& Slot(int i) const { return inst.Waveforms.Slots().at(static_cast<std::size_t>(i)); }
    std::vector<float> Samples(std::int16_t slot) {
        std::vector<float> out(static_cast<std::size_t>(inst.Waveforms.GetWaveformLength(slot)));
        inst.Waveforms.GetWaveformSamples(slot, out);
        return out;
    }
    static int AllocationError(const std::function<void()>& f) { return zembra::testsupport::ErrorNumberOf(f); }

    zc::Instrument inst; // a fresh instrument (and store) for every case
    DisplayRecorder display{inst};
};

TEST_F(WaveformStore, FirstUseCreatesTheTableAndTemporariesGrowIt) {
    EXPECT_TRUE(inst.Waveforms.IsWaveformEmpty(0)); // first use creates slots 0..24
    ASSERT_TRUE(inst.Waveforms.IsReady());
    EXPECT_EQ(inst.Waveforms.WaveformCount(), 24);
    for (int i = 0; i <= 24; ++i) {
        EXPECT_EQ(Slot(i).Kind, zc::SlotEmpty);
        EXPECT_EQ(Slot(i).Trace, i <= 3 ? i + 1 : 5) << i;
        EXPECT_EQ(Slot(i).Wave.incr, 1);
    }
    const auto channel = Ramp(10);
    inst.Waveforms.StoreChannelData(2, channel, 10, 0.5F, 0.1F, 1, 12);
    for (int expected = 15; expected <= 24; ++expected) EXPECT_EQ(inst.Waveforms.AllocateTempWaveform(8), expected);
    EXPECT_EQ(inst.Waveforms.AllocateTempWaveform(8), 25);
    EXPECT_EQ(inst.Waveforms.WaveformCount(), 34);
    EXPECT_EQ(Slot(25).Kind, zc::SlotTemporary);
    EXPECT_EQ(Slot(25).Wave.nMaxPoints, 8);
    EXPECT_EQ(Samples(1), channel); // older slots kept their contents
    for (std::int32_t n : {0, -5}) EXPECT_EQ(inst.Waveforms.AllocateTempWaveform(n), -1) << n;
}

TEST_F(WaveformStore, AFailedAllocationLeavesNoCapacityWithoutABuffer) {
    const auto small = Ramp(100);
    const auto large = Ramp(5000, 1.0F);
    inst.Waveforms.StoreChannelData(1, small, 100, 0, 1e-3F, 1, 12);
    inst.Waveforms.SetAllocationFilter([](std::int64_t) { return false; });
    EXPECT_EQ(AllocationError([&] { inst.Waveforms.StoreChannelData(1, large, 5000, 0, 1e-3F, 1, 12); }),
              zc::kErrSampleAllocation);
    // Whatever state the slot is left in, its capacity has a buffer behind it.
    EXPECT_TRUE(Slot(0).Wave.nMaxPoints == 0 || Slot(0).Wave.pData != nullptr);
    EXPECT_EQ(Slot(0).Wave.nPoints > 0, Slot(0).Wave.pData != nullptr);
    // A store that fits the capacity the slot claims must not write through null.
    EXPECT_EQ(AllocationError([&] { inst.Waveforms.StoreChannelData(1, small, 50, 0, 1e-3F, 1, 12); }),
              Slot(0).Wave.nMaxPoints >= 50 ? 0 : zc::kErrSampleAllocation);

    // A temporary that cannot get a buffer is reported and gives 0.
    EXPECT_EQ(inst.Waveforms.AllocateTempWaveform(10), 0);
    ASSERT_EQ(display.errors.size(), 1u);
    EXPECT_FALSE(display.errors[0].empty());
    EXPECT_EQ(Slot(15).Kind, zc::SlotEmpty);
    EXPECT_EQ(Slot(15).Wave.nMaxPoints, 0);

    inst.Waveforms.SetAllocationFilter(nullptr);
    inst.Waveforms.StoreChannelData(1, large, 5000, 0, 1e-3F, 1, 12);
    EXPECT_EQ(Samples(0), large);
    EXPECT_EQ(AllocationError([this] { inst.Waveforms.AllocSampleBuffer(0); }), zc::kErrSampleAllocation);
}

TEST_F(WaveformStore, ChannelDataUpdatesMeasurementsAndIgnoresOtherChannels) {
    const auto data = Ramp(16);
    display.measureResult = -1;
    EXPECT_EQ(inst.Waveforms.StoreChannelData(4, data, 16, 0, 1, 1, 8), -1);
    EXPECT_EQ(display.measured, (std::vector<std::int16_t>{3}));
    EXPECT_EQ(Slot(3).Kind, zc::SlotChannelData);
    for (std::int16_t bad : {0, 5, -1}) EXPECT_EQ(inst.Waveforms.StoreChannelData(bad, data, 16, 0, 1, 1, 8), 0);
    EXPECT_EQ(display.measured.size(), 1u);
    // The count is limited to the array's length.
    inst.Waveforms.StoreChannelData(1, data, 1000, 0, 1, 1, 8);
    EXPECT_EQ(inst.Waveforms.GetWaveformLength(0), 16);
}

TEST_F(WaveformStore, MemoriesHoldWaveformsOrSingleValuesInStep) {
    const auto thousand = Ramp(1000);
    const auto fiveHundred = Ramp(500, 7.0F);
    inst.Waveforms.StoreImportedData(3, thousand, 1000, 0, 1, 1, 12);
    EXPECT_FALSE(inst.Waveforms.IsMemoryScalar(3));
    EXPECT_TRUE(inst.Waveforms.GetMemoryValue(3).IsNull());
    inst.Waveforms.StoreMemoryValue(3, zp::Variant(2.5));
    EXPECT_TRUE(inst.Waveforms.IsMemoryScalar(3));
    EXPECT_EQ(inst.Waveforms.GetMemoryValue(3).ToR8(), 2.5);
    EXPECT_EQ(Slot(zc::MemorySlot(3)).Wave.pData, nullptr);
    inst.Waveforms.StoreImportedData(3, fiveHundred, 500, 0, 1, 1, 12);
    EXPECT_EQ(Slot(zc::MemorySlot(3)).Wave.nMaxPoints, 500); // a fresh buffer
    EXPECT_EQ(Samples(zc::MemorySlot(3)), fiveHundred);
    EXPECT_FALSE(inst.Waveforms.IsMemoryScalar(3));

    // One imported sample is a single value.
    const std::vector<float> one{4.25F};
    inst.Waveforms.StoreImportedData(10, one, 1, 0, 1, 1, 12);
    EXPECT_TRUE(inst.Waveforms.IsMemoryScalar(10));
    EXPECT_FLOAT_EQ(inst.Waveforms.GetMemoryValue(10).ToR4(), 4.25F);
    EXPECT_EQ(Slot(zc::MemorySlot(10)).Kind, zc::SlotMemoryData);

    // A one-sample waveform copied into a memory is its value, not an older one.
    inst.Waveforms.StoreMemoryValue(2, zp::Variant(7.5));
    const std::vector<float> single{3.25F};
    inst.Waveforms.StoreChannelData(1, single, 1, 0, 1, 1, 12);
    inst.Waveforms.CopyToMemory(2, 0);
    ASSERT_TRUE(inst.Waveforms.IsMemoryScalar(2));
    EXPECT_FLOAT_EQ(inst.Waveforms.GetMemoryValue(2).ToR4(), 3.25F);
    // ... and a single value copied from memory to memory keeps its value.
    inst.Waveforms.CopyToMemory(5, zc::MemorySlot(10));
    EXPECT_FLOAT_EQ(inst.Waveforms.GetMemoryValue(5).ToR4(), 4.25F);

    for (std::int16_t bad : {-1, 11}) {
        inst.Waveforms.StoreMemoryValue(bad, zp::Variant(1.0));
        EXPECT_FALSE(inst.Waveforms.IsMemoryScalar(bad));
        EXPECT_TRUE(inst.Waveforms.GetMemoryValue(bad).IsNull());
    }
}

TEST_F(WaveformStore, TemporariesBelowSlot20KeepTheirBuffers) {
    for (int i = 15; i <= 22; ++i) ASSERT_EQ(inst.Waveforms.AllocateTempWaveform(32), i);
    float* kept = Slot(17).Wave.pData;
    inst.Waveforms.FreeTempWaveform(17);
    EXPECT_EQ(Slot(17).Kind, zc::SlotAllocated);
    EXPECT_EQ(Slot(17).Wave.pData, kept);
    inst.Waveforms.FreeTempWaveform(22);
    EXPECT_EQ(Slot(22).Kind, zc::SlotEmpty);
    EXPECT_EQ(Slot(22).Wave.pData, nullptr);
    EXPECT_EQ(Slot(22).Wave.nMaxPoints, 0);
    // The freed slots are the next ones handed out.
    EXPECT_EQ(inst.Waveforms.AllocateTempWaveform(8), 17);
    EXPECT_EQ(inst.Waveforms.AllocateTempWaveform(8), 22);
    // Slots below the temporaries are left alone.
    inst.Waveforms.StoreImportedData(0, Ramp(4), 4, 0, 1, 1, 12);
    inst.Waveforms.FreeTempWaveform(zc::MemorySlot(0));
    EXPECT_EQ(inst.Waveforms.GetWaveformLength(zc::MemorySlot(0)), 4);
}

TEST_F(WaveformStore, AKeptBufferOfTheSameSizeIsReusedAndReadsAsZerosWhenAllocated) {
    inst.Waveforms.StoreChannelData(1, Ramp(100, 1.0F), 100, 0, 1e-3F, 1, 12);
    inst.Waveforms.StoreChannelData(2, Ramp(100, 3.0F), 100, 0, 1e-3F, 1, 12);
    ASSERT_EQ(inst.Waveforms.AllocateTempWaveform(100), 15);
    ASSERT_EQ(inst.Waveforms.VectorVectorOp(15, 0, 5, 1), 0);
    float* kept = Slot(15).Wave.pData;
    inst.Waveforms.FreeTempWaveform(15);
    // A slot buffer asked for by size alone keeps the block but reads as zeros.
    inst.Waveforms.AllocateSlotBuffer(15, 100);
    EXPECT_EQ(Slot(15).Wave.pData, kept);
    EXPECT_EQ(Slot(15).Kind, zc::SlotAllocated);
    EXPECT_EQ(Slot(15).Wave.nPoints, 0);
    EXPECT_EQ(std::vector<float>(kept, kept + 100), std::vector<float>(100, 0.0F));
    // Another size gets a new block, zero-filled.
    inst.Waveforms.AllocateSlotBuffer(15, 60);
    EXPECT_EQ(Slot(15).Wave.nMaxPoints, 60);
    const float* fresh = Slot(15).Wave.pData;
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::vector<float>(fresh, fresh + 60), std::vector<float>(60, 0.0F));
    EXPECT_EQ(inst.Waveforms.HoldsBlock(kept), false); // the old block was freed
}

// Blocks start a whole step apart within a page, eight blocks made one after
// another each at its own place, whatever their sizes; each reads as zeros.
TEST_F(WaveformStore, SampleBlocksStartAtTheirOwnPlacesInAPage) {
    const std::int64_t sizes[] = {4, 64000, 4 * 1000003, 12, 64000, 4096, 6, 4 * 16000};
    std::vector<float*> blocks;
    std::vector<std::uintptr_t> places;
    for (const std::int64_t bytes : sizes) {
        float* block = inst.Waveforms.AllocSampleBuffer(bytes);
        ASSERT_NE(block, nullptr);
        const auto place = reinterpret_cast<std::uintptr_t>(block) % zc::kSampleBlockPage;
        EXPECT_EQ(place % zc::kSampleBlockStep, 0u) << bytes;
        places.push_back(place);
        const auto count = static_cast<std::size_t>(bytes / 4);
        EXPECT_EQ(std::vector<float>(block, block + count), std::vector<float>(count, 0.0F)) << bytes;
        std::fill(block, block + count, 1.0F); // written to its end: the block holds all it was asked for
        blocks.push_back(block);
    }
    std::sort(places.begin(), places.end());
    EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end()) << "two blocks at one place";
    for (float*& block : blocks) {
        inst.Waveforms.FreeSampleBuffer(block);
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_TRUE(inst.Waveforms.BlockCount() == 0);
}

TEST_F(WaveformStore, ResultsInReusedTemporariesAreThoseOfNewOnes) {
    const auto a = Ramp(100, 1.0F);
    const auto b = Ramp(100, 3.0F);
    inst.Waveforms.StoreChannelData(1, a, 100, 0, 1e-3F, 1, 12);
    inst.Waveforms.StoreChannelData(2, b, 100, 0, 1e-3F, 1, 12);
    std::vector<float> sum(100), minusA(100);
    for (std::size_t i = 0; i < 100; ++i) {
        sum[i] = a[i] + b[i];
        minusA[i] = -a[i];
    }
    float* first = nullptr;
    // Sum into the temporary, then negate into it again: the kept buffer
    // (with the last result still in it) is handed out with nothing readable.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(inst.Waveforms.AllocateTempWaveform(100), 15);
        if (run == 0) first = Slot(15).Wave.pData;
        EXPECT_EQ(Slot(15).Wave.pData, first);
        EXPECT_EQ(inst.Waveforms.GetWaveformLength(15), 0);
        EXPECT_EQ(inst.Waveforms.GetWaveformView(15).count, 0);
        ASSERT_EQ(inst.Waveforms.VectorVectorOp(15, 0, 5, 1), 0);
        EXPECT_EQ(Samples(15), sum);
        ASSERT_EQ(inst.Waveforms.VectorOp(15, 0, 6), 0);
        EXPECT_EQ(Samples(15), minusA);
        inst.Waveforms.FreeTempWaveform(15);
    }
}

TEST_F(WaveformStore, ExtractionOfFullLengthRecords) {
    const auto record = Ramp(16000);
    inst.Waveforms.StoreChannelData(1, record, 16000, -0.5F, 1e-4F, 1, 12);
    struct Case {
        std::int32_t first, count, expectedCount;
    };
    const Case cases[] = {{0, 16000, 16000}, {8192, 100, 100}, {9000, 7000, 7000}, {12000, 9000, 4000}, {15999, 1, 1}};
    for (const auto& c : cases) {
        const auto t = inst.Waveforms.ExtractSamples(0, c.first, c.count);
        ASSERT_GE(t, 15) << c.first;
        const auto got = Samples(t);
        ASSERT_EQ(std::ssize(got), c.expectedCount) << c.first;
        EXPECT_EQ(got.front(), record[static_cast<std::size_t>(c.first)]);
        EXPECT_EQ(got.back(), record[static_cast<std::size_t>(c.first + c.expectedCount - 1)]);
        float start = 0, end = 0, interval = 0;
        inst.Waveforms.GetWaveformTimeRange(t, start, end, interval);
        EXPECT_FLOAT_EQ(start, static_cast<float>(c.first * 1e-4 - 0.5)) << c.first;
        EXPECT_FLOAT_EQ(interval, 1e-4F);
        inst.Waveforms.FreeTempWaveform(t);
    }
    for (std::int32_t first : {16000, 20000, -1}) EXPECT_EQ(inst.Waveforms.ExtractSamples(0, first, 10), 0) << first;
    EXPECT_EQ(inst.Waveforms.ExtractSamples(30, 0, 10), 0);

    // Time windows: backwards gives nothing, before the start begins at sample 0.
    EXPECT_EQ(inst.Waveforms.ExtractTimeWindow(0, 0.2F, 0.1F), 0);
    const auto t = inst.Waveforms.ExtractTimeWindow(0, -10.0F, -0.5F + 1e-4F * 10);
    ASSERT_GT(t, 0);
    EXPECT_EQ(Samples(t), Ramp(10));
    const auto late = inst.Waveforms.ExtractTimeWindow(0, -0.5F + 1e-4F * 15990, 100.0F);
    ASSERT_GT(late, 0);
    EXPECT_EQ(Samples(late), Ramp(10, 15990.0F));
}

TEST_F(WaveformStore, ResamplingFullLengthRecords) {
    EXPECT_EQ(inst.Waveforms.ResampleWaveform(0, 1, 2), 0); // empty slot
    constexpr int n = 16000;
    std::vector<float> sine(n);
    for (int i = 0; i < n; ++i)
        sine[static_cast<std::size_t>(i)] = std::sin(2 * std::numbers::pi_v<float> * 10 * i / n);
    inst.Waveforms.StoreChannelData(2, sine, n, 0.25F, 1e-4F, 1, 12);
    struct Case {
        std::int16_t p, q;
        std::int32_t length;
        float interval;
    };
    // length x q is beyond 16 bits for the last two: the counts must be wider.
    const Case cases[] = {{2, 1, 8000, 2e-4F},
                          {1, 2, 32000, 5e-5F},
                          {1, 1, 16000, 1e-4F},
                          {4, 4, 16000, 1e-4F},
                          {5, 3, 9600, 1e-4F * 5 / 3}};
    for (const auto& c : cases) {
        const auto t = inst.Waveforms.ResampleWaveform(1, c.p, c.q);
        ASSERT_GT(t, 0) << c.p << "/" << c.q;
        const auto got = Samples(t);
        ASSERT_EQ(std::ssize(got), c.length);
        float start = 0, end = 0, interval = 0;
        inst.Waveforms.GetWaveformTimeRange(t, start, end, interval);
        EXPECT_FLOAT_EQ(start, 0.25F);
        EXPECT_FLOAT_EQ(interval, c.interval);
        // A slow sine resampled is the same sine on the new grid.
        for (std::size_t k = 0; k < got.size(); k += got.size() / 16) {
            const double x = static_cast<double>(k) * c.p / c.q;
            EXPECT_NEAR(got[k], std::sin(2 * std::numbers::pi * 10 * x / n), 2e-3) << k;
        }
        inst.Waveforms.FreeTempWaveform(t);
    }
    // Beyond the library's 16-bit counts: an overflow for the caller, no temporary.
    const auto before = inst.Waveforms.WaveformCount();
    try {
        inst.Waveforms.ResampleWaveform(1, 1, 4);
        ADD_FAILURE() << "no overflow";
    } catch (const zp::AutomationError& e) {
        EXPECT_EQ(e.number(), 6);
    }
    EXPECT_EQ(inst.Waveforms.WaveformCount(), before);
}

// The panes of the slots are the trace display's (its unit tests).
TEST_F(WaveformStore, SlotQueriesOutOfRange) {
    const std::vector<float> one{1.0F};
    inst.Waveforms.StoreChannelData(1, one, 1, 0.75F, 0.5F, 1, 12);
    float start = 0, end = 0, interval = 0;
    inst.Waveforms.GetWaveformTimeRange(0, start, end, interval);
    EXPECT_EQ(end, start);
    for (std::int16_t bad : {-1, 25, 300}) {
        EXPECT_EQ(inst.Waveforms.GetWaveformTrace(bad), 1) << bad;
        EXPECT_EQ(inst.Waveforms.GetWaveformLength(bad), 0);
        EXPECT_TRUE(inst.Waveforms.IsWaveformEmpty(bad));
        EXPECT_EQ(inst.Waveforms.View(bad).Wave, nullptr);
    }
}

TEST_F(WaveformStore, VectorOperationsWorkOnSlots) {
    inst.Waveforms.StoreChannelData(1, Ramp(100), 100, 0, 1e-3F, 1, 12);
    inst.Waveforms.StoreChannelData(2, Ramp(100, 1.0F), 100, 0, 1e-3F, 1, 10);
    const auto t = inst.Waveforms.AllocateTempWaveform(100);
    ASSERT_GT(t, 0);
    EXPECT_EQ(inst.Waveforms.VectorVectorOp(t, 0, 5, 1), 0);
    const auto sum = Samples(t);
    ASSERT_EQ(sum.size(), 100u);
    EXPECT_EQ(sum[10], 21.0F);
    EXPECT_EQ(Slot(t).Wave.nBits, 10);
    EXPECT_EQ(inst.Waveforms.VectorOp(t, 0, 6), 0);
    EXPECT_EQ(Samples(t)[10], -10.0F);
    EXPECT_EQ(inst.Waveforms.VectorScalarOp(t, 0, 7, 2.0F), 0);
    EXPECT_EQ(Samples(t)[10], 20.0F);
    EXPECT_EQ(inst.Waveforms.ScalarVectorOp(t, 1.0F, 6, 0), 0);
    EXPECT_EQ(Samples(t)[10], -9.0F);
    try {
        inst.Waveforms.VectorOp(t, 99, 6);
        ADD_FAILURE() << "no subscript error";
    } catch (const zp::AutomationError& e) {
        EXPECT_EQ(e.number(), 9);
    }
}

TEST_F(WaveformStore, AChannelCopyIsOneCopyAndTellsNobody) {
    const auto memory = Ramp(300, 7.0F);
    inst.Waveforms.StoreSamples(zc::MemorySlot(2), memory, 300, 0.25F, 1e-4F, 1, 10);
    inst.Waveforms.MutableSlot(zc::MemorySlot(2)).Kind = zc::SlotMemoryData;
    const std::uint64_t before = inst.Waveforms.SamplesCopied();
    display.measured.clear();
    inst.Waveforms.StoreChannelCopy(3, zc::MemorySlot(2));
    EXPECT_EQ(inst.Waveforms.SamplesCopied() - before, 300U) << "one copy of each sample";
    EXPECT_TRUE(display.measured.empty()) << "the caller measures, not the store";
    EXPECT_TRUE(display.calls.empty());
    EXPECT_EQ(Slot(2).Kind, zc::SlotChannelData);
    EXPECT_EQ(Slot(2).Wave.startT, 0.25F);
    EXPECT_EQ(Slot(2).Wave.deltaT, 1e-4F);
    EXPECT_EQ(Slot(2).Wave.nBits, 10);
    const std::int32_t length = inst.Waveforms.GetWaveformLength(2);
    ASSERT_EQ(length, 300);
    std::vector<float> copy(static_cast<std::size_t>(length));
    inst.Waveforms.GetWaveformSamples(2, copy);
    EXPECT_EQ(copy, memory);

    // Nothing for a bad channel, a slot outside the table or the channel's own slot.
    const std::uint64_t after = inst.Waveforms.SamplesCopied();
    for (auto [channel, slot] : {std::pair<std::int16_t, std::int16_t>{0, 6}, {5, 6}, {3, 400}, {3, 2}, {3, -1}})
        inst.Waveforms.StoreChannelCopy(channel, slot);
    EXPECT_EQ(inst.Waveforms.SamplesCopied(), after);
    EXPECT_EQ(Slot(2).Wave.nPoints, 300);
}

TEST_F(WaveformStore, AViewLendsTheSlotsOwnSamples) {
    const auto channel = Ramp(50, 1.0F);
    inst.Waveforms.StoreChannelData(1, channel, 50, -0.5F, 2e-6F, 1, 12);
    const std::uint64_t before = inst.Waveforms.SamplesCopied();
    const WaveSpan view = inst.Waveforms.GetWaveformView(0);
    EXPECT_EQ(inst.Waveforms.SamplesCopied(), before) << "a view copies nothing";
    EXPECT_EQ(view.data, Slot(0).Wave.pData);
    EXPECT_EQ(view.count, 50);
    EXPECT_EQ(view.startT, -0.5F);
    EXPECT_EQ(view.deltaT, 2e-6F);
    EXPECT_EQ(view.nBits, 12);
    // Empty: a slot without data, outside the table, a single value.
    inst.Waveforms.StoreMemoryValue(0, zp::Variant(2.5F));
    for (std::int16_t slot : {std::int16_t{1}, std::int16_t{-1}, std::int16_t{500}, zc::MemorySlot(0)}) {
        const WaveSpan empty = inst.Waveforms.GetWaveformView(slot);
        EXPECT_EQ(empty.data, nullptr) << slot;
        EXPECT_EQ(empty.count, 0) << slot;
    }
}

// What one look at a slot gives agrees with the store's queries of it,
// whatever the slot holds.
TEST_F(WaveformStore, AViewOfASlotAgreesWithTheQueriesOfIt) {
    const auto channel = Ramp(40, 2.0F);
    inst.Waveforms.StoreChannelData(3, channel, 40, 0.125F, 5e-5F, 1, 10);
    inst.Waveforms.StoreMemoryValue(1, zp::Variant(4.5F));
    inst.Waveforms.StoreImportedData(2, Ramp(7, -3.0F), 7, -1.0F, 2e-3F, 2, 14);
    const std::int16_t temporary = inst.Waveforms.AllocateTempWaveform(12);
    ASSERT_GT(temporary, 0);
    // Samples behind a slot whose kind says it holds none (the caller sets the kind).
    inst.Waveforms.StoreSamples(zc::MemorySlot(8), channel, 40, 0, 1e-3F, 1, 12);
    struct Case {
        const char* what;
        std::int16_t slot;
        std::int16_t kind;
        std::int32_t length;
        bool samples;
    };
    const Case cases[] = {
        {"acquired channel", 2, zc::SlotChannelData, 40, true},
        {"empty channel", 0, zc::SlotEmpty, 0, false},
        {"single value", zc::MemorySlot(1), zc::SlotMemoryData, 1, false},
        {"imported memory", zc::MemorySlot(2), zc::SlotMemoryData, 7, true},
        {"temporary", temporary, zc::SlotTemporary, 0, false},
        {"samples of no kind", zc::MemorySlot(8), zc::SlotAllocated, 0, false},
    };
    for (const Case& c : cases) {
        const zc::SlotView view = inst.Waveforms.View(c.slot);
        EXPECT_EQ(view.Kind, c.kind) << c.what;
        EXPECT_EQ(view.Length, c.length) << c.what;
        EXPECT_EQ(view.Length, inst.Waveforms.GetWaveformLength(c.slot)) << c.what;
        EXPECT_EQ(view.Wave, &Slot(c.slot).Wave) << c.what;
        const WaveSpan lent = inst.Waveforms.GetWaveformView(c.slot);
        EXPECT_EQ(view.Samples.data(), c.samples ? lent.data : nullptr) << c.what;
        EXPECT_EQ(view.Samples.size(), c.samples ? static_cast<std::size_t>(c.length) : 0U) << c.what;
        if (c.samples) {
            EXPECT_EQ(std::vector<float>(view.Samples.begin(), view.Samples.end()), Samples(c.slot)) << c.what;
        }
        float start = -9, interval = -9;
        std::int16_t stride = -9, bits = -9;
        inst.Waveforms.GetWaveformScaling(c.slot, start, interval, stride, bits);
        if (c.kind == zc::SlotEmpty) continue; // the scaling query leaves its outputs alone
        EXPECT_EQ(view.Start, start) << c.what;
        EXPECT_EQ(view.Interval, interval) << c.what;
        EXPECT_EQ(view.Stride, stride) << c.what;
        EXPECT_EQ(view.Bits, bits) << c.what;
    }
    EXPECT_EQ(inst.Waveforms.View(2).Start, 0.125F);
    EXPECT_EQ(inst.Waveforms.View(zc::MemorySlot(2)).Stride, 2);
    for (std::int16_t outside : {-1, 500}) {
        const zc::SlotView view = inst.Waveforms.View(outside);
        EXPECT_EQ(view.Wave, nullptr) << outside;
        EXPECT_EQ(view.Kind, zc::SlotEmpty) << outside;
        EXPECT_TRUE(view.Samples.empty()) << outside;
    }
}

// A store made on its own, with no instrument: it tells its one listener of
// the stores whose measurements are due (acquired channel data, a copy into
// a memory) and of no other change, keeps the listener's answer as its
// result, and without a listener stores all the same.
TEST(WaveformStoreListener, ToldOfTheStoresThatAreMeasuredAndOfNothingElse) {
    struct Listener final : zc::WaveformListener {
        std::int16_t RecordStored(std::int16_t slot) override {
            told.push_back(slot);
            return answer;
        }
        void StoreFailed(const std::string& text) override { failures.push_back(text); }
        std::vector<std::int16_t> told;
        std::vector<std::string> failures;
        std::int16_t answer = 7;
    } listener;
    zc::WaveformStore store(&zc::Numeric);
    store.SetListener(&listener);
    const auto samples = Ramp(20, 1.0F);
    struct Case {
        const char* what;
        std::function<void()> op;
        std::vector<std::int16_t> told;
    };
    const Case cases[] = {
        {"channel data", [&] { store.StoreChannelData(2, samples, 20, 0, 1e-3F, 1, 12); }, {1}},
        {"copy into a memory", [&] { store.CopyToMemory(3, 1); }, {zc::MemorySlot(3)}},
        {"a channel kept as a copy", [&] { store.StoreChannelCopy(4, zc::MemorySlot(3)); }, {}},
        {"imported memory", [&] { store.StoreImportedData(5, samples, 20, 0, 1e-3F, 1, 12); }, {}},
        {"single value", [&] { store.StoreMemoryValue(6, zp::Variant(1.5F)); }, {}},
        {"samples into a slot", [&] { store.StoreSamples(zc::MemorySlot(7), samples, 20, 0, 1e-3F, 1, 12); }, {}},
        {"a temporary", [&] { store.FreeTempWaveform(store.AllocateTempWaveform(5)); }, {}},
        {"a cleared channel", [&] { store.ClearWaveform(1); }, {}},
    };
    for (const Case& c : cases) {
        listener.told.clear();
        c.op();
        EXPECT_EQ(listener.told, c.told) << c.what;
    }
    EXPECT_TRUE(listener.failures.empty());
    listener.answer = -3;
    EXPECT_EQ(store.StoreChannelData(1, samples, 20, 0, 1e-3F, 1, 12), -3);
    EXPECT_EQ(store.ApiResult(), -3);

    // A temporary that cannot be made: the listener is given why.
    store.SetAllocationFilter([](std::int64_t) { return false; });
    EXPECT_EQ(store.AllocateTempWaveform(10), 0);
    ASSERT_EQ(listener.failures.size(), 1U);
    EXPECT_FALSE(listener.failures[0].empty());

    // No listener: the same stores, result 0, the failure shown to nobody.
    store.SetListener(nullptr);
    EXPECT_EQ(store.AllocateTempWaveform(10), 0);
    store.SetAllocationFilter(nullptr);
    EXPECT_EQ(store.StoreChannelData(2, Ramp(9), 9, 0, 1e-3F, 1, 12), 0);
    EXPECT_EQ(store.ApiResult(), 0);
    EXPECT_EQ(store.GetWaveformLength(1), 9);
    EXPECT_EQ(listener.told.size(), 1U);
    EXPECT_EQ(listener.failures.size(), 1U);
}

} // namespace
} // namespace coretest
