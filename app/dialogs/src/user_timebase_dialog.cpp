// The user time-base dialog.
#include "zembra/dialogs/user_timebase_dialog.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <string>

#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/value_text.h"
#include "zembra/dialogs/decade_step.h"
#include "zembra/dialogs/form_widgets.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/screens.h"

namespace zembra::dialogs {

namespace {

// The dialog's size, and the room FitTexts keeps to the right of the widest check box.
constexpr int kWidthTwips = 4050;
constexpr int kHeightTwips = 3315;
constexpr int kMarginTwips = 90;
// Limits that hold whatever the hardware: a period of at most 1 ms (so a rate of at least 1000
// Hz), 100 to 16000 samples, and a sweep of at most 1 s.
constexpr float kLongestPeriod = 0.001F;
constexpr float kLowestRate = 1000.0F;
constexpr float kFewestSamples = 100.0F;
constexpr float kMostSamples = 16000.0F;
constexpr float kLongestSweep = 1.0F;
// A period short of 1/MaxSampleRate by at most this still passes.
constexpr double kPeriodSlack = 1e-11;
// Spin steps where the rate that would give them is unknown.
constexpr double kUnknownPeriodStep = 1e-6;
constexpr double kUnknownSweepStep = 1e-4;
// Box indices shared by Box, ApplyBoxText and Spin; Box maps any other index to the time box.
constexpr int kRateBox = 0;
constexpr int kSamplesBox = 1;
constexpr int kTimeBox = 2;
// The value box whose mode is in force shows green text; the others show light grey.
constexpr forms::Color kActive = forms::kGreen;
constexpr forms::Color kInactive = forms::kLightGrey;

// NaN fails both tests, so it counts as unknown, like 0 or a negative rate.
bool Known(float maxRate) { return std::isfinite(maxRate) && maxRate > 0.0F; }

// NaN fails the first test and comes back as low. The flag is only ever raised here, so callers
// reset it first. Example: Limit(50, 100, 16000) gives 100 with the flag set.
float Limit(float value, float low, float high, bool& clamped) {
    float result = value;
    if (!(result >= low)) result = low; // also a NaN
    if (result > high) result = high;
    clamped = clamped || result != value;
    return result;
}

// Strips the focus mark (:1 or :2) that the value boxes append to their tag; a tag without a colon
// comes back whole.
std::string WithoutMark(const std::string& tag) { return tag.substr(0, tag.find(':')); }

// Pins a twips position into the 16-bit range that FormPositions keeps, so a far-off window does
// not wrap around.
std::int16_t ToTwips16(int twips) {
    return static_cast<std::int16_t>(std::clamp<int>(twips, std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

} // namespace

float ClampSamplePeriod(float period, float maxRate, bool& clamped) {
    clamped = false;
    // With an unknown rate, zero, negative and NaN periods become 1 ms; other periods are only
    // kept at or under 1 ms.
    if (!Known(maxRate)) {
        // Without a lowest period, a period that is no period at all takes the longest.
        if (!(period > 0.0F)) {
            clamped = true;
            return kLongestPeriod;
        }
        return Limit(period, 0.0F, kLongestPeriod, clamped);
    }
    // The shortest period is one sample at the maximum rate. Example: maxRate 1e6 gives 1
    // microsecond, so 5e-7 becomes 1e-6 and 2e-3 becomes 1e-3, each with the flag set.
    const double shortest = 1.0 / static_cast<double>(maxRate);
    float result = period;
    // The slack lets a float period that rounds just below the double shortest pass unchanged; NaN
    // fails the test and takes the shortest.
    if (!(static_cast<double>(result) >= shortest - kPeriodSlack)) result = static_cast<float>(shortest);
    if (result > kLongestPeriod) result = kLongestPeriod;
    clamped = result != period;
    return result;
}

float ClampSampleRate(float rate, float maxRate, bool& clamped) {
    clamped = false;
    // The top is never below 1000 Hz, so a maximum rate of 500 leaves only 1000 Hz; with an
    // unknown rate, only the lower bound applies.
    const float highest = Known(maxRate) ? std::max(maxRate, kLowestRate) : std::numeric_limits<float>::max();
    return Limit(rate, kLowestRate, highest, clamped);
}

float ClampSweepSamples(float samples, bool& clamped) {
    clamped = false;
    return Limit(samples, kFewestSamples, kMostSamples, clamped);
}

float ClampSweepTime(float seconds, float maxRate, bool& clamped) {
    clamped = false;
    // The shortest sweep is 100 samples at the maximum rate, capped at 1 s: a rate of 1e6 gives
    // 100 microseconds. With an unknown rate, any non-negative time up to 1 s passes.
    const float shortest = Known(maxRate) ? std::min(100.0F / maxRate, kLongestSweep) : 0.0F;
    return Limit(seconds, shortest, kLongestSweep, clamped);
}

UserTimebaseDialog::UserTimebaseDialog(core::Instrument& inst, std::function<void(int context)> showHelp,
                                       const bool& largeDisplay, bool& entryHasFocus)
    : forms::Form("fmUserTb"), m_inst(inst), m_showHelp(std::move(showHelp)), m_largeDisplay(largeDisplay),
      m_entryHasFocus(entryHasFocus) {
    // FitTexts measures the widgets, so it runs only after BuildFormWidgets has made them;
    // KeepInitialState comes last, once the sizes are final.
    Build();
    Wire();
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName("fmUserTb");
    forms::qt::Bind(*this, m_window.get());
    BuildFormWidgets(*this, m_window.get());
    FitTexts();
    KeepInitialState();
}

UserTimebaseDialog::~UserTimebaseDialog() {
    // Unloading stores the dialog's place in the instrument, which must still exist at this point.
    if (Loaded()) Unload();
}

void UserTimebaseDialog::Build() {
    SetCaption("Setup User-Defined Timebase");
    SetBorder(forms::BorderStyle::FixedDialog);
    SetKeyPreview(true);
    SetBackColor(forms::kLightGrey);
    Move(0, 0, kWidthTwips, kHeightTwips);

    struct Choice {
        forms::Ribbon* ribbon;
        forms::Label* label;
        const char* caption;
        const char* tip;
    };
    UserTbRatePanel.SetParent(this);
    UserTbRatePanel.Move(90, 90, 1890, 2000);
    UserTbRatePanel.SetToolTipText("Set sampling rate");
    Panel3D1.SetParent(this);
    Panel3D1.Move(2070, 90, 1890, 2000);
    Panel3D1.SetToolTipText("Specify sweep length in number of samples");
    // The array members must be loaded before UserTmBtn(k) and UserTmChnBtn(k) can be used below.
    for (int k = 0; k < 3; ++k) {
        UserTmBtn.Load(k);
        UserTmChnBtn.Load(k);
    }
    const Choice rate[] = {
        {&UserTmBtn(0), &UserTmLbl1, "&Automatic", "Let Zembra decide sampling rate"},
        {&UserTmBtn(1), &UserTmLbl3, "&Frequency", "Specify sampling rate in frequency"},
        {&UserTmBtn(2), &Label1, "&Time", "Specify sampling rate in time"},
    };
    // Listed so that Automatic is the top row, although it is member 2; Label8 therefore goes with
    // member 2, Label3 with 0 and Label2 with 1, matching ChooseSweepMode's numbering.
    const Choice sweep[] = {
        {&UserTmChnBtn(2), &Label8, "Aut&omatic", "Let Zembra decide sampling rate"},
        {&UserTmChnBtn(0), &Label3, "&Samples", "Specify sweep length in sample points"},
        {&UserTmChnBtn(1), &Label2, "Ti&me", "Specify sweep length in time"},
    };
    // Rows are 360 twips apart starting at 120, giving tops of 120, 480 and 840; each label sits
    // 30 twips lower than its ribbon.
    auto place = [](const Choice (&choices)[3], forms::Container& panel) {
        int top = 120;
        for (const Choice& c : choices) {
            c.ribbon->SetParent(&panel);
            c.ribbon->Move(120, top, 300, 300);
            c.ribbon->SetToolTipText(c.tip);
            c.label->SetParent(&panel);
            c.label->Move(480, top + 30, 1300, 255);
            c.label->SetCaption(c.caption);
            c.label->SetToolTipText(c.tip);
            top += 360;
        }
    };
    place(rate, UserTbRatePanel);
    place(sweep, Panel3D1);

    struct Value {
        forms::TextBox* box;
        forms::SpinButton* spin;
        forms::Container* panel;
        int top;
        const char* text;
        const char* tip;
    };
    // These start texts are overwritten by RefreshDialog on every load.
    for (const Value& v : {Value{&UserTbRate, &UserTbPeriodSpin, &UserTbRatePanel, 1260, "3 ms", "Change sampling rate"},
                           Value{&UserTbSample, &UserTbSamSpin, &Panel3D1, 1260, "1000", "Change sweep length"},
                           Value{&UserTbTime, &UserTbNumSpin, &Panel3D1, 1620, "30 ms", "Change sweep length"}}) {
        v.box->SetParent(v.panel);
        v.box->Move(120, v.top, 1350, 315);
        v.box->SetText(v.text);
        v.box->SetToolTipText(v.tip);
        v.box->SetBackColor(forms::kBlack);
        v.box->SetForeColor(kInactive);
        v.box->SetAlignment(2);
        // Twelve characters; the focus handler's selection length of 32000 covers any text the box
        // can hold.
        v.box->SetMaxLength(12);
        v.spin->SetParent(v.panel);
        v.spin->Move(1500, v.top, 255, 315);
        v.spin->SetToolTipText(v.tip);
    }

    UserTbTop.SetParent(this);
    UserTbTop.Move(90, 2220, 1200, 300);
    UserTbTop.SetCaption("on top");
    UserTbTop.SetToolTipText("Make this dialog always on top of other forms");
    UserTbDisp.SetParent(this);
    // Under the keys, with the dialog's whole width for its text.
    UserTbDisp.Move(90, 2670, 1900, 300);
    UserTbDisp.SetCaption("display this dialog");
    UserTbDisp.SetToolTipText("Automatically display this dialog when user-defined timebase is enabled");
    UserCmdOk.SetParent(this);
    UserCmdOk.Move(2070, 2220, 900, 375);
    UserCmdOk.SetCaption("&Close");
    UserCmdOk.SetToolTipText("Close user-defined timebase dialog");
    // As the cancel key, Close also answers Esc.
    UserCmdOk.SetCancel(true);
    UserHelp.SetParent(this);
    UserHelp.Move(3060, 2220, 900, 375);
    UserHelp.SetCaption("&Help");
    UserHelp.SetToolTipText("Help");
}

void UserTimebaseDialog::Wire() {
    OnLoad = [this] {
        for (forms::TextBox* box : {&UserTbRate, &UserTbSample, &UserTbTime}) box->SetFontBold(m_largeDisplay);
        const core::TimebaseSettings& tb = m_inst.gSettings.Timebase;
        // AutoSample is read before the first ChooseSweepMode call, which writes it false for
        // modes 0 and 1; the second call then restores automatic.
        const bool automatic = tb.AutoSample != 0;
        ChooseSweepMode(tb.UseNumber != 0 ? 0 : 1);
        if (automatic) ChooseSweepMode(2);
        // Each load shows the rate as a frequency, whatever representation was used last.
        m_rateAsFrequency = true;
        Place();
        RefreshDialog();
    };
    OnUnload = [this](int& /*cancel*/) {
        core::FormPosition& place = m_inst.FormPositions[core::kFormUserTb];
        // Stored clamped to 16 bits, as FormPositions holds them.
        place.Left = ToTwips16(Left());
        place.Top = ToTwips16(Top());
    };
    for (int k = 0; k < 3; ++k) {
        // The clicked value is ignored; any click selects member k's mode.
        UserTmBtn(k).OnClickValue = [this, k](int) { ChooseRateMode(k); };
        UserTmChnBtn(k).OnClickValue = [this, k](int) { ChooseSweepMode(k); };
    }
    UserTmLbl1.OnClick = [this] { ChooseRateMode(0); };
    UserTmLbl3.OnClick = [this] { ChooseRateMode(1); };
    Label1.OnClick = [this] { ChooseRateMode(2); };
    OnFormKeyDown = [this](int& key, int shift) {
        if ((shift & forms::kAltMask) == 0) return;
        // Alt with A, F or T sets the rate mode, and Alt with S, M or O sets the sweep mode; a
        // handled key is cleared so it goes no further.
        const int rateMode = key == 'A' ? 0 : key == 'F' ? 1 : key == 'T' ? 2 : -1;
        const int sweepMode = key == 'S' ? 0 : key == 'M' ? 1 : key == 'O' ? 2 : -1;
        if (rateMode >= 0) ChooseRateMode(rateMode);
        if (sweepMode >= 0) ChooseSweepMode(sweepMode);
        if (rateMode >= 0 || sweepMode >= 0) key = 0;
    };
    for (int box = 0; box < 3; ++box) {
        forms::TextBox& b = Box(box);
        b.OnGotFocus = [this, &b] {
            // The mark :1 means focused but not yet edited; LeaveBox then ignores the box, so just
            // tabbing through changes nothing.
            b.SetTag(WithoutMark(b.Tag()) + ":1");
            m_entryHasFocus = true;
            b.SetSelStart(0);
            b.SetSelLength(32000);
        };
        b.OnChange = [this, &b] {
            // Texts written by RefreshDialog do not count as edits.
            if (m_updating) return;
            const std::string& tag = b.Tag();
            const auto mark = tag.find(":1");
            // The first user edit turns :1 into :2, which LeaveBox then applies.
            if (mark != std::string::npos) b.SetTag(tag.substr(0, mark) + ":2");
        };
        b.OnKeyDown = [this, box](int& key, int /*shift*/) {
            if (key != forms::keys::kReturn) return;
            // Enter is consumed and applies the box at once, without the box losing focus.
            key = 0;
            LeaveBox(box);
        };
        b.OnLostFocus = [this, box] {
            // The box is applied before the flag clears, so the flag is still set during the apply
            // and the refresh.
            LeaveBox(box);
            m_entryHasFocus = false;
        };
    }
    UserTbPeriodSpin.OnSpinUp = [this] { Spin(kRateBox, 1); };
    UserTbPeriodSpin.OnSpinDown = [this] { Spin(kRateBox, -1); };
    UserTbSamSpin.OnSpinUp = [this] { Spin(kSamplesBox, 1); };
    UserTbSamSpin.OnSpinDown = [this] { Spin(kSamplesBox, -1); };
    UserTbNumSpin.OnSpinUp = [this] { Spin(kTimeBox, 1); };
    UserTbNumSpin.OnSpinDown = [this] { Spin(kTimeBox, -1); };
    UserTbDisp.OnClick = [this] {
        m_inst.gSettings.Timebase.UserTbDisp = UserTbDisp.Value() == 1 ? core::kTrue : core::kFalse;
    };
    UserTbTop.OnClick = [this] {
        const bool onTop = UserTbTop.Value() == 1;
        SetAlwaysOnTop(onTop); // the window manager may not honour it
        m_inst.gSettings.Timebase.UserTbTopMost = onTop ? core::kTrue : core::kFalse;
    };
    UserCmdOk.OnClick = [this] { Unload(); };
    // Without a help function, the key does nothing.
    UserHelp.OnClick = [this] { if (m_showHelp) m_showHelp(kHelpUserTimebase); };
}

// The dialog at its saved place, moved onto the screen when none of it
// would be there.
void UserTimebaseDialog::FitTexts() {
    // A caption or check box as wide as its widget's own size in the font it
    // is drawn with (a check box: its box, the gap and the text); the
    // dialog widens when one then reaches past its margin.
    for (forms::Control* c : std::initializer_list<forms::Control*>{&UserTmLbl1, &UserTmLbl3, &Label1, &Label8,
                                                                    &Label3, &Label2, &UserTbTop, &UserTbDisp}) {
        // Looked up by object name; a control whose widget is not found is left as it is.
        const QWidget* widget = m_window->findChild<QWidget*>(QString::fromStdString(c->Name()));
        if (!widget) continue;
        // sizeHint is in pixels, so it is converted before it is compared with the control's width
        // in twips.
        const int need = forms::qt::PixelsToTwips(widget->sizeHint().width());
        // Controls only widen here; they never shrink.
        if (c->Width() < need) c->Move(c->Left(), c->Top(), need, c->Height());
    }
    // Only UserTbDisp's right edge widens the dialog: at 90 twips from the left and 1900 wide it
    // ends at 2080, so the 4050-twip dialog grows only if its text needs more than 3870.
    const int right = UserTbDisp.Left() + UserTbDisp.Width() + kMarginTwips;
    if (right > Width()) Move(Left(), Top(), right, Height());
}

void UserTimebaseDialog::Place() {
    const core::FormPosition& saved = m_inst.FormPositions[core::kFormUserTb];
    forms::MoveToKeptPlace(*this, saved.Left, saved.Top);
}

forms::TextBox& UserTimebaseDialog::Box(int box) {
    return box == kRateBox ? UserTbRate : box == kSamplesBox ? UserTbSample : UserTbTime;
}

float UserTimebaseDialog::MaxRate() const {
    try {
        // Read fresh at each use; a failed read gives 0, which every clamp treats as unknown.
        return core::ReadMaxSampleRate(m_inst);
    } catch (const std::exception&) {
        return 0.0F; // unknown
    }
}

// The flag comes by reference, so the body sees what the clamp set, whichever argument is
// evaluated first.
float UserTimebaseDialog::Clamped(float value, const bool& clamped) {
    if (clamped) m_inst.Window().Beep();
    return value;
}

void UserTimebaseDialog::RefreshDialog() {
    core::TimebaseSettings& tb = m_inst.gSettings.Timebase;
    const float maxRate = MaxRate();
    // While this is set, ribbon SetValue calls cannot re-enter the mode choosers and SetText calls
    // leave the box marks alone; it is cleared after the catch, so an error does not leave it on.
    m_updating = true;
    try {
        const bool autoRate = tb.AutoRate != 0;
        // Exactly one rate ribbon is down: automatic, or else frequency or time according to
        // m_rateAsFrequency.
        UserTmBtn(0).SetValue(autoRate);
        UserTmBtn(1).SetValue(!autoRate && m_rateAsFrequency);
        UserTmBtn(2).SetValue(!autoRate && !m_rateAsFrequency);
        UserTbRate.SetForeColor(autoRate ? kInactive : kActive);

        const bool autoSample = tb.AutoSample != 0;
        // The sweep works the same way: automatic wins, then UseNumber picks samples or time; only
        // the box of the mode in force turns green.
        UserTmChnBtn(0).SetValue(!autoSample && tb.UseNumber != 0);
        UserTmChnBtn(1).SetValue(!autoSample && tb.UseNumber == 0);
        UserTmChnBtn(2).SetValue(autoSample);
        UserTbSample.SetForeColor(!autoSample && tb.UseNumber != 0 ? kActive : kInactive);
        UserTbTime.SetForeColor(!autoSample && tb.UseNumber == 0 ? kActive : kInactive);

        bool clamped = false;
        // Each clamp resets the shared flag first, so each beep answers its own value.
        tb.SamplePeriod = Clamped(ClampSamplePeriod(tb.SamplePeriod, maxRate, clamped), clamped);
        UserTbRate.SetText(m_rateAsFrequency ? core::FormatValueWithUnit(1.0F / tb.SamplePeriod, "FREQ")
                                             : core::FormatValueWithUnit(tb.SamplePeriod, "TIME"));
        const float samples = Clamped(ClampSweepSamples(tb.SamplesPerChn, clamped), clamped);
        // Rounded to the nearest whole sample; 16000 fits the 16-bit field.
        tb.SamplesPerChn = static_cast<std::int16_t>(std::nearbyint(samples));
        UserTbSample.SetText(core::FormatValueWithUnit(tb.SamplesPerChn, "SAMPLE"));
        tb.SweepTime = Clamped(ClampSweepTime(tb.SweepTime, maxRate, clamped), clamped);
        UserTbTime.SetText(core::FormatValueWithUnit(tb.SweepTime, "TIME"));

        UserTbDisp.SetValue(tb.UserTbDisp != 0 ? 1 : 0);
        UserTbTop.SetValue(tb.UserTbTopMost != 0 ? 1 : 0);
        // The always-on-top state is re-applied from the setting at every refresh.
        SetAlwaysOnTop(tb.UserTbTopMost != 0);
        // Every refresh, including the one each load runs, hands the clamped settings to the
        // hardware.
        core::ApplyUserTimebase(m_inst);
    } catch (const std::exception& e) {
        // A failure is shown on the display; the settings already written stay as they are.
        m_inst.Display().ShowError(e.what());
    }
    m_updating = false;
}

void UserTimebaseDialog::ChooseRateMode(int k) {
    // Ignored while a refresh sets the ribbons, which would otherwise re-enter here.
    if (m_updating) return;
    core::TimebaseSettings& tb = m_inst.gSettings.Timebase;
    tb.AutoRate = k == 0 ? core::kTrue : core::kFalse;
    // Automatic leaves the representation as it was.
    if (k == 1) m_rateAsFrequency = true;
    if (k == 2) m_rateAsFrequency = false;
    RefreshDialog();
    try {
        // SetFocus throws while the dialog is not shown; the choice still stands.
        UserTbRate.SetFocus();
    } catch (const std::exception&) {
        // Not shown yet.
    }
}

void UserTimebaseDialog::ChooseSweepMode(int k) {
    if (m_updating) return;
    core::TimebaseSettings& tb = m_inst.gSettings.Timebase;
    // Only mode 0 sets UseNumber, and only mode 2 sets AutoSample.
    tb.UseNumber = k == 0 ? core::kTrue : core::kFalse;
    tb.AutoSample = k == 2 ? core::kTrue : core::kFalse;
    RefreshDialog();
    // The time box takes focus for mode 1, and the samples box for modes 0 and 2; the load calls
    // this before the window shows, when the throw is expected.
    try {
        (k == 1 ? UserTbTime : UserTbSample).SetFocus();
    } catch (const std::exception&) {
        // Not shown yet.
    }
}

void UserTimebaseDialog::ApplyBoxText(int box) {
    core::TimebaseSettings& tb = m_inst.gSettings.Timebase;
    float value = 0;
    if (!core::ParseValueWithUnit(Box(box).Text(), value)) return; // the refresh shows the value in force
    const float maxRate = MaxRate();
    bool clamped = false;
    // A frequency is clamped as a rate and stored inverted: with maxRate 1e6, 2 MHz becomes 1 MHz
    // with a beep, giving a period of 1 microsecond.
    if (box == kRateBox && m_rateAsFrequency) {
        tb.SamplePeriod = 1.0F / Clamped(ClampSampleRate(value, maxRate, clamped), clamped);
    } else if (box == kRateBox) {
        tb.SamplePeriod = Clamped(ClampSamplePeriod(value, maxRate, clamped), clamped);
    } else if (box == kSamplesBox) {
        // Rounded to whole samples after the clamp, so 150.4 becomes 150.
        tb.SamplesPerChn = static_cast<std::int16_t>(std::nearbyint(Clamped(ClampSweepSamples(value, clamped), clamped)));
    } else {
        tb.SweepTime = Clamped(ClampSweepTime(value, maxRate, clamped), clamped);
    }
}

void UserTimebaseDialog::LeaveBox(int box) {
    forms::TextBox& b = Box(box);
    const std::string tag = b.Tag();
    // Armed means focused but unedited: the mark is dropped and nothing is applied. A :2 mark, or
    // no mark at all, applies the box's text and refreshes.
    const bool armed = tag.find(":1") != std::string::npos;
    b.SetTag(WithoutMark(tag));
    if (armed) return;
    ApplyBoxText(box);
    RefreshDialog();
}

void UserTimebaseDialog::Spin(int box, int direction) {
    if (m_updating) return;
    // The focus flag is restored after the leave step, so a spin while typing keeps the box
    // counted as focused.
    const bool focus = m_entryHasFocus;
    // Applying the box first makes a typed but unapplied value the starting point of the step.
    LeaveBox(box);
    m_entryHasFocus = focus;
    core::TimebaseSettings& tb = m_inst.gSettings.Timebase;
    const float maxRate = MaxRate();
    const bool known = Known(maxRate);
    bool clamped = false;
    if (box == kRateBox && m_rateAsFrequency) {
        // Near the top, 1 / period may miss maxRate by rounding; a period shorter than one sample
        // at maxRate (by more than 1 ns going down, by any amount in float going up) restarts the
        // step from maxRate itself.
        double frequency = 1.0 / static_cast<double>(tb.SamplePeriod);
        if (known) {
            const double shortest = 1.0 / static_cast<double>(maxRate);
            const bool beyond = direction < 0 ? shortest - tb.SamplePeriod > 1e-9
                                              : static_cast<float>(shortest) > tb.SamplePeriod;
            if (beyond) frequency = maxRate;
        }
        // Each step is a tenth of the value's decade: 25000 Hz steps by 1000 to 26000; below 1000
        // Hz the step is 1000.
        const double next = frequency + direction * DecadeStep(frequency, kLowestRate);
        tb.SamplePeriod = 1.0F / Clamped(ClampSampleRate(static_cast<float>(next), maxRate, clamped), clamped);
    } else if (box == kRateBox) {
        // Period steps never go below one sample at the maximum rate; with 1e6 or an unknown rate,
        // 2.5e-4 s steps by 1e-5 s to 2.6e-4 s.
        const double minimum = known ? 1.0 / static_cast<double>(maxRate) : kUnknownPeriodStep;
        const double next = tb.SamplePeriod + direction * DecadeStep(tb.SamplePeriod, minimum);
        tb.SamplePeriod = Clamped(ClampSamplePeriod(static_cast<float>(next), maxRate, clamped), clamped);
    } else if (box == kSamplesBox) {
        // 1000 samples step by 100 to 1100; stepping 16000 up adds 1000 to reach 17000, which
        // clamps back to 16000 with a beep.
        const double next = tb.SamplesPerChn + direction * DecadeStep(tb.SamplesPerChn, 1.0);
        tb.SamplesPerChn =
            static_cast<std::int16_t>(std::nearbyint(Clamped(ClampSweepSamples(static_cast<float>(next), clamped), clamped)));
    } else {
        // Sweep steps never go below 100 samples at the maximum rate, the clamp's own lower bound.
        const double minimum = known ? 100.0 / static_cast<double>(maxRate) : kUnknownSweepStep;
        const double next = tb.SweepTime + direction * DecadeStep(tb.SweepTime, minimum);
        tb.SweepTime = Clamped(ClampSweepTime(static_cast<float>(next), maxRate, clamped), clamped);
    }
    // The refresh shows the new value and hands it to the hardware.
    RefreshDialog();
}

} // namespace zembra::dialogs
