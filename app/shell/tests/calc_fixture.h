// What the calculator's tests on the program share: a started shell on the
// simulated instrument (manual clock) with one record of channels 1 and 2,
// the window's keys pressed by key code, and the display hooks watched so a
// plotted slot's samples can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calculator_wiring.h"
#include "menus_fixture.h"
#include "zembra/core/core_hooks.h"
#include "zembra/lang/calculator_frame.h"

namespace calctest {

using namespace menustest;
namespace lang = zembra::lang;

// Forwards every call to the program's display hooks and keeps the samples
// of each slot plotted (PlotWaveform without redraw or erase) at that moment.
class WatchedDisplay final : public zc::DisplayHooks {
public:
    WatchedDisplay(zc::WaveformStore& store, zc::DisplayHooks& inner) : m_store(store), m_inner(inner) {}
    void PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) override {
        if (!redraw && !erase && traceOrSlot >= 0 && !m_store.IsWaveformEmpty(traceOrSlot)) {
            std::vector<float> samples(static_cast<std::size_t>(m_store.GetWaveformLength(traceOrSlot)));
            m_store.GetWaveformSamples(traceOrSlot, samples);
            plotted.push_back(std::move(samples));
        }
        m_inner.PlotWaveform(traceOrSlot, redraw, erase);
    }
    void PlotXYChannels(std::int16_t x, std::int16_t y, bool erase) override { m_inner.PlotXYChannels(x, y, erase); }
    void SetTraceTimeOffsets(bool zoom, bool defer) override { m_inner.SetTraceTimeOffsets(zoom, defer); }
    void SetTimeWindowSpan(bool zoom, bool noRedraw) override { m_inner.SetTimeWindowSpan(zoom, noRedraw); }
    void ShowError(const std::string& text) override { m_inner.ShowError(text); }

    std::vector<std::vector<float>> plotted;

private:
    zc::WaveformStore& m_store;
    zc::DisplayHooks& m_inner;
};

class CalcFixture : public MenusFixture {
protected:
    void TearDown() override {
        if (m_shell && m_watched) m_shell->inst.SetDisplay(m_inner);
        m_watched.reset();
        MenusFixture::TearDown();
    }
    // Started, one record on channels 1 and 2, the display watched.
    zs::Shell& Ready() {
        zs::Shell& shell = Started();
        Acquire(shell);
        m_inner = &shell.inst.Display();
        m_watched = std::make_unique<WatchedDisplay>(shell.inst.Waveforms, *m_inner);
        shell.inst.SetDisplay(m_watched.get());
        return shell;
    }
    lang::CalculatorFrame& Frame() { return m_shell->Calculator().Frame(); }
    // The window's key of a key code, clicked as the forms layer does.
    void Keys(std::initializer_list<int> codes) {
        for (int code : codes) {
            zf::CommandButton* key = Frame().Key(code);
            ASSERT_NE(key, nullptr) << code;
            key->Press();
        }
    }
    std::vector<float> Samples(std::int16_t slot) {
        std::vector<float> out(static_cast<std::size_t>(m_shell->inst.Waveforms.GetWaveformLength(slot)));
        m_shell->inst.Waveforms.GetWaveformSamples(slot, out);
        return out;
    }

    zc::DisplayHooks* m_inner = nullptr;
    std::unique_ptr<WatchedDisplay> m_watched;
};

} // namespace calctest
