// The calculator's keypad on the main window, on the forms layer (no Qt
// here): what the frame WaveformFrame's five panels and keys say and do —
// captions, tool tips, help topics, the three key pages — over the controls
// the window lays out, and the entry label KbdReadout as the calculator's
// EntryLabel. The keys only forward to CalculatorKeypad; the keyboard map
// presses the same keys. Also the program's error report for the
// calculator: ShowCalculatorError. Window thread only.
#pragma once

#include <array>
#include <cstddef>
#include <string>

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

// The keypad's controls, laid out by the window that shows them (the main
// window's WaveformFrame); none is owned. keys is by key code 0..27 (a null
// entry for codes without a key), measKeys by index 0..23 (MeasKey(i)).
struct KeypadControls {
    forms::Container* frame = nullptr;        // WaveformFrame
    forms::Container* left = nullptr;         // LeftWaveformButtons
    forms::Container* digits = nullptr;       // MiddleWaveformButtons
    forms::Container* voltage = nullptr;      // MeasKeyPanel
    forms::Container* time = nullptr;         // MeasKeyPanelMore
    forms::Container* right = nullptr;        // RightWaveformButtons
    std::array<forms::CommandButton*, kFirstMeasKeyCode> keys{};
    std::array<forms::CommandButton*, kMeasKeyControls> measKeys{};
};

// The keys of a measurement page, in the order the page shows them: its
// quantities' keys, its page turn and keys back to the digits (the voltage
// page 0..6, 14 (to the time page) and 16..19; the time page 7..13, 15 (to
// the voltage page) and 20..23).
inline constexpr std::size_t kPageKeyPlaces = 12;
extern const std::array<int, kPageKeyPlaces> kVoltagePageKeys;
extern const std::array<int, kPageKeyPlaces> kTimePageKeys;

// The keypad's behaviour over the window's controls: each key's caption, tool
// tip and What's This topic, each panel's help context, the handlers (a
// click forwards to CalculatorKeypad, a right press on a key shows its What's
// This topic, on a panel opens its help context) and the three key pages.
// The window places the controls; the frame never moves or creates one.
class CalculatorFrame {
public:
    // Every control of `controls` must be set and outlive the frame, as
    // must the keypad. Shows the digit page.
    CalculatorFrame(const KeypadControls& controls, CalculatorKeypad& keypad);
    ~CalculatorFrame();
    CalculatorFrame(const CalculatorFrame&) = delete;
    CalculatorFrame& operator=(const CalculatorFrame&) = delete;

    // a = 0 the digit page; a != 0, b = 0 the voltage page; b = -1 the time page.
    void ShowKeyPage(std::int16_t a, std::int16_t b);

    forms::Container& Frame() { return *m_controls.frame; }
    forms::Container& LeftPanel() { return *m_controls.left; }
    forms::Container& RightPanel() { return *m_controls.right; }
    forms::Container& DigitPanel() { return *m_controls.digits; }
    forms::Container& VoltagePanel() { return *m_controls.voltage; }
    forms::Container& TimePanel() { return *m_controls.time; }
    // The key of a key code 0..27 (null for none).
    forms::CommandButton* Key(int code) const;
    // MeasKey(i), i = 0..23.
    forms::CommandButton* MeasKey(int i) const;

private:
    void DressPanel(forms::Container& panel, int helpContext);
    void DressKey(forms::CommandButton& key, const std::string& caption, const std::string& tip, int helpContext);
    void Focus(forms::Control& control);

    CalculatorKeypad& m_keypad;
    KeypadControls m_controls;
};

} // namespace zembra::lang
