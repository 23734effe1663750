// The user time-base dialog: typed values clamped to the hardware's limits,
// the spin steps, what survives closing it, and a hardware that reports no
// highest sample rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "panels_fixture.h"
#include "zembra/dialogs/user_timebase_dialog.h"

namespace panelstest {
namespace {

class UserTimebase : public PanelsTest {
protected:
    // Before each test the fake scope reports a highest rate of 100 kHz, and the time base starts
    // at a 0.0005 s period (2 kHz), 1000 samples per channel and a 0.01 s sweep.
    UserTimebase() {
        SetMaxRate(100000.0F);
        zc::TimebaseSettings& tb = inst.gSettings.Timebase;
        tb.SamplePeriod = 0.0005F;
        tb.SamplesPerChn = 1000;
        tb.SweepTime = 0.01F;
        tb.UseNumber = zc::kTrue;
    }
    // The rate is stored as the fake scope's MaxSampleRate property. The test for a missing
    // highest rate sets it to 0, -5 or NaN before each Open.
    void SetMaxRate(float rate) {
        fake.scope->properties[zc::scopeid::MaxSampleRate] = zembra::platform::Variant(rate);
    }
    // The beep count is zeroed after Show, so the tests count only the beeps of the steps that
    // follow.
    zd::UserTimebaseDialog& Open() {
        zd::UserTimebaseDialog& d = ctx.UserTimebase();
        d.Show();
        window.beeps = 0;
        return d;
    }
    // Focus in, type, focus out: the box's leave step takes the text.
    void Type(zf::TextBox& box, const std::string& text) {
        box.OnGotFocus();
        box.SetText(text);
        box.OnLostFocus();
    }
    const zc::TimebaseSettings& Tb() const { return inst.gSettings.Timebase; }
};

// At 100 kHz, "5 kHz" passes as a 0.0002 s period. "200 kHz" is cut to 1e-5 s and "500 Hz" is
// raised to 0.001 s, each with one beep. "rate" is not a number, so it changes nothing and does
// not beep. In the samples box, 50 rises to 100 and 20000 falls to 16000. 150.5 silently becomes
// 150.
TEST_F(UserTimebase, TypedValuesAreClampedToTheLimitsOfAHundredKilohertz) {
    struct Case {
        int box; // 0 rate (frequency), 1 samples, 2 time
        const char* typed;
        float period, samples, sweep;
        int beeps;
    };
    const Case cases[] = {
        {0, "5 kHz", 0.0002F, 1000, 0.01F, 0},
        {0, "200 kHz", 1e-5F, 1000, 0.01F, 1},
        {0, "500 Hz", 0.001F, 1000, 0.01F, 1},
        {0, "rate", 0.0005F, 1000, 0.01F, 0},
        {1, "50", 0.0005F, 100, 0.01F, 1},
        {1, "20000", 0.0005F, 16000, 0.01F, 1},
        {1, "150.5", 0.0005F, 150, 0.01F, 0},
        {2, "2 s", 0.0005F, 1000, 1.0F, 1},
        {2, "0.5 ms", 0.0005F, 1000, 0.001F, 1},
        {2, "20 ms", 0.0005F, 1000, 0.02F, 0},
    };
    // Each case resets the time base so that an earlier clamp does not carry into the next row.
    // Beeps are zeroed again after ChooseRateMode(1) so the mode change is not counted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        zc::TimebaseSettings& tb = inst.gSettings.Timebase;
        tb.SamplePeriod = 0.0005F;
        tb.SamplesPerChn = 1000;
        tb.SweepTime = 0.01F;
        zd::UserTimebaseDialog& d = Open();
        d.ChooseRateMode(1);
        window.beeps = 0;
        zf::TextBox& box = c.box == 0 ? d.UserTbRate : c.box == 1 ? d.UserTbSample : d.UserTbTime;
        Type(box, c.typed);
        EXPECT_NEAR(Tb().SamplePeriod, c.period, c.period * 1e-5F);
        EXPECT_EQ(Tb().SamplesPerChn, c.samples);
        EXPECT_NEAR(Tb().SweepTime, c.sweep, c.sweep * 1e-5F);
        EXPECT_EQ(window.beeps, c.beeps);
        // After the leave step, the entry no longer holds the focus.
        EXPECT_FALSE(ctx.EntryHasFocus);
        d.Unload();
    }
}

// Rate mode 2 makes the rate box take a period. "1 us" is shorter than the 1e-5 s allowed at 100
// kHz, so it is raised to 1e-5 s with one beep.
TEST_F(UserTimebase, PeriodModeAndTheLeaveStepWithoutAnEdit) {
    zd::UserTimebaseDialog& d = Open();
    d.ChooseRateMode(2);
    EXPECT_FALSE(d.RateAsFrequency());
    Type(d.UserTbRate, "1 us");
    EXPECT_NEAR(Tb().SamplePeriod, 1e-5F, 1e-10F);
    EXPECT_EQ(window.beeps, 1);
    // Focus in and out without typing takes nothing.
    inst.gSettings.Timebase.SamplePeriod = 0.0004F;
    d.UserTbRate.OnGotFocus();
    d.UserTbRate.OnLostFocus();
    EXPECT_FLOAT_EQ(Tb().SamplePeriod, 0.0004F);
}

// Each direct change to the settings is followed by RefreshDialog before a spin is pressed. Down
// from 100 samples stays at 100 and beeps. Up from 2000 gives 2100.
TEST_F(UserTimebase, SpinSteps) {
    zd::UserTimebaseDialog& d = Open();
    inst.gSettings.Timebase.SamplesPerChn = 100;
    d.RefreshDialog();
    window.beeps = 0;
    d.UserTbSamSpin.BeginPress(-1);
    d.UserTbSamSpin.EndPress();
    EXPECT_EQ(Tb().SamplesPerChn, 100);
    EXPECT_EQ(window.beeps, 1);
    inst.gSettings.Timebase.SamplesPerChn = 2000;
    d.RefreshDialog();
    d.UserTbSamSpin.BeginPress(1);
    d.UserTbSamSpin.EndPress();
    EXPECT_EQ(Tb().SamplesPerChn, 2100);
    // The rate up arrow in frequency mode: 5000 Hz gives 5100 Hz, kept as its period.
    inst.gSettings.Timebase.SamplePeriod = 0.0002F;
    d.ChooseRateMode(1);
    d.UserTbPeriodSpin.BeginPress(1);
    d.UserTbPeriodSpin.EndPress();
    // 5100 Hz is stored as a period of about 1.96e-4 s, so the check inverts it and allows 0.05
    // Hz.
    EXPECT_NEAR(1.0F / Tb().SamplePeriod, 5100.0F, 0.05F);
}

// Sweep mode 2 sets AutoSample, and Esc through ButtonKey closes the dialog. On reopening with
// UseNumber forced true, the dialog keeps AutoSample and clears UseNumber. It also sets option 2,
// greys the samples and time boxes and shows the rate as a frequency.
TEST_F(UserTimebase, AutomaticSweepSurvivesClosingAndReopening) {
    zd::UserTimebaseDialog& d = Open();
    d.ChooseSweepMode(2);
    EXPECT_EQ(Tb().AutoSample, zc::kTrue);
    EXPECT_TRUE(d.ButtonKey(nullptr, 27, 0)); // Esc closes
    EXPECT_FALSE(d.Loaded());
    inst.gSettings.Timebase.UseNumber = zc::kTrue;
    Open();
    EXPECT_EQ(Tb().AutoSample, zc::kTrue);
    EXPECT_EQ(Tb().UseNumber, zc::kFalse);
    EXPECT_TRUE(d.UserTmChnBtn(2).Value());
    EXPECT_EQ(d.UserTbSample.ForeColor(), zf::kLightGrey);
    EXPECT_EQ(d.UserTbTime.ForeColor(), zf::kLightGrey);
    EXPECT_TRUE(d.RateAsFrequency());
}

// A stored place of 30000 twips on each axis is brought back inside the screen. A later move is
// written back to FormPositions when the dialog unloads.
TEST_F(UserTimebase, APlaceOffTheScreenComesBackOnIt) {
    inst.FormPositions[zc::kFormUserTb] = {30000, 30000};
    zd::UserTimebaseDialog& d = Open();
    const zf::ScreenMetrics& screen = zf::Application::Instance().Screen();
    EXPECT_LT(d.Left(), screen.widthTwips);
    EXPECT_LT(d.Top(), screen.heightTwips);
    d.MoveForm(1500, 900);
    d.Unload();
    EXPECT_EQ(inst.FormPositions[zc::kFormUserTb].Left, 1500);
    EXPECT_EQ(inst.FormPositions[zc::kFormUserTb].Top, 900);
}

// With no usable highest rate, "250 kHz" is kept as a 4e-6 s period, while "2 s" is still cut to a
// 1 s sweep. Every value must stay finite, the period positive, and neither box may show "inf" or
// "nan".
TEST_F(UserTimebase, NoHighestRateStillLeavesEveryValueFinite) {
    for (float rate : {0.0F, -5.0F, std::nanf("")}) {
        SCOPED_TRACE(rate);
        SetMaxRate(rate);
        zc::TimebaseSettings& tb = inst.gSettings.Timebase;
        tb.SamplePeriod = 0.0F;
        tb.SweepTime = 0.0F;
        zd::UserTimebaseDialog& d = Open();
        d.ChooseRateMode(1);
        d.UserTbPeriodSpin.BeginPress(1);
        d.UserTbPeriodSpin.EndPress();
        d.UserTbPeriodSpin.BeginPress(-1);
        d.UserTbPeriodSpin.EndPress();
        Type(d.UserTbRate, "250 kHz"); // no upper limit known: kept
        EXPECT_NEAR(tb.SamplePeriod, 4e-6F, 1e-10F);
        d.ChooseRateMode(2);
        Type(d.UserTbRate, "0");
        d.UserTbNumSpin.BeginPress(-1);
        d.UserTbNumSpin.EndPress();
        Type(d.UserTbTime, "2 s");
        EXPECT_FLOAT_EQ(tb.SweepTime, 1.0F);
        for (float v : {tb.SamplePeriod, tb.SweepTime}) EXPECT_TRUE(std::isfinite(v)) << v;
        EXPECT_GT(tb.SamplePeriod, 0.0F);
        for (const zf::TextBox* box : {&d.UserTbRate, &d.UserTbTime}) {
            EXPECT_EQ(box->Text().find("inf"), std::string::npos) << box->Text();
            EXPECT_EQ(box->Text().find("nan"), std::string::npos) << box->Text();
        }
        d.Unload();
    }
}

// Each row's value is passed as a period, a rate and a sweep. At 100 kHz, 2e6 becomes a 0.001 s
// period, a 100000 Hz rate and a 1 s sweep. With a highest rate of 0, 5e-6 passes as a period and
// a sweep, and -1 gives 0.001 and 0.
TEST_F(UserTimebase, ClampsAsATable) {
    struct Case {
        float value, maxRate;
        float period, rate, sweep;
    };
    const Case cases[] = {
        {5e-6F, 100000.0F, 1e-5F, 1000.0F, 0.001F},
        {0.5F, 100000.0F, 0.001F, 1000.0F, 0.5F},
        {2e6F, 100000.0F, 0.001F, 100000.0F, 1.0F},
        {5e-6F, 0.0F, 5e-6F, 1000.0F, 5e-6F},
        {-1.0F, 0.0F, 0.001F, 1000.0F, 0.0F},
    };
    for (const Case& c : cases) {
        bool clamped = false;
        EXPECT_FLOAT_EQ(zd::ClampSamplePeriod(c.value, c.maxRate, clamped), c.period) << c.value;
        EXPECT_FLOAT_EQ(zd::ClampSampleRate(c.value, c.maxRate, clamped), c.rate) << c.value;
        EXPECT_TRUE(clamped);
        EXPECT_FLOAT_EQ(zd::ClampSweepTime(c.value, c.maxRate, clamped), c.sweep) << c.value;
    }
    // The flag starts true, so the expected false shows that the call clears it when the value
    // passes. That value is 5e-12 s under the limit, within the 1e-11 s margin.
    bool clamped = true;
    EXPECT_FLOAT_EQ(zd::ClampSamplePeriod(1e-5F - 5e-12F, 100000.0F, clamped), 1e-5F - 5e-12F);
    EXPECT_FALSE(clamped) << "a period short of the limit by less than 1e-11 s passes";
}

} // namespace
} // namespace panelstest
