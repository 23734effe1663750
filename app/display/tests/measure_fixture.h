// What the measurement tests share: recorders of the readout labels, of the
// trace display's cursors and errors, of the link topics, and of the display
// port the store calls; an instrument whose store hands every stored slot to
// the measurements; and the square wave the readouts are checked on.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zembra/display/measure.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/instrument.h"
#include "zembra/core/setups.h"
#include "zembra/core/value_text.h"
#include "zembra/core/waveform_store.h"

namespace measuretest {

namespace zc = zembra::core;
namespace zm = zembra::measure;

// The main window's readout labels and menu state.
class ReadoutRecorder final : public zm::ReadoutView {
public:
    bool MeasPictureVisible() const override { return measShown; }
    bool StatPictureVisible() const override { return statShown; }
    bool AutoMeasureOn() const override { return autoMeasure; }
    std::string Caption(zm::ReadoutField field, int index) const override {
        auto it = captions.find({field, index});
        return it == captions.end() ? std::string() : it->second;
    }
    void SetCaption(zm::ReadoutField field, int index, const std::string& text) override {
        captions[{field, index}] = text;
        writes.emplace_back(field, index);
    }
    // Writes of one field (all indexes).
    int WritesOf(zm::ReadoutField field) const {
        int n = 0;
        for (const auto& w : writes)
            if (w.first == field) ++n;
        return n;
    }

    bool measShown = true;
    bool statShown = false;
    bool autoMeasure = false;
    std::map<std::pair<zm::ReadoutField, int>, std::string> captions;
    std::vector<std::pair<zm::ReadoutField, int>> writes;
};

// The trace display: a main window of `timeSpan` seconds from 0 and a volts
// axis from voltsLow to voltsHigh for every trace; cursor positions, the
// cursor readouts (differences in engineering text) and the attachments.
class DisplayRecorder final : public zm::MeasureDisplay {
public:
    void TraceOffsets(int trace, float& x, float& y) const override {
        x = xOffset[static_cast<std::size_t>(trace - 1)];
        y = yOffset[static_cast<std::size_t>(trace - 1)];
    }
    float ValueToFraction(float value, int, bool time) const override {
        return time ? (value - timeStart) / timeSpan : (value - voltsLow) / (voltsHigh - voltsLow);
    }
    void SetCursorPosition(int cursor, float fraction) override {
        positions[static_cast<std::size_t>(cursor)] = fraction;
    }
    void UpdateCursorReadout(int cursor) override {
        ++readoutUpdates;
        // Cursors 1 and 2 show their time difference, 3 and 4 their volts.
        if (cursor <= 2)
            timeDelta = zc::FormatEngineering((positions[2] - positions[1]) * timeSpan) + "s";
        else
            voltsDelta = zc::FormatEngineering((positions[4] - positions[3]) * (voltsHigh - voltsLow)) + "V";
    }
    void DrawCursorTrace(int cursor, float, bool) override { drawn.push_back(cursor); }
    void AttachCursor(int cursor, int trace) override { attached.emplace_back(cursor, trace); }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    std::array<float, 4> xOffset{};
    std::array<float, 4> yOffset{};
    float timeStart = 0.0f;
    float timeSpan = 10e-3f;
    float voltsLow = -2.0f;
    float voltsHigh = 2.0f;
    std::array<float, 5> positions{0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::string timeDelta;
    std::string voltsDelta;
    int readoutUpdates = 0;
    std::vector<int> drawn;
    std::vector<std::pair<int, int>> attached;
    std::vector<std::string> errors;
};

// The link topics, in call order.
class LinkRecorder final : public zc::LinkHooks {
public:
    void UpdateCursorsTopic() override { calls.push_back("Cursors"); }
    void UpdateMeasuresTopic() override { calls.push_back("Measures"); }
    void UpdateReadoutTopic() override { calls.push_back("Readout"); }
    void UpdateStatisticsTopic() override { calls.push_back("Statistics"); }
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls)
            if (c == name) ++n;
        return n;
    }
    std::vector<std::string> calls;
};

// The store's listener: the records it stores are measured by the object
// under test.
class DisplayPort final : public zc::WaveformListener {
public:
    std::int16_t RecordStored(std::int16_t slot) override {
        return measurements ? measurements->UpdateMeasurements(slot) : 0;
    }
    void StoreFailed(const std::string&) override {}
    zm::Measurements* measurements = nullptr;
};

// Runs of 100 samples at 0 V then 1 V, 1,000 samples at 10 us, 12 bits:
// 500 Hz, 50 % duty, mid crossings at 0.995 ms, 2.995 ms, ...
inline std::vector<float> SquareWave(float low = 0.0f, float high = 1.0f) {
    std::vector<float> samples(1000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 100) % 2 == 0 ? low : high;
    return samples;
}
inline constexpr float kSquareDeltaT = 10e-6f;

// A flat record of one value.
inline std::vector<float> Flat(float value, std::size_t n = 200) { return std::vector<float>(n, value); }

// One instrument with the recorders plugged in and the program's factory
// measurement setup.
class MeasureTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup = zc::FactoryMeasurements();
        instrument.SetLinks(&links);
        instrument.Waveforms.SetListener(&port);
        measurements = std::make_unique<zm::Measurements>(instrument, setup, view, display);
        port.measurements = measurements.get();
        instrument.Waveforms.InitWaveformStore();
    }
    void TearDown() override {
        port.measurements = nullptr;
        instrument.Waveforms.SetListener(nullptr);
        instrument.SetLinks(nullptr);
    }
    // Stores a record on display channel 1..4 (slot channel - 1).
    std::int16_t Store(std::int16_t channel, const std::vector<float>& samples, float deltaT = kSquareDeltaT) {
        return instrument.Waveforms.StoreChannelData(channel, samples, static_cast<std::int32_t>(samples.size()), 0.0f,
                                                     deltaT, 1, 12);
    }
    MeasureItem& Item(int i) { return setup.MeasureItems[static_cast<std::size_t>(i)]; }
    std::string Text(zm::ReadoutField field, int index) const { return view.Caption(field, index); }

    zc::Instrument instrument;
    zc::MeasurementSetup setup;
    ReadoutRecorder view;
    DisplayRecorder display;
    LinkRecorder links;
    DisplayPort port;
    std::unique_ptr<zm::Measurements> measurements;
};

} // namespace measuretest
