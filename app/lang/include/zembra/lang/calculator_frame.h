// The calculator's keypad on the main window, on the forms layer (no Qt
// here; the forms layer's bindings draw it): the frame WaveformFrame with its
// five panels and keys, their tool tips and help topics, the three key
// pages, and the entry label KbdReadout as the calculator's EntryLabel.
// The keys only forward to CalculatorKeypad; the keyboard map calls the
// keypad's same operations. Also the program's error report for the
// calculator: ShowCalculatorError. Window thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "zembra/lang/calculator_keypad.h"
#include "zembra/lang/calculator_ports.h"
#include "zembra/forms/controls.h"

namespace zembra::lang {

// Help contexts of the keypad's panels.
constexpr int kHelpKeypad = 3008;      // WaveformFrame, LeftWaveformButtons, RightWaveformButtons
constexpr int kHelpDigitPage = 3009;   // MiddleWaveformButtons
constexpr int kHelpMeasurePages = 143; // MeasKeyPanel, MeasKeyPanelMore

// Beeps (the application's beep), then shows text in a critical message box
// titled "Zembra"; returns when the user closes it.
void ShowCalculatorError(const std::string& text);

// The entry label KbdReadout seen by the calculator.
class FormsEntryLabel final : public EntryLabel {
public:
    explicit FormsEntryLabel(forms::Label& label) : m_label(label) {}
    std::string Caption() const override { return m_label.Caption(); }
    void SetCaption(const std::string& text) override { m_label.SetCaption(text); }

private:
    forms::Label& m_label;
};

class CalculatorFrame {
public:
    // Builds the frame inside parent (a form or a container of it). Neither
    // is owned; both must outlive the frame.
    CalculatorFrame(forms::Container& parent, CalculatorKeypad& keypad);
    ~CalculatorFrame();
    CalculatorFrame(const CalculatorFrame&) = delete;
    CalculatorFrame& operator=(const CalculatorFrame&) = delete;

    // a = 0 the digit page; a != 0, b = 0 the voltage page; b = -1 the time page.
    void ShowKeyPage(std::int16_t a, std::int16_t b);

    forms::Frame& Frame() { return *m_frame; }
    forms::Panel3D& LeftPanel() { return *m_left; }
    forms::Panel3D& RightPanel() { return *m_right; }
    forms::Panel3D& DigitPanel() { return *m_middle; }
    forms::Panel3D& VoltagePanel() { return *m_measures; }
    forms::Panel3D& TimePanel() { return *m_measuresMore; }
    // The key of a key code 0..27 (null for none).
    forms::CommandButton* Key(int code) const;
    // MeasKey(i), i = 0..23.
    forms::CommandButton* MeasKey(int i) const;

private:
    forms::Panel3D* MakePanel(const char* name, int helpContext, int left, int top, int width, int height);
    forms::CommandButton* MakeKey(forms::Panel3D& panel, const std::string& name, int index, const std::string& caption,
                                  const std::string& tip, int left, int top);
    void Focus(forms::Control& control);

    CalculatorKeypad& m_keypad;
    std::vector<std::unique_ptr<forms::Control>> m_owned; // destroyed last first
    forms::Frame* m_frame = nullptr;
    forms::Panel3D* m_left = nullptr;
    forms::Panel3D* m_right = nullptr;
    forms::Panel3D* m_middle = nullptr;
    forms::Panel3D* m_measures = nullptr;
    forms::Panel3D* m_measuresMore = nullptr;
    std::array<forms::CommandButton*, 28> m_keys{};
    std::array<forms::CommandButton*, 24> m_measKeys{};
};

} // namespace zembra::lang
