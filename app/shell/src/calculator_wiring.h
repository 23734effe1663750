// The signal calculator joined into the program: the one CalculatorKeypad
// of the main window, its parser control (hosted as grmSigCalc), and the
// calculator's ports over the program (forms layer, the trace display,
// which plots and places the traces, the chart's pane count, the channel
// panels and the window's keypad).
//
// The window's keypad (WaveformFrame on ScopePanel) is the calculator's
// only keypad: the lang::CalculatorFrame made with the wiring gives its keys
// and panels their captions, tips, help topics and handlers, and the
// keyboard map presses the same keys.
//
// Measurements and readouts come from another part of the program: until the
// shell sets measureWaveform / setReadout, "Meas" answers "Measurements not
// available" (a NaN result) and a readout is refused.
//
// Ownership: the shell owns one CalculatorWiring; it refers to the
// instrument, the main window and the trace display, which outlive it.
// Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zembra/lang/calculator_frame.h"
#include "zembra/lang/calculator_keypad.h"
#include "zembra/lang/calculator_ports.h"

namespace zembra::core {
class Instrument;
}
namespace zembra::display {
class ScopeDisplay;
}

namespace zembra::window {
class ScopePanel;
} // namespace zembra::window

namespace zembra::shell {

// The calculator's parser control as the registry knows it.
inline constexpr const char* kCalculatorParserProgId = "Marvex.Parser.1";
inline constexpr const char* kCalculatorParserModule = "libmxparser.so";

class CalculatorWiring final : public lang::CalculatorPorts {
public:
    CalculatorWiring(core::Instrument& inst, window::ScopePanel& window, display::ScopeDisplay& display);
    ~CalculatorWiring() override;
    CalculatorWiring(const CalculatorWiring&) = delete;
    CalculatorWiring& operator=(const CalculatorWiring&) = delete;

    lang::CalculatorKeypad& Keypad() { return *m_keypad; }
    lang::CalculatorFrame& Frame() { return *m_frame; }

    // Step 4 of the panel's set-up: creates the parser control through the
    // registry by its programmatic id (kCalculatorParserProgId, module
    // kCalculatorParserModule) on grmSigCalc's site, hosts it there and gives
    // it the calculator's grammar (once), then InitCalculator with the
    // window's KbdReadout. When the control cannot be created (the module is
    // not registered or not loadable) or refuses the grammar, ShowError says
    // so once, the keypad's keys are turned off and greyed, and the rest of
    // the program runs on; a later call does not try or tell again.
    void InitCalculator();
    // False once the calculator has been left without its parser.
    bool ParserAvailable() const { return m_parser != nullptr; }

    // Set by the shell when the measurements are joined; empty until then.
    // measureWaveform(quantity 0..13, slot) -> value in the waveform's units.
    std::function<float(std::int16_t quantity, std::int16_t slot)> measureWaveform;
    // setReadout(readout 0..3, slot, quantity, edge) -> false when refused.
    std::function<bool(std::int16_t readout, std::int16_t slot, std::int16_t quantity, std::int16_t edge)> setReadout;

    // --- lang::CalculatorPorts.
    void Beep() override;
    void ShowError(const std::string& text) override;
    void PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) override;
    void PlotXYMemories(std::int16_t slotX, std::int16_t slotY, bool redraw, bool erase) override;
    std::int16_t PaneCount() const override;
    void SetTracePane(std::int16_t trace, std::int16_t pane) override;
    std::vector<lang::ShownTrace> ShownTraces() const override;
    std::int16_t TraceShowing(std::int16_t slot) const override;
    std::int16_t GetWaveformScreen(std::int16_t slot) override;
    void SetWaveformScreen(std::int16_t slot, std::int16_t pane) override;
    std::int16_t FindWaveformOnScreen(std::int16_t pane) override;
    float MeasureWaveform(std::int16_t quantity, std::int16_t slot) override;
    bool SetReadout(std::int16_t readout, std::int16_t slot, std::int16_t quantity, std::int16_t edge) override;
    void BringChannelForward(std::int16_t channel) override;
    void ShowKeyPage(std::int16_t a, std::int16_t b) override;

private:
    core::Instrument& m_inst;
    window::ScopePanel& m_w;
    display::ScopeDisplay& m_display;
    std::shared_ptr<platform::Control> m_parser;
    bool m_parserRefused = false; // told once; not tried again
    std::unique_ptr<lang::FormsEntryLabel> m_entry;
    std::unique_ptr<lang::CalculatorKeypad> m_keypad;
    std::unique_ptr<lang::CalculatorFrame> m_frame;
};

} // namespace zembra::shell
