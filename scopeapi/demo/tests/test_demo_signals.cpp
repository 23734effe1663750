// Tests of the simulated back end's signal tables, built into the test from
// the back end's own source: each entry as the extended-precision formula
// gives it, rounded to single.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "../src/demo_scope.h"

namespace sd = zembra::scopedemo;

TEST(DemoSignals, EveryEntryIsTheExtendedPrecisionFormulaRoundedToSingle) {
    const sd::DemoSignals& signals = sd::Signals();
    constexpr float kStep = 0.034906585f;
    for (int i = 0; i < sd::kSignalLength; ++i) {
        SCOPED_TRACE(i);
        const long double x = static_cast<float>(static_cast<long double>(i) * kStep);
        EXPECT_EQ(signals.a[static_cast<std::size_t>(i)], static_cast<float>(2.0L * std::sin(10.0L * x) * std::sin(x)));
        EXPECT_EQ(signals.b[static_cast<std::size_t>(i)], static_cast<float>(3.0L * std::cos(x)));
    }
    EXPECT_EQ(&sd::Signals(), &signals); // computed once
}

namespace {

// FNV-1a over the bytes of a value.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    template <typename T>
    void Add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    }
};

} // namespace

// Every record the simulated scope makes, sample for sample, in codes and in
// volts, against a digest taken from the generator as it was before records
// were copied from repeated tables: every volts/div entry on both signals,
// record lengths below, at and across a table lap up to the largest, one to
// four channels, the auto mode and every normal-mode trigger type, volts read
// with the record, after it and after the scale changed under it.
TEST(DemoRecords, EveryRecordIsTheGeneratorsOfBefore) {
    namespace sa = zembra::scopeapi;
    sd::LibraryRandom() = sd::PseudoRandom{};
    Digest d;
    std::int64_t samples = 0;
    constexpr std::int32_t kLengths[] = {1, 7, 359, 360, 361, 721, 4000, 16000};
    constexpr std::int32_t kTriggers[][2] = {{sa::AutoTigger, 0},
                                             {sa::NormalTrigger, sa::TriggerAboveLevel},
                                             {sa::NormalTrigger, sa::TriggerBelowLevel},
                                             {sa::NormalTrigger, sa::TriggerPosEdge},
                                             {sa::NormalTrigger, sa::TriggerNegEdge}};
    for (std::int32_t channels = 1; channels <= 4; ++channels) {
        for (const auto& trigger : kTriggers) {
            for (std::int32_t length : kLengths) {
                sd::DemoScope scope;
                scope.SetChnNum(channels);
                scope.SetSamplesNum(length, 0.0f);
                for (std::int32_t vdiv = 0; vdiv < sd::kVDivCount; ++vdiv) {
                    for (std::int32_t chn = 0; chn < channels; ++chn)
                        scope.SetChannel(chn, 0, 1, chn, 1, 0.0f, (vdiv + chn) % sd::kVDivCount);
                    scope.SetTrigger(trigger[0], trigger[1], vdiv % 2, 0.0f, 0.3f * static_cast<float>(vdiv % 3), -0.5f,
                                     0);
                    scope.Stop();
                    scope.Start(0);
                    for (int poll = 0; poll < 3; ++poll) {
                        d.Add(scope.Status());
                        for (std::int32_t chn = 0; chn < channels; ++chn) {
                            const std::int32_t n = scope.GetnPoints(chn);
                            d.Add(n);
                            const std::int16_t* codes = scope.GetCodes(chn);
                            const float* volts = scope.GetVolts(chn);
                            if (n <= 0 || codes == nullptr || volts == nullptr) continue;
                            for (std::int32_t j = 0; j < n; ++j) {
                                d.Add(codes[j]);
                                d.Add(volts[j]);
                            }
                            samples += n;
                        }
                    }
                    // The same record read on another scale converts its codes again.
                    scope.SetChannel(0, 0, 1, 0, 1, 0.0f, (vdiv + 5) % sd::kVDivCount);
                    if (const float* volts = scope.GetVolts(0))
                        for (std::int32_t j = 0; j < scope.GetnPoints(0); ++j) d.Add(volts[j]);
                }
            }
        }
    }
    EXPECT_GT(samples, 1000000);
    EXPECT_EQ(d.h, 0x50effab5ad6ab249u) << std::hex << d.h;
}
