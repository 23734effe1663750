// The measurement update of one 16,000-sample channel with the four readouts
// shown in both panes and auto-measure on, beside the library's
// DoMeasurement alone on the same record, measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zembra/display/measure.h"
#include "zembra/benchsupport/compare.h"
#include "zembra/core/instrument.h"
#include "zembra/core/setups.h"
#include "zembra/core/waveform_store.h"

namespace zc = zembra::core;
namespace zm = zembra::measure;

namespace {

constexpr int kSamples = 16000;

// Both panes shown, auto-measure on; labels kept as a window keeps them.
class Panes final : public zm::ReadoutView {
public:
    bool MeasPictureVisible() const override { return true; }
    bool StatPictureVisible() const override { return true; }
    bool AutoMeasureOn() const override { return true; }
    std::string Caption(zm::ReadoutField field, int index) const override {
        return m_text[static_cast<std::size_t>(field)][static_cast<std::size_t>(index & 3)];
    }
    void SetCaption(zm::ReadoutField field, int index, const std::string& text) override {
        m_text[static_cast<std::size_t>(field)][static_cast<std::size_t>(index & 3)] = text;
    }

private:
    std::string m_text[zm::kReadoutFieldCount][zm::kReadoutCount];
};

class Cursors final : public zm::MeasureDisplay {
public:
    void TraceOffsets(int, float& x, float& y) const override { x = y = 0.0f; }
    float ValueToFraction(float value, int, bool time) const override {
        return time ? value / 0.16f : (value + 2.0f) / 4.0f;
    }
    void SetCursorPosition(int cursor, float fraction) override { positions[cursor & 3] = fraction; }
    void UpdateCursorReadout(int) override {}
    void DrawCursorTrace(int, float, bool) override {}
    void AttachCursor(int, int) override {}
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    float positions[4]{};
};

// A 1 kHz sine of 1 V with a little noise, 10 us a sample.
std::vector<float> Record() {
    std::vector<float> y(kSamples);
    unsigned seed = 1;
    for (int i = 0; i < kSamples; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float noise = static_cast<float>((seed >> 16) & 0xFF) / 255.0f * 0.02f - 0.01f;
        y[static_cast<std::size_t>(i)] = std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) * 1e-5f) + noise;
    }
    return y;
}

void BM_UpdateMeasurementsAgainstDoMeasurement(benchmark::State& state) {
    zc::Instrument instrument;
    zc::MeasurementSetup setup = zc::FactoryMeasurements();
    Panes panes;
    Cursors cursors;
    zm::Measurements measurements(instrument, setup, panes, cursors);
    const std::vector<float> y = Record();
    instrument.Waveforms.StoreChannelData(1, y, kSamples, 0.0f, 1e-5f, 1, 12);
    measurements.SetDefaultReadouts();
    std::string error;
    const zm::DoMeasurementFn measure = zm::BindDoMeasurement(error);
    if (measure == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The reference measures the same eight records: the readouts and the
    // delay and level records as auto-measure builds them.
    measurements.UpdateMeasurements(0);
    zc::MeasurementSetup reference = setup;
    const WaveVector wave = instrument.Waveforms.Slots()[0].Wave;
    zembra::bench::Compare(
        state, 20, [&] { benchmark::DoNotOptimize(measurements.UpdateMeasurements(0)); },
        [&] {
            benchmark::DoNotOptimize(
                measure(&reference.Parameters, &wave, reference.MeasureItems.data(), 0, zm::kMeasuredItems));
        });
}
BENCHMARK(BM_UpdateMeasurementsAgainstDoMeasurement)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
