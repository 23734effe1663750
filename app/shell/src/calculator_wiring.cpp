// The signal calculator over the program: its parser control, its keypad
// on the main window and its ports.
#include "calculator_wiring.h"

#include <cmath>
#include <exception>
#include <limits>
#include <string_view>

#include "zembra/chart/chart_model.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/form.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/control_host.h"
#include "zembra/window/keyboard_map.h"
#include "zembra/window/scope_panel.h"

namespace zembra::shell {

// Joins the signal calculator to the program. The constructor builds the keypad over this object's
// ports, then the frame over the window's keypad controls and that keypad, so the keypad must
// exist first. InitCalculator makes and hosts the parser control at most once, creates the entry
// label over KbdReadout, and turns the keys and frame on only while a parser is held. The port
// methods forward to the instrument's display, the trace display, the chart or the window.
// Measurements and readouts go through the callbacks the shell may set.
CalculatorWiring::CalculatorWiring(core::Instrument& inst, window::ScopePanel& window, display::ScopeDisplay& display)
    : m_inst(inst), m_w(window), m_display(display) {
    m_keypad = std::make_unique<lang::CalculatorKeypad>(inst, *this);
    m_frame = std::make_unique<lang::CalculatorFrame>(window.KeypadControls(), *m_keypad);
}

CalculatorWiring::~CalculatorWiring() {
    // The frame refers to the keypad, so it is reset first; the parser control is unhosted from
    // grmSigCalc only when one was hosted.
    m_frame.reset();
    m_keypad.reset();
    if (m_parser) m_w.grmSigCalc.Host(nullptr);
}

void CalculatorWiring::InitCalculator() {
    window::ScopePanel& w = m_w;
    // A parser already held, or one refused before, skips creation, so a repeated call only
    // re-initialises the keypad.
    if (!m_parser && !m_parserRefused) {
        static_assert(std::string_view(kCalculatorParserProgId) == parserctl::kMxparserProgId);
        // Starts as a failure, so a creation that never sets it still reads as failed.
        platform::HResult result = platform::kE_Fail;
        std::string error;
        std::shared_ptr<platform::Control> control =
            platform::CreateControl(kCalculatorParserProgId, &w.grmSigCalc.Site(), {}, &result, &error);
        auto parser = platform::QueryInterface<parserctl::MxparserGrammar>(control);
        std::string why;
        // A null control and one without the parser interface both land here; an empty error
        // string gets the generic text.
        if (!parser) {
            why = "Zembra cannot create the calculator's parser control " + std::string(kCalculatorParserProgId) +
                  " (module " + kCalculatorParserModule +
                  "): " + (error.empty() ? std::string("the object made is not the parser control") : error) +
                  "\nThe signal calculator is turned off. Register the module with: zembra-regsvr " +
                  kCalculatorParserModule;
        } else {
            const std::span<const std::uint8_t> image = lang::CalculatorGrammarImage();
            std::string refused;
            // The grammar image is copied into a vector for the parser; a refusal leaves its
            // reason in refused.
            if (!parser->TakeImage(std::vector<std::uint8_t>(image.begin(), image.end()), &refused))
                why =
                    "The calculator's grammar cannot be loaded: " + refused + "\nThe signal calculator is turned off.";
        }
        // An empty reason means both steps passed; only then is the control hosted and kept,
        // otherwise the refusal is remembered and shown once.
        if (why.empty()) {
            w.grmSigCalc.Host(control);
            m_parser = std::move(control);
        } else {
            m_parserRefused = true;
            ShowError(why);
        }
    }
    // Made on the first call and reused afterwards.
    if (!m_entry) m_entry = std::make_unique<lang::FormsEntryLabel>(w.KbdReadout);
    m_keypad->InitCalculator(*m_entry, m_parser);
    // Without a parser the keypad stays in place, but its keys and frame are disabled.
    m_keypad->SetKeysEnabled(m_parser != nullptr);
    m_frame->Frame().SetEnabled(m_parser != nullptr);
}

void CalculatorWiring::Beep() { forms::Application::Instance().Beep(); }

void CalculatorWiring::ShowError(const std::string& text) { lang::ShowCalculatorError(text); }

void CalculatorWiring::PlotWaveform(std::int16_t traceOrSlot, bool redraw, bool erase) {
    m_inst.Display().PlotWaveform(traceOrSlot, redraw, erase);
}

void CalculatorWiring::PlotXYMemories(std::int16_t slotX, std::int16_t slotY, bool redraw, bool erase) {
    m_display.Traces().PlotXYMemories(slotX, slotY, redraw, erase);
}

std::int16_t CalculatorWiring::PaneCount() const { return m_w.Chart().PaneCount(); }

void CalculatorWiring::SetTracePane(std::int16_t trace, std::int16_t pane) {
    m_display.Traces().SetTracePane(trace, pane);
}

std::vector<lang::ShownTrace> CalculatorWiring::ShownTraces() const {
    // The display's own map of which slot each display trace draws (the
    // stored X-Y pair is no slot).
    std::vector<lang::ShownTrace> shown;
    const display::TraceDisplay& traces = m_display.Traces();
    for (std::int16_t d = display::kFirstDisplayTrace; d <= display::kLastDisplayTrace; ++d) {
        const std::int16_t slot = traces.MapOf(d);
        // Negative slots (nothing drawn) and the X-Y pair entry are left out, so only real slot
        // numbers reach the calculator.
        if (slot >= 0 && slot != display::kXYPairEntry) shown.push_back({d, slot});
    }
    return shown;
}

std::int16_t CalculatorWiring::TraceShowing(std::int16_t slot) const { return m_display.Traces().TraceShowing(slot); }

std::int16_t CalculatorWiring::GetWaveformScreen(std::int16_t slot) {
    return m_display.Traces().GetWaveformScreen(slot);
}

void CalculatorWiring::SetWaveformScreen(std::int16_t slot, std::int16_t pane) {
    m_display.Traces().SetWaveformScreen(slot, pane);
}

std::int16_t CalculatorWiring::FindWaveformOnScreen(std::int16_t pane) {
    return m_display.Traces().FindWaveformOnScreen(pane);
}

float CalculatorWiring::MeasureWaveform(std::int16_t quantity, std::int16_t slot) {
    // Without a callback the error is shown and NaN is returned in place of a value.
    if (measureWaveform) return measureWaveform(quantity, slot);
    ShowError("Measurements not available");
    return std::numeric_limits<float>::quiet_NaN();
}

bool CalculatorWiring::SetReadout(std::int16_t readout, std::int16_t slot, std::int16_t quantity, std::int16_t edge) {
    // Without a callback the readout is refused.
    return setReadout ? setReadout(readout, slot, quantity, edge) : false;
}

void CalculatorWiring::BringChannelForward(std::int16_t channel) {
    // Channels outside 1 to 4 are ignored.
    if (channel >= 1 && channel <= 4) window::BringChannelPanelForward(m_w, channel);
}

void CalculatorWiring::ShowKeyPage(std::int16_t a, std::int16_t b) { m_frame->ShowKeyPage(a, b); }

} // namespace zembra::shell
