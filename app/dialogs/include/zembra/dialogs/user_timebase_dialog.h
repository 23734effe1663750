// The user time-base dialog ("Setup User-Defined Timebase"): the sampling
// rate (automatic, as a frequency or as a period) and the sweep length
// (automatic, in samples or as a time) used while the user time base is on.
// Every change is clamped to the hardware's limits, stored in
// gSettings.Timebase and handed to the scope-hardware control at once; the
// dialog has only a Close key. Modeless, UI thread only; a QApplication must
// exist (the dialog makes its window when created).
//
// The limits derive from the control's MaxSampleRate, read whenever one is
// needed. A rate of 0, one that is not finite or one the control cannot give
// counts as unknown: the limits derived from it are left out, the others
// (1000 Hz, 1 ms, 100..16000 samples, 1 s) still hold.
#pragma once

#include <functional>
#include <memory>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"

class QWidget;

namespace zembra::core {
class Instrument;
}

namespace zembra::dialogs {

// The clamps of the limits table. maxRate <= 0 or not finite: unknown.
// `clamped` is set when the value changed (the caller beeps).
float ClampSamplePeriod(float period, float maxRate, bool& clamped);
float ClampSampleRate(float rate, float maxRate, bool& clamped);
float ClampSweepSamples(float samples, bool& clamped);
float ClampSweepTime(float seconds, float maxRate, bool& clamped);

class UserTimebaseDialog : public forms::Form {
public:
    // inst: the instrument whose time base the dialog sets; showHelp opens
    // the help file at a context; largeDisplay (read at each load) makes
    // the value boxes bold; entryHasFocus is set while one of its value
    // boxes has the focus. The instrument and the flags outlive the dialog.
    UserTimebaseDialog(core::Instrument& inst, std::function<void(int context)> showHelp, const bool& largeDisplay,
                       bool& entryHasFocus);
    ~UserTimebaseDialog() override;
    UserTimebaseDialog(const UserTimebaseDialog&) = delete;
    UserTimebaseDialog& operator=(const UserTimebaseDialog&) = delete;

    QWidget* Window() const { return m_window.get(); }

    // Shows the settings and applies them (clamping all three values).
    void RefreshDialog();
    // Rate mode k: 0 automatic, 1 frequency, 2 period.
    void ChooseRateMode(int k);
    // Sweep mode k: 0 samples, 1 time, 2 automatic.
    void ChooseSweepMode(int k);
    // The leave step of value box 0 (rate), 1 (samples), 2 (time).
    void LeaveBox(int box);
    // A spin arrow of box 0..2 (direction -1 down, +1 up).
    void Spin(int box, int direction);

    bool RateAsFrequency() const { return m_rateAsFrequency; }

    forms::Panel3D UserTbRatePanel{"UserTbRatePanel"};
    forms::ControlArray<forms::Ribbon> UserTmBtn{"UserTmBtn"};       // 0 automatic, 1 frequency, 2 time
    forms::ControlArray<forms::Ribbon> UserTmChnBtn{"UserTmChnBtn"}; // 0 samples, 1 time, 2 automatic
    forms::Label UserTmLbl1{"UserTmLbl1"};
    forms::Label UserTmLbl3{"UserTmLbl3"};
    forms::Label Label1{"Label1"};
    forms::TextBox UserTbRate{"UserTbRate"};
    forms::SpinButton UserTbPeriodSpin{"UserTbPeriodSpin"};
    forms::Panel3D Panel3D1{"Panel3D1"};
    forms::Label Label8{"Label8"};
    forms::Label Label3{"Label3"};
    forms::Label Label2{"Label2"};
    forms::TextBox UserTbSample{"UserTbSample"};
    forms::SpinButton UserTbSamSpin{"UserTbSamSpin"};
    forms::TextBox UserTbTime{"UserTbTime"};
    forms::SpinButton UserTbNumSpin{"UserTbNumSpin"};
    forms::CommandButton UserCmdOk{"UserCmdOk"};
    forms::CommandButton UserHelp{"UserHelp"};
    forms::CheckBox UserTbTop{"UserTbTop"};
    forms::CheckBox UserTbDisp{"UserTbDisp"};

private:
    void Build();
    void Wire();
    void Place();
    void FitTexts();
    forms::TextBox& Box(int box);
    float MaxRate() const;
    float Clamped(float value, const bool& clamped); // read after the clamp ran
    void ApplyBoxText(int box);

    core::Instrument& m_inst;
    std::function<void(int)> m_showHelp;
    const bool& m_largeDisplay;
    bool& m_entryHasFocus;
    bool m_rateAsFrequency = true;
    bool m_updating = false;
    std::unique_ptr<QWidget> m_window;
};

// Help context of the dialog's Help key.
inline constexpr int kHelpUserTimebase = 81;

} // namespace zembra::dialogs
