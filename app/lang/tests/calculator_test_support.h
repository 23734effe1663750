// Test helpers of the calculator: recording ports (display, measurements,
// panel, key pages, message boxes), recording link topics, and a small
// store with channels 1 and 2 of 1,000 samples at 1 us.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zembra/lang/calculator_ports.h"
#include "zembra/lang/til.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"

namespace zembra::lang::testing {

namespace zc = core;

class RecordingPorts : public CalculatorPorts {
public:
    void Beep() override { ++beeps; }
    void ShowError(const std::string& text) override {
        ++beeps;
        errors.push_back(text);
    }
    void PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) override {
        calls.push_back("Plot " + std::to_string(traceOrSlot) + (redraw ? " redraw" : "") + (erase ? " erase" : ""));
        if (!erase && traceOrSlot >= 0) plotted.push_back(traceOrSlot);
        if (onPlot) onPlot(traceOrSlot);
    }
    // Takes the pair as the display does; with a store set it lets the pair
    // go at once (its temporaries freed), without one it keeps them.
    void PlotXYMemories(std::int16_t x, std::int16_t y, bool, bool) override {
        calls.push_back("PlotXY " + std::to_string(x) + " " + std::to_string(y));
        if (store) {
            store->Waveforms.FreeTempWaveform(x);
            if (y != x) store->Waveforms.FreeTempWaveform(y);
        }
    }
    std::int16_t PaneCount() const override { return panes; }
    void SetTracePane(std::int16_t trace, std::int16_t pane) override {
        calls.push_back("Pane " + std::to_string(trace) + " " + std::to_string(pane));
    }
    std::vector<ShownTrace> ShownTraces() const override { return shown; }
    std::int16_t TraceShowing(std::int16_t slot) const override {
        for (const ShownTrace& t : shown)
            if (t.slot == slot) return t.trace;
        return 0;
    }
    // The panes recorded for the slots (1 until recorded otherwise).
    std::int16_t GetWaveformScreen(std::int16_t slot) override {
        const auto it = screens.find(slot);
        return it == screens.end() ? std::int16_t{1} : it->second;
    }
    void SetWaveformScreen(std::int16_t slot, std::int16_t pane) override {
        screens[slot] = pane >= 1 && pane <= 4 ? pane : std::int16_t{1};
    }
    // The shown slot of lowest number on the pane.
    std::int16_t FindWaveformOnScreen(std::int16_t pane) override {
        std::int16_t found = -1;
        for (const ShownTrace& t : shown)
            if (GetWaveformScreen(t.slot) == pane && (found < 0 || t.slot < found)) found = t.slot;
        return found;
    }
    float MeasureWaveform(std::int16_t quantity, std::int16_t slot) override {
        calls.push_back("Measure " + std::to_string(quantity) + " " + std::to_string(slot));
        return measured;
    }
    bool SetReadout(std::int16_t readout, std::int16_t slot, std::int16_t quantity, std::int16_t edge) override {
        calls.push_back("Readout " + std::to_string(readout) + " " + std::to_string(slot) + " " +
                        std::to_string(quantity) + " " + std::to_string(edge));
        return readoutAccepted;
    }
    void BringChannelForward(std::int16_t channel) override { calls.push_back("Forward " + std::to_string(channel)); }
    void ShowKeyPage(std::int16_t a, std::int16_t b) override {
        pages.push_back(std::to_string(a) + "," + std::to_string(b));
    }

    int beeps = 0;
    std::vector<std::string> errors;
    std::vector<std::string> calls;
    std::vector<std::int16_t> plotted;
    std::vector<std::string> pages;
    std::vector<ShownTrace> shown;
    std::map<std::int16_t, std::int16_t> screens;
    std::int16_t panes = 1;
    float measured = 0.5f;
    bool readoutAccepted = true;
    zc::Instrument* store = nullptr; // where an X-Y pair's temporaries are freed
    std::function<void(std::int16_t)> onPlot;
};

// The instrument's display port and its store's listener as far as the
// calculator's work reaches them: nothing measured (-1), the store's
// failures shown through the ports; plugged in for its lifetime.
class ShownDisplay final : public zc::DisplayHooks, public zc::WaveformListener {
public:
    ShownDisplay(zc::Instrument& inst, RecordingPorts& ports) : m_inst(inst), m_ports(ports) {
        inst.SetDisplay(this);
        inst.Waveforms.SetListener(this);
    }
    ~ShownDisplay() override {
        m_inst.SetDisplay(nullptr);
        m_inst.Waveforms.SetListener(nullptr);
    }
    ShownDisplay(const ShownDisplay&) = delete;
    ShownDisplay& operator=(const ShownDisplay&) = delete;
    void PlotWaveform(std::int16_t, bool, bool) override {}
    void PlotXYChannels(std::int16_t, std::int16_t, bool) override {}
    std::int16_t RecordStored(std::int16_t) override { return -1; }
    void StoreFailed(const std::string& text) override { m_ports.ShowError(text); }
    void SetTraceTimeOffsets(bool, bool) override {}
    void SetTimeWindowSpan(bool, bool) override {}
    void ShowError(const std::string& text) override { m_ports.ShowError(text); }

private:
    zc::Instrument& m_inst;
    RecordingPorts& m_ports;
};

class RecordingLinks final : public zc::LinkHooks {
public:
    void UpdateCursorsTopic() override { topics.push_back("Cursors"); }
    void UpdateMeasuresTopic() override { topics.push_back("Measures"); }
    void UpdateReadoutTopic() override { topics.push_back("Readout"); }
    void UpdateStatisticsTopic() override { topics.push_back("Statistics"); }
    std::vector<std::string> topics;
};

// Samples a, a + step, a + 2 step, ...
inline std::vector<float> Ramp(int n, float a, float step) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = a + step * static_cast<float>(i);
    return v;
}

inline void StoreChannel(zc::WaveformStore& store, std::int16_t channel, const std::vector<float>& samples, float start,
                         float interval) {
    store.StoreChannelData(channel, samples, static_cast<std::int32_t>(samples.size()), start, interval, 1, 12);
}

inline std::vector<float> Samples(zc::WaveformStore& store, std::int16_t slot) {
    std::vector<float> v(static_cast<std::size_t>(store.GetWaveformLength(slot)));
    store.GetWaveformSamples(slot, v);
    return v;
}

// Temporaries that hold a calculation (slots 15 and up of kind temporary).
inline int TemporariesInUse(zc::WaveformStore& store) {
    int n = 0;
    for (std::int16_t s = zc::kFirstTempSlot; s <= store.WaveformCount(); ++s)
        if (store.Slots()[static_cast<std::size_t>(s)].Kind == zc::SlotTemporary) ++n;
    return n;
}

} // namespace zembra::lang::testing
