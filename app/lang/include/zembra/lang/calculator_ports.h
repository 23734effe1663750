// What the signal calculator asks of the rest of the program, as interfaces
// of its own: the entry label it writes lines and results into, and the
// ports to the trace display, the measurements, the front panel and the
// keypad's pages. The main window plugs real implementations in; tests plug
// recorders. Every call runs on the window thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zembra::lang {

// The entry label (KbdReadout): the text of the line being keyed, or a
// result. Positions into it are 1-based byte positions.
class EntryLabel {
public:
    virtual ~EntryLabel() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& text) = 0;
};

// A label that only keeps its text: the headless calculator's and the tests'.
class TextLabel final : public EntryLabel {
public:
    std::string Caption() const override { return m_text; }
    void SetCaption(const std::string& text) override { m_text = text; }

private:
    std::string m_text;
};

// One display trace (1..4) and the waveform slot it shows.
struct ShownTrace {
    std::int16_t trace = 0;
    std::int16_t slot = 0;
};

class CalculatorPorts {
public:
    virtual ~CalculatorPorts() = default;

    // --- The main window.
    virtual void Beep() = 0;
    // Beeps, then shows text in a critical message box titled with the
    // application's title; returns when the user closes it.
    virtual void ShowError(const std::string& text) = 0;

    // --- The trace display.
    // Plots a slot on its display trace, or erases display trace 1..4.
    virtual void PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) = 0;
    // The X-Y plot of two stored waveforms (chart trace 99). The display
    // takes the pair's slots: it frees their temporaries when it lets the
    // pair go (a new pair, an erase), so the caller gives them back no more.
    virtual void PlotXYMemories(std::int16_t slotX, std::int16_t slotY, bool redraw, bool erase) = 0;
    // The chart's pane count (1, 2 or 4).
    virtual std::int16_t PaneCount() const = 0;
    // Moves chart trace `trace` to pane `pane` (TraceIndex, TracePane, then
    // TraceCommand 6).
    virtual void SetTracePane(std::int16_t trace, std::int16_t pane) = 0;
    // The display traces that show a waveform, in trace order, each with
    // the slot it is drawn from.
    virtual std::vector<ShownTrace> ShownTraces() const = 0;
    // The display trace (1..4) the slot is drawn on, 0 when it is not shown:
    // a channel's own trace, or trace 3 or 4 for a memory or a result.
    virtual std::int16_t TraceShowing(std::int16_t slot) const = 0;
    // The pane (screen 1..4) the display records for a slot, -1 for a slot
    // outside the store; a pane outside 1..4 is recorded as 1.
    virtual std::int16_t GetWaveformScreen(std::int16_t slot) = 0;
    virtual void SetWaveformScreen(std::int16_t slot, std::int16_t pane) = 0;
    // The first slot on pane `pane` that holds samples and is shown; -1 for none.
    virtual std::int16_t FindWaveformOnScreen(std::int16_t pane) = 0;

    // --- The measurements.
    // Measurement `quantity` (0..13) of the slot's waveform.
    virtual float MeasureWaveform(std::int16_t quantity, std::int16_t slot) = 0;
    // Readout 0..3 shows `quantity` of `slot` at edge `edge`; false when refused.
    virtual bool SetReadout(std::int16_t readout, std::int16_t slot, std::int16_t quantity, std::int16_t edge) = 0;

    // --- The front panel and the keypad.
    // Brings channel n's (1..4) panel forward, as Alt+n does.
    virtual void BringChannelForward(std::int16_t channel) = 0;
    // Shows one key page: a = 0 the digit page; a != 0, b = 0 the voltage
    // measurements; a != 0, b = -1 the time measurements.
    virtual void ShowKeyPage(std::int16_t a, std::int16_t b) = 0;
};

} // namespace zembra::lang
