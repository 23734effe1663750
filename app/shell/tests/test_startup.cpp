// Start-up, the main loop and shutdown against the real scope-hardware
// control on the simulated back end, polled on a manual clock, in a private
// home: the instrument from the command line, the state after the load, the
// loop's fall-back when the hardware is not ready, the settings written at
// exit, the main road from Run to close, and an error of the acquisition's
// work shown once. The small helpers are tables.
#include <QTimer>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <time.h>

#include "shell_fixture.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings_file.h"
#include "zembra/dialogs/about_box.h"
#include "zembra/dialogs/decade_step.h"
#include "zembra/display/scope_display.h"
#include "zembra/scopectl/scope_interface.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace zc = zembra::core;

TEST(DecadeStep, OneDecadeBelowTheValueOrTheMinimum) {
    struct Case {
        double x, minimum, step;
    };
    // The infinite and NaN inputs check that no decade is computed from a value that has none.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.5, 1e-9, 0.1},     {10, 1e-9, 1},        {1000, 1e-9, 100},  {0.05, 1e-9, 0.001},
        {0.5, 1, 1},          {0, 0.2, 0.2},        {-2.5, 1e-9, 0.1},  {9.99, 1e-9, 0.1},
        {1e-3, 1e-9, 1e-4},   {inf, 0.5, 0.5},      {-inf, 0.5, 0.5},   {std::nan(""), 0.5, 0.5},
    };
    // The tolerance scales with the expected step, so 1e-4 and 100 are each held to the same
    // relative precision.
    for (const Case& c : cases)
        EXPECT_NEAR(zd::DecadeStep(c.x, c.minimum), c.step, c.step * 1e-9) << c.x << " min " << c.minimum;
}

// ClampTwips is expected to round to the nearest integer (123.6 to 124, -7.4 to -7), saturate at
// the int16 limits (40000 and 1e300 to 32767), and map NaN to 0.
TEST(WindowPlaces, TwipsAreClampedToTheKeysRange) {
    struct Clamp {
        double twips;
        std::int16_t stored;
    };
    for (const Clamp& c : {Clamp{123.6, 124}, Clamp{-7.4, -7}, Clamp{40000, 32767}, Clamp{-40000, -32768},
                           Clamp{std::nan(""), 0}, Clamp{1e300, 32767}})
        EXPECT_EQ(zd::ClampTwips(c.twips), c.stored) << c.twips;
}

// Settings are written through File() before a shell starts and read back after it is destroyed;
// IniText gives the raw text of Zembra2.ini in the fixture's home, so a test can compare whole
// files.
class Startup : public ShellFixture {
protected:
    zc::SettingsFile& File() { return m_file; }
    std::string IniText() { return ts::ReadFile(m_home.zembraConfig() / "Zembra2.ini"); }
    zc::SettingsFile m_file;
};

// Card 3 is the default; scopes 8 and 5 carry names that the command line can match.
TEST_F(Startup, TheCommandLineNamesTheInstrument) {
    ASSERT_TRUE(zc::WriteScopeCard(File(), 3));
    ASSERT_TRUE(zc::WriteScopeName(File(), 8, "Lab Scope"));
    ASSERT_TRUE(zc::WriteScopeName(File(), 5, "Bench"));
    struct Case {
        const char* command;
        std::int16_t instrument;
        std::size_t boxes;
    };
    // Matching ignores case and surrounding blanks. An empty command keeps card 3 without a box. A
    // partial name ("Lab") or a longer one ("lab scope 2") also keeps card 3, but shows exactly
    // one not-found box.
    for (const Case& c : {Case{" lab scope ", 8, 0}, Case{"BENCH", 5, 0}, Case{"", 3, 0}, Case{"Lab", 3, 1},
                          Case{"lab scope 2", 3, 1}}) {
        zf::Application::Instance().SetCommand(c.command);
        // Boxes from earlier cases stay in the history, so only those shown after this mark are
        // counted.
        const std::size_t before = m_messages->History().size();
        zs::Shell& shell = MakeShell();
        ASSERT_EQ(shell.Start(), 0);
        EXPECT_EQ(shell.inst.gScopeNumber, c.instrument) << c.command;
        std::size_t notFound = 0;
        for (std::size_t i = before; i < m_messages->History().size(); ++i)
            if (m_messages->History()[i].prompt == "Can not find the specified Instrument!") ++notFound;
        EXPECT_EQ(notFound, c.boxes) << c.command;
        // Each case unchecks auto-save before unloading and resets the shell, so the next
        // MakeShell starts fresh and the next case still reads the card-3 setup.
        shell.Panel().AutoSaveMenu->SetChecked(false);
        shell.Panel().Unload();
        m_shell.reset();
    }
}

TEST_F(Startup, AfterTheLoadTheProgramIsStoppedAndTheSplashGone) {
    struct Case {
        std::int16_t driverType;
        bool userGain;
    };
    // Driver type 0 is the simulated back end; type 3 is the one case where the user-gain selector
    // is expected to be enabled.
    for (const Case& c : {Case{0, false}, Case{3, true}}) {
        ASSERT_TRUE(zc::WriteIniInt(File(), zc::kSystemSetupSection, "DriverType1", c.driverType));
        zs::Shell& shell = MakeShell(false, /*splash=*/true);
        ASSERT_EQ(shell.Start(), 0);
        EXPECT_EQ(shell.inst.gHwConfig.DriverType, c.driverType);
        EXPECT_EQ(shell.inst.Run.gRunMode, zc::kModeIdle);
        EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunStopped);
        EXPECT_FALSE(shell.About().Loaded()) << "the splash is gone";
        EXPECT_TRUE(shell.Panel().Loaded());
        EXPECT_EQ(shell.Panel().SelUserGn->Enabled(), c.userGain) << c.driverType;
        EXPECT_FALSE(shell.Panel().pbtChanUserGnEnable(0).Visible());
        EXPECT_FALSE(shell.Panel().pbtChanUserGnEnable(1).Enabled());
        EXPECT_EQ(shell.Panel().ReadoutStatus.Caption(), "Stopped");
        EXPECT_TRUE(shell.Panel().Chart().InitFlag());
        EXPECT_EQ(shell.Panel().Line1(3).BorderWidth(), 3);
        // These coupling checks apply only to driver 0, whose instrument is expected to force DC
        // coupling.
        if (c.driverType == 0) {
            // The simulated instrument offers DC only: the factory's ground gives way.
            for (int n : {1, 2}) EXPECT_EQ(shell.inst.gSettings.Channel[n].Coupling, 1) << n;
            EXPECT_TRUE(shell.Panel().ChanCouple(1).Value());
            EXPECT_FALSE(shell.Panel().ChanCouple(2).Value());
        }
        // Hardware... shows the configuration dialog, modal, over the window.
        std::string shownCaption;
        // The handler must be registered before the menu is chosen. A modal dialog would block the
        // test, so the handler records the caption and unloads the dialog itself.
        Answer("fmConfigZembra", [&](zf::Form& dialog) {
            shownCaption = dialog.Caption();
            dialog.Unload();
        });
        shell.Panel().ConfigMenu->Choose();
        EXPECT_FALSE(shownCaption.empty()) << "the hardware configuration dialog showed";
        // The help file is named by absolute path.
        EXPECT_TRUE(std::filesystem::path(zf::Application::Instance().HelpFile()).is_absolute());
        if (c.driverType == 0) {
            EXPECT_EQ(shell.state.gHardwareReady, zc::kTrue);
        }
        shell.Panel().AutoSaveMenu->SetChecked(false);
        shell.Panel().Unload();
        m_shell.reset();
    }
}

// The state is forced by hand after a normal start, so the single LoopPass alone has to notice the
// missing hardware and reset the run mode, state and both captions.
TEST_F(Startup, ContinuousModeWithoutReadyHardwareFallsBackToStopped) {
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    shell.state.gHardwareReady = 0;
    shell.inst.Run.gRunMode = zc::kModeContinuous;
    shell.inst.Run.gRunState = zc::kRunRunning;
    shell.Panel().RunStopCmd.SetCaption("S&top");
    ASSERT_TRUE(shell.LoopPass());
    EXPECT_EQ(shell.inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(shell.Panel().RunStopCmd.Caption(), "&Run");
    EXPECT_EQ(shell.Panel().ReadoutStatus.Caption(), "Stopped");
    shell.Panel().Unload();
    // Once the main window has unloaded, LoopPass returns false.
    EXPECT_FALSE(shell.LoopPass()) << "the loop ends with the main window";
}

// The shell's trace display with its plots counted.
class CountingDisplay : public zc::DisplayHooks {
public:
    explicit CountingDisplay(zc::DisplayHooks& inner) : m_inner(inner) {}
    void PlotWaveform(std::int16_t n, bool redraw, bool erase) override {
        ++plots;
        m_inner.PlotWaveform(n, redraw, erase);
    }
    void PlotXYChannels(std::int16_t x, std::int16_t y, bool erase) override { m_inner.PlotXYChannels(x, y, erase); }
    void SetTraceTimeOffsets(bool zoom, bool defer) override { m_inner.SetTraceTimeOffsets(zoom, defer); }
    void SetTimeWindowSpan(bool zoom, bool noRedraw) override { m_inner.SetTimeWindowSpan(zoom, noRedraw); }
    void ShowError(const std::string& text) override { m_inner.ShowError(text); }
    int plots = 0;

private:
    zc::DisplayHooks& m_inner;
};

// The first block runs with auto-save on and checks what the exit writes. The second block runs
// with auto-save off and checks that the file changes in just the one key.
TEST_F(Startup, ExitWritesTheSettingsOnlyWhenAskedTo) {
    {
        zs::Shell& shell = MakeShell();
        ASSERT_EQ(shell.Start(), 0);
        ASSERT_TRUE(shell.Panel().AutoSaveMenu->Checked());
        shell.inst.gScopeNumber = 2;
        shell.Panel().MoveForm(1500, 900);
        shell.Panel().RunStopCmd.Press();
        // Twenty milliseconds on the manual clock lets the started acquisition reach the running
        // state before the window unloads.
        Tick(20);
        ASSERT_EQ(shell.inst.Run.gRunState, zc::kRunRunning);
        shell.Panel().Unload();
        EXPECT_EQ(shell.state.gQuitRequested, zc::kTrue);
        EXPECT_FALSE(shell.LoopPass());
        EXPECT_EQ(shell.Run(), 0);
        // The acquisition was stopped: nothing more arrives.
        CountingDisplay counting(shell.Display());
        shell.inst.SetDisplay(&counting);
        // The display is swapped after the close; 100 ms of ticks with no plot shows that the
        // unload stopped the acquisition.
        Tick(100);
        EXPECT_EQ(counting.plots, 0);
        // The shell's own display is restored before `counting` leaves its block, so the
        // instrument keeps no pointer to the destroyed object.
        shell.inst.SetDisplay(&shell.Display());
        m_shell.reset();
    }
    EXPECT_EQ(zc::ReadScopeCard(File()), 2);
    EXPECT_EQ(zc::ReadSaveSetupOnExit(File()), zc::kTrue);
    // The form position is stored under the setup section for card 2, setup 0, which takes the
    // scope number assigned just before the close.
    const std::string section = zc::SetupSectionName(2, 0);
    EXPECT_EQ(zc::ReadIniInt(File(), section, "Scope_Form_Left", 0), 1500);
    EXPECT_EQ(zc::ReadIniInt(File(), section, "Scope_Form_Top", 0), 900);
    EXPECT_EQ(zc::ReadSetupName(File(), 2, 0), "Default_Setup");

    // Unchecked: only the unchecked state itself reaches the file.
    const std::string before = IniText();
    {
        zs::Shell& shell = MakeShell();
        ASSERT_EQ(shell.Start(), 0);
        EXPECT_EQ(shell.inst.gScopeNumber, 2);
        shell.Panel().AutoSaveMenu->SetChecked(false);
        shell.inst.gScopeNumber = 4;
        shell.Panel().MoveForm(3000, 3000);
        shell.Panel().Unload();
        m_shell.reset();
    }
    // The expected text is the previous file with only the save-on-exit value flipped from -1 to
    // 0. The changed card (4) and position (3000, 3000) must not appear.
    std::string expected = before;
    const std::string key = "Save_Setup_On_Exit=-1";
    ASSERT_NE(expected.find(key), std::string::npos);
    expected.replace(expected.find(key), key.size(), "Save_Setup_On_Exit=0");
    EXPECT_EQ(IniText(), expected);
}

// The stored position lies far off screen (left 32000, top -32000); after the start the window
// must sit on screen, or at least start at the left edge when it is wider than the screen.
TEST_F(Startup, AWindowSavedOffTheScreenComesBackOntoIt) {
    const std::string section = zc::SetupSectionName(1, 0);
    ASSERT_TRUE(zc::WriteIniInt(File(), section, "Scope_Form_Left", 32000));
    ASSERT_TRUE(zc::WriteIniInt(File(), section, "Scope_Form_Top", -32000));
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    const zf::ScreenMetrics& screen = zf::Application::Instance().Screen();
    EXPECT_GE(shell.Panel().Left(), 0);
    EXPECT_LE(shell.Panel().Left() + shell.Panel().Width(), std::max(screen.widthTwips, shell.Panel().Width()));
    EXPECT_GE(shell.Panel().Top(), 0);
    shell.Panel().AutoSaveMenu->SetChecked(false);
    shell.Panel().Unload();
}

TEST_F(Startup, MainRoadFromRunToClose) {
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    int done = 0;
    zp::EventSinkMap sinks;
    // The sink counts Done events from the scope control; the connection is scoped, and it is
    // disconnected before the unload.
    sinks.On(zembra::scopectl::eventid::Done, [&](std::span<zp::Variant>) { ++done; });
    auto control = zp::QueryInterface<zp::Dispatch>(shell.ScopeControl());
    zp::ScopedConnection counting(*control->Events(), sinks.AsHandler());

    zw::ScopePanel& w = shell.Panel();
    w.RunStopCmd.Press();
    EXPECT_EQ(w.RunStopCmd.Caption(), "S&top");
    // Each 20 ms tick followed by a loop pass is expected to complete at least one acquisition,
    // hence at least 3 Done events.
    for (int i = 0; i < 3; ++i) {
        Tick(20);
        ASSERT_TRUE(shell.LoopPass());
    }
    EXPECT_GE(done, 3);
    EXPECT_EQ(w.ReadoutStatus.Caption(), "Running");
    EXPECT_EQ(shell.inst.Run.gRunMode, zc::kModeContinuous);
    // Both records reached the chart's traces.
    for (std::int16_t trace : {1, 2}) {
        const auto* t = w.Chart().TraceAt(trace);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->Visible) << trace;
        EXPECT_GT(t->Y.size(), 10U) << trace;
        // Chart traces are numbered from 1 while waveform records are indexed from 0, so trace 1
        // is compared with record 0.
        EXPECT_EQ(static_cast<std::int32_t>(t->Y.size()), shell.inst.Waveforms.GetWaveformLength(trace - 1)) << trace;
    }
    EXPECT_EQ(w.SaveCmd.ForeColor(), 0U) << "data to save";
    w.RunStopCmd.Press();
    EXPECT_EQ(w.RunStopCmd.Caption(), "&Run");
    EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunStopped);
    const int doneAtStop = done;
    Tick(100);
    ASSERT_TRUE(shell.LoopPass());
    // One acquisition already under way at the stop may still report Done, so at most one more is
    // allowed.
    EXPECT_LE(done, doneAtStop + 1);
    counting.Disconnect();
    w.Unload();
    EXPECT_FALSE(shell.LoopPass());
    m_shell.reset();
    // The close went through the normal path, so the card (1) and its setup section are written
    // even though the test never touched them.
    EXPECT_EQ(zc::ReadScopeCard(File()), 1);
    EXPECT_NE(IniText().find("[" + zc::SetupSectionName(1, 0) + "]"), std::string::npos);
}

// A display whose plotting fails, as a damaged record would make it.
class FailingDisplay : public CountingDisplay {
public:
    using CountingDisplay::CountingDisplay;
    // Every draw throws after being counted, so the test can see both that plotting was attempted
    // and that it stopped.
    void PlotWaveform(std::int16_t, bool, bool) override {
        ++plots;
        throw std::runtime_error("The record cannot be drawn");
    }
};

// Five passes give the acquisition several chances to fail, yet the message must appear exactly
// once and the run must end stopped and idle.
TEST_F(Startup, AnErrorOfTheAcquisitionsWorkIsShownOnceAndStops) {
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    FailingDisplay failing(shell.Display());
    shell.inst.SetDisplay(&failing);
    const std::size_t before = m_messages->History().size();
    shell.Panel().RunStopCmd.Press();
    for (int i = 0; i < 5; ++i) {
        Tick(20);
        shell.LoopPass();
    }
    EXPECT_GE(failing.plots, 1);
    std::size_t shown = 0;
    for (std::size_t i = before; i < m_messages->History().size(); ++i)
        if (m_messages->History()[i].prompt == "The record cannot be drawn") ++shown;
    EXPECT_EQ(shown, 1U);
    EXPECT_EQ(shell.inst.Run.gRunMode, zc::kModeIdle);
    EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunStopped);
    EXPECT_EQ(shell.Panel().RunStopCmd.Caption(), "&Run");
    // A further 200 ms with no new plot attempt shows the run did not restart itself.
    const int plots = failing.plots;
    Tick(200);
    shell.LoopPass();
    EXPECT_EQ(failing.plots, plots) << "the run stays stopped";
    // The shell's display is restored before `failing` goes out of scope.
    shell.inst.SetDisplay(&shell.Display());
    shell.Panel().AutoSaveMenu->SetChecked(false);
    shell.Panel().Unload();
}

TEST_F(Startup, AnUnregisteredControlEndsWithAMessageAndStatusOne) {
    // A registry without the module.
    ts::TempHome empty;
    zs::Shell& shell = MakeShell();
    EXPECT_EQ(shell.Start(), 1);
    ASSERT_FALSE(m_messages->History().empty());
    const std::string& prompt = m_messages->History().back().prompt;
    EXPECT_NE(prompt.find("libzmbhscope.so"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("zembra-regsvr"), std::string::npos) << prompt;
    EXPECT_FALSE(shell.Panel().Loaded());
}

TEST_F(Startup, ACloseDuringTheLoadStopsItAtItsNextStep) {
    zs::Shell& shell = MakeShell();
    // The close arrives from the window system while the load yields.
    bool closed = false;
    // A zero-delay single shot runs at the first event processing, which happens while Start
    // yields. `closed` records that the panel had already loaded by then.
    QTimer::singleShot(0, [&] {
        closed = shell.Panel().Loaded();
        shell.Panel().Unload();
    });
    // Auto-save is unchecked before Start, so the close during the load does not write a setup.
    shell.Panel().AutoSaveMenu->SetChecked(false);
    ASSERT_EQ(shell.Start(), 0);
    EXPECT_FALSE(shell.Panel().Loaded());
    EXPECT_EQ(shell.state.gQuitRequested, zc::kTrue);
    EXPECT_FALSE(shell.LoopPass());
    EXPECT_TRUE(closed) << "the close came during the load";
    // The close stops the load before the hardware step, so the hardware is not ready and none of
    // the four traces is mapped (-1).
    EXPECT_EQ(shell.state.gHardwareReady, 0) << "the load stopped before the hardware";
    for (std::int16_t trace = 1; trace <= 4; ++trace)
        EXPECT_EQ(shell.Display().Traces().MapOf(trace), -1) << "no trace was drawn, trace " << trace;
}

TEST_F(Startup, ATriggerTypeTheRibbonsCannotShowEndsTheLoad) {
    struct Case {
        std::int16_t type;
        bool ends;
    };
    // Types 9 and -1 lie outside what the ribbons can show and end the load; 8 loads normally.
    for (const Case c : {Case{9, true}, Case{-1, true}, Case{8, false}}) {
        SCOPED_TRACE(c.type);
        const std::size_t shown = m_messages->History().size();
        zs::Shell& shell = MakeShell();
        shell.Panel().AutoSaveMenu->SetChecked(false);
        // The type is changed at each yield of the load, so the ribbons see
        // it once the factory values are in.
        QTimer corrupt;
        // A repeating zero-interval timer rewrites the type at every yield, so the value is still
        // in place after the load sets the factory defaults.
        corrupt.setInterval(0);
        QObject::connect(&corrupt, &QTimer::timeout, [&] { shell.inst.gSettings.Trigger.Type = c.type; });
        corrupt.start();
        const int status = shell.Start();
        corrupt.stop();
        if (!c.ends) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(shell.Panel().Loaded());
            EXPECT_EQ(m_messages->History().size(), shown);
            shell.Panel().Unload();
            continue;
        }
        EXPECT_EQ(status, 1);
        // Exactly one new box appears: critical, titled "Internal error", and naming the bad type.
        ASSERT_EQ(m_messages->History().size(), shown + 1);
        const auto& box = m_messages->History().back();
        EXPECT_EQ(box.prompt, "Unknown TrigType=" + std::to_string(c.type));
        EXPECT_EQ(box.title, "Internal error");
        EXPECT_EQ(box.style & zf::mb::kCritical, zf::mb::kCritical);
        EXPECT_FALSE(shell.Panel().Loaded());
        EXPECT_FALSE(shell.LoopPass());
        EXPECT_EQ(shell.state.gHardwareReady, 0) << "the load stopped before the hardware";
        // Nothing of the exit's is written: no setup, no save-on-exit choice.
        const std::string ini = IniText();
        EXPECT_EQ(ini.find("Save_Setup_On_Exit="), std::string::npos) << ini;
        EXPECT_EQ(ini.find("Default_Setup_of_Scope"), std::string::npos) << ini;
    }
}

TEST_F(Startup, EndingTheProgramStillWritesTheSettings) {
    zs::Shell& shell = MakeShell();
    ASSERT_EQ(shell.Start(), 0);
    shell.inst.gScopeNumber = 6;
    // Every window goes without its unload; the loop notices and the
    // shutdown keeps the settings.
    zf::Application::Instance().End();
    EXPECT_FALSE(shell.LoopPass());
    EXPECT_EQ(shell.Run(), 0);
    EXPECT_EQ(shell.state.gQuitRequested, zc::kTrue);
    m_shell.reset();
    EXPECT_EQ(zc::ReadScopeCard(File()), 6);
    EXPECT_NE(IniText().find("[" + zc::SetupSectionName(6, 0) + "]"), std::string::npos);
    // The application object back as the other cases found it.
    auto& app = zf::Application::Instance();
    const zf::ScreenMetrics screen = app.Screen();
    app.Reset();
    app.SetEventLoop(&App().Loop());
    app.Screen() = screen;
}

// Returns the CPU time used so far by the whole process, in seconds: whole seconds plus
// nanoseconds times 1e-9.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TEST_F(Startup, AStoppedProgramSleepsInItsLoop) {
    zs::ShellOptions options; // the steady clock and the program's own wait
    options.splash = false;
    // This shell is built directly from options rather than by MakeShell, so it runs on the steady
    // clock and uses its own wait instead of the manual one.
    m_shell = std::make_unique<zs::Shell>(options);
    ASSERT_EQ(m_shell->Start(), 0);
    // Settle what the load left pending, then measure one second of the loop.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_shell->LoopPass());
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    int passes = 0;
    while (std::chrono::steady_clock::now() - wall0 < std::chrono::seconds(1)) {
        ASSERT_TRUE(m_shell->LoopPass());
        ++passes;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpuPerSecond = (ProcessCpuSeconds() - cpu0) / wall;
    // Below 0.020 means under 20 ms of CPU per wall second, for example 15 ms over 1.0 s. A loop
    // that spun while stopped would use close to a full second.
    EXPECT_LT(cpuPerSecond, 0.020) << passes << " passes";
    m_shell->Panel().AutoSaveMenu->SetChecked(false);
    m_shell->Panel().Unload();
}

} // namespace
} // namespace shelltest
