// Start-up, the main loop and shutdown of the program.
#include "zembra/shell/startup.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "calculator_wiring.h"
#include "config_wiring.h"
#include "link_wiring.h"
#include "measure_port.h"
#include "menu_wiring.h"
#include "termination_signals.h"
#include "window_hooks.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/setups.h"
#include "zembra/core/waveform_store.h"
#include "zembra/dialogs/about_box.h"
#include "zembra/display/scope_display.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"
#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/import_command.h"
#include "zembra/lang/qt/import_dialog_qt.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/profile.h"
#include "zembra/scopectl/scope_interface.h"
#include "zembra/window/command_bar.h"
#include "zembra/window/display_boxes.h"
#include "zembra/window/display_port.h"
#include "zembra/window/hardware_panel_setup.h"
#include "zembra/window/keyboard_map.h"
#include "zembra/window/menus.h"
#include "zembra/window/panel_init.h"
#include "zembra/window/panel_sync.h"
#include "zembra/window/scope_panel.h"
#include "zembra/window/trigger_panel.h"

namespace zembra::shell {

namespace {

forms::Application& App() { return forms::Application::Instance(); }

std::string TrimUpper(std::string_view text) { return platform::ascii::ToUpper(platform::ascii::TrimField(text)); }

// A channel (1 or 2) whose stored coupling is one the board does not offer
// (its ribbon is disabled: the factory's ground on the simulated instrument,
// or a setup of other hardware) takes the offered coupling instead.
void KeepOfferedCoupling(window::ScopePanel& w, core::ScopeSettings& settings) {
    for (int i = 0; i < 2; ++i) {
        core::ChannelSettings& channel = settings.Channel[i + 1];
        const int stored = channel.Coupling;
        if (stored < 0 || stored > 2 || w.ChanCouple(3 * i + stored).Enabled()) continue;
        for (int c : {1, 0, 2}) {
            forms::Ribbon& r = w.ChanCouple(3 * i + c);
            if (!r.Enabled()) continue;
            channel.Coupling = static_cast<std::int16_t>(c);
            r.SetValue(true);
            break;
        }
    }
}

} // namespace

// --- Helpers.

std::filesystem::path HelpFilePath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path bin = ec ? std::filesystem::current_path() : exe.parent_path();
    return std::filesystem::weakly_canonical(bin / ".." / "share" / "zembra" / "help" / "Zembra.hlp", ec);
}

// A window just shown reaches the screen only once the window system has
// mapped it (a window manager does so a moment later), and is painted only
// then: one pass of the events right after the show may come too early.
// Runs the events until the window is exposed (at most two seconds, for a
// window system that never says so), then paints it at once.
void PaintOnceShown(QWidget* window) {
    if (window == nullptr || !window->isVisible()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const auto exposed = [window] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); };
    QCoreApplication::processEvents();
    while (!exposed() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCoreApplication::processEvents();
    }
    if (exposed()) window->repaint();
}

// --- The shell.

Shell::Shell(ShellOptions options) : m_options(std::move(options)) {
    m_panel = std::make_unique<window::ScopePanel>();
    m_about = std::make_unique<dialogs::AboutBox>(state.SplashFrame);
    m_displayPort = std::make_unique<window::ScopePanelPort>(*m_panel, [this] {
        if (m_panelContext) m_panelContext->ZoomMarkerMoved = true;
    });
    m_scaling = std::make_unique<display::CoreScaling>(inst);
    m_display = std::make_unique<MeasuredScopeDisplay>(inst, m_panel->Chart(), *m_displayPort, *m_scaling);
    m_readoutView = std::make_unique<measure::FormsReadoutView>(m_panel->MeasPicture, m_panel->StatPicture);
    m_readoutView->AutoMeasure = [this] {
        const window::ScopePanel& w = *m_panel;
        return w.CursorMenu != nullptr && w.CursorMenu->Checked() && w.CsrMeasMenu != nullptr &&
               w.CsrMeasMenu->Checked();
    };
    m_measureDisplay = std::make_unique<ShellMeasureDisplay>(*m_display, *m_panel);
    m_measure = std::make_unique<measure::Measurements>(inst, m_display->Measurements(), *m_readoutView,
                                                        *m_measureDisplay);
    m_display->AttachMeasurements(m_measure.get());
    // The import names the memories it fills in the calculator's memory
    // descriptions ("Sel Mem n" shows them).
    m_importer =
        std::make_unique<lang::DataFileReader>(inst.Waveforms, [this](std::int16_t memory, const std::string& text) {
            if (m_calculator) m_calculator->Keypad().Primitives().SetMemoryText(memory, text);
        });
    m_import = std::make_unique<lang::ImportCommand>(*m_importer);
    m_import->SetDialogRunner(lang::ShowImportDialogQt);
    m_lang = std::make_unique<LinkWiring>(inst, *m_panel, *m_display);
    m_windowHooks = std::make_unique<PanelWindowHooks>(*this);
    m_setupHost = std::make_unique<PanelSetupHost>(*this);
    m_panelServices = std::make_unique<ShellPanelServices>(*this);
    m_panelContext = std::make_unique<window::PanelContext>(inst, *m_panel, *m_panelServices, m_display->Traces());
    m_calculator = std::make_unique<CalculatorWiring>(inst, *m_panel, *m_display);
    // The calculator's "Meas" and "Def n = Meas ..." go to the measurements.
    m_calculator->measureWaveform = [this](std::int16_t quantity, std::int16_t slot) {
        return m_measure->MeasureWaveform(platform::Variant(quantity), slot).ToR4();
    };
    m_calculator->setReadout = [this](std::int16_t readout, std::int16_t slot, std::int16_t quantity,
                                      std::int16_t edge) { return m_measure->SetReadout(readout, slot, quantity, edge); };
    m_commandBar = std::make_unique<window::CommandBar>(*m_panelContext, *m_display);
    m_setUpSteps = std::make_unique<window::PanelSetUpSteps>();
    m_setUpSteps->initCalculator = [this] { m_calculator->InitCalculator(); };
    m_setUpSteps->initSystemTopic = [this] { InitSystemTopic(*m_panel); };
    inst.SetWindow(m_windowHooks.get());
    inst.SetDisplay(m_display.get());
    inst.Waveforms.SetListener(m_display.get());

    m_panel->OnLoad = [this] { LoadMainWindow(); };
    m_panel->OnUnload = [this](int& cancel) { UnloadMainWindow(cancel); };
    m_panel->OnPaint = [this] {
        const window::ScopePanel& w = *m_panel;
        PaintReadoutBanner(!w.MeasPicture.Visible() && !w.ScopeDspDisp.Visible() && !w.StatPicture.Visible());
    };
    m_panel->Readout.OnPaint = [this] {
        const window::ScopePanel& w = *m_panel;
        PaintReadoutBanner(!w.MeasPicture.Visible() && !w.ScopeDspDisp.Visible() && !w.StatPicture.Visible());
    };
    m_commandBar->Wire();
    WireChartAndReadout();
    m_panel->ExitMenu->OnClick = [this] { m_panel->Unload(); };
    m_panel->AboutMenu->OnClick = [this] { m_about->ShowAbout(*m_panel); };
    m_menuHooks = window::InstallMenus(MenuPort(), DefaultMenuHooks(*this));
    window::InstallKeyboardMap(*m_panelContext);
    window::InstallDisplayBoxes(*m_panelContext, window::DisplayHandlers(*m_display));
}

Shell::~Shell() {
    m_modalSweep.reset();
    // Nothing of the windows may reach the core once they go.
    m_events.Disconnect();
    m_panel->OnUnload = nullptr;
    for (forms::Form* form : {static_cast<forms::Form*>(m_about.get()), &m_lang->DDEParser(),
                              &m_lang->ReadoutTopic(), static_cast<forms::Form*>(m_panel.get())}) {
        if (form->Loaded()) form->Unload();
    }
    // A control of the window that still has the keyboard focus loses it
    // when its widget goes, after the display and the panels' context that
    // its lost-focus handler reaches: it loses it now, and the chart's
    // handlers (the display's) are cut.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    forms::Control& chartControl = m_panel->ScopeDsp().Control();
    chartControl.OnGotFocus = nullptr;
    chartControl.OnLostFocus = nullptr;
    m_panel->Chart().SetEvents({});
    inst.SetScopeControl(nullptr);
    inst.SetWindow(nullptr);
    inst.SetDisplay(nullptr);
    inst.Waveforms.SetListener(nullptr);
    m_display->AttachMeasurements(nullptr);
    m_panel->ZMBHScope.Host(nullptr);
    m_control.reset();
    platform::PumpMessages();
}

display::ScopeDisplay& Shell::Display() const { return *m_display; }

window::MenuPorts Shell::MenuPort() {
    return {*m_panelContext, *m_setupHost, state.gHardwareReady, state.gHelpContext};
}

bool Shell::CloseModalWindows() {
    bool closed = false;
    // The forms' modal dialogs, innermost first, as their close box would;
    // one whose Unload handler refuses goes all the same (the program must
    // end, and its settings be written, whatever the dialog answers).
    const std::vector<forms::Form*> forms = App().LoadedForms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        if (!(*it)->IsModal()) continue;
        if (!(*it)->Unload()) (*it)->ForceUnload();
        closed = true;
    }
    // The toolkit's own modal boxes and dialogs (message boxes, file and
    // print dialogs): their Cancel, No or Abort, else rejected (their Esc
    // answer). Each leaves the modal stack at once; one that stays ends the
    // round.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) break;
        QAbstractButton* refusal = nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A box without an Esc answer (Yes/No) is refused with its No.
            for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort}) {
                if (refusal == nullptr) refusal = box->button(b);
            }
        }
        if (refusal != nullptr)
            refusal->click();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        closed = true;
        if (QApplication::activeModalWidget() == modal) break;
    }
    return closed;
}

void Shell::RequestClose() {
    m_closeRequested = true;
    const bool modal = App().ModalDepth() > 0 || QApplication::activeModalWidget() != nullptr;
    if (!modal) {
        if (m_panel->Loaded()) m_panel->Unload();
        return;
    }
    // The code that opened the modal window is still running: it gets the
    // refusing answer, and the window closes when the main loop is back.
    (void)CloseModalWindows();
    if (!m_modalSweep) {
        m_modalSweep = std::make_unique<QTimer>();
        m_modalSweep->setInterval(50);
        QObject::connect(m_modalSweep.get(), &QTimer::timeout, [this] {
            if (m_panel->Loaded())
                (void)CloseModalWindows();
            else
                m_modalSweep->stop();
        });
    }
    m_modalSweep->start();
}

bool Shell::Quitting() const { return state.gQuitRequested != 0 || !m_panel->Loaded(); }

void Shell::Yield() { App().DoEvents(); }

std::string Shell::BannerText() const {
    return std::string(dialogs::kProgramName) + " Digital Storage Oscilloscope " + dialogs::kProgramVersion;
}

void Shell::PaintReadoutBanner(bool show) {
    forms::PictureBox& box = m_panel->Readout;
    if (!show) {
        if (!box.Printed().empty()) box.Cls();
        return;
    }
    // Centred across and down: blank lines above, as many as fill half of
    // what the box has left over beside one line of its font.
    int blankLines = 0;
    if (QWidget* widget = m_panel->ClientWidget()->findChild<QWidget*>("Readout")) {
        const int lineHeight = std::max(1, widget->fontMetrics().height());
        blankLines = std::max(0, (widget->height() - lineHeight) / 2 / lineHeight);
    }
    const auto& printed = box.Printed();
    if (printed.size() == static_cast<std::size_t>(blankLines) + 1 && printed.back().text == BannerText()) return;
    box.Cls();
    for (int i = 0; i < blankLines; ++i) box.Print("");
    box.PrintCentred(BannerText());
}

void Shell::WireChartAndReadout() {
    // The chart's one event path; the pointer machine's handlers come with
    // the trace display.
    constexpr std::int32_t kFocusGreen = 0x00FF00;
    constexpr std::int32_t kButtonFace = static_cast<std::int32_t>(0x8000000F);
    const auto showHelp = [](int context) {
        const std::string& file = App().HelpFile();
        if (!file.empty() && !forms::Services::Help().ShowContext(file, context)) App().Beep();
    };
    chart::ChartEvents events;
    events.PlotMouseDown = [showHelp](const chart::PlotMouseArgs& args) {
        if (args.Button == forms::kRightButton) showHelp(window::kHelpChart);
    };
    events.PlotClick = [this] {
        m_panel->CopyMenu->SetCaption("&Copy CRT");
        if (m_panel->ScopeDsp().Control().CanFocus() && m_panel->ScopeDsp().Control().IsShown()) {
            try {
                m_panel->ScopeDsp().Control().SetFocus();
            } catch (const std::exception&) {
                // Not focusable now (the window is being hidden): the caption is enough.
            }
        }
    };
    events.GotFocus = [this, kFocusGreen] { m_display->Traces().SetFocusBorders(kFocusGreen); };
    events.LostFocus = [this, kButtonFace] { m_display->Traces().SetFocusBorders(kButtonFace); };
    m_panel->Chart().SetEvents(std::move(events));
    m_panel->Readout.OnMouseDown = [showHelp](int button, int, int, int) {
        if (button == forms::kRightButton) showHelp(window::kHelpReadout);
    };
}

void Shell::WireEvents() {
    platform::EventSinkMap sinks;
    window::CommandBar& bar = *m_commandBar;
    sinks.On(scopectl::eventid::Done, [&bar](std::span<platform::Variant>) { bar.ScopeDone(); })
        .On(scopectl::eventid::Change, [&bar](std::span<platform::Variant>) { bar.ScopeChange(); })
        .On(scopectl::eventid::Running, [&bar](std::span<platform::Variant>) { bar.ScopeRunning(); })
        .On(scopectl::eventid::Waiting, [&bar](std::span<platform::Variant>) { bar.ScopeWaiting(); });
    m_events = platform::ScopedConnection(*m_control->Events(), sinks.AsHandler());
}

int Shell::Start() {
    // 1. The splash, on the screen and painted before anything can hold the
    // program (the registry's read, the load) or open a box over it.
    if (m_options.splash) {
        m_about->ShowSplash();
        PaintOnceShown(m_about->Window());
    }

    // The scope-hardware control, through the registry, on the form's site.
    platform::HResult result = platform::kE_Fail;
    std::string error;
    platform::ControlOptions options;
    options.clock = m_options.clock;
    m_control = platform::CreateControl(kScopeProgId, &m_panel->ZMBHScope.Site(), options, &result, &error);
    if (!m_control) {
        if (m_about->Loaded()) m_about->Dismiss();
        forms::Services::Messages().Show("Zembra cannot create the scope-hardware control " +
                                             std::string(kScopeProgId) + " (module " + kScopeModule + "): " + error +
                                             "\nRegister the module with: zembra-regsvr " + kScopeModule,
                                         forms::mb::kOKOnly | forms::mb::kCritical, dialogs::kProgramName);
        return 1;
    }
    m_panel->ZMBHScope.Host(m_control);
    inst.SetScopeControl(platform::QueryInterface<platform::Dispatch>(m_control));
    WireEvents();

    // 2. The main window: showing it runs its load (LoadMainWindow).
    m_panel->Show();
    if (m_internalError) return 1;
    // 3. The Readout topic window.
    if (!Quitting()) m_lang->LoadReadoutTopic();
    // 4. The loop starts with no quit request (unless the load was closed).
    if (m_panel->Loaded()) state.gQuitRequested = 0;
    // 5. The link server listens from here to shutdown.
    if (m_panel->Loaded()) m_lang->StartLinkServer(m_control);
    return 0;
}

void Shell::LoadMainWindow() {
    window::ScopePanel& w = *m_panel;
    forms::Application& app = App();
    const auto stop = [this] { return Quitting(); };

    // The window centred, the help file named, the settings file checked and
    // the instrument last used read from it.
    w.Centre();
    app.SetHelpFile(m_options.helpFile.empty() ? HelpFilePath().string() : m_options.helpFile);
    // A refused or unusable settings file is told once, before anything is read from it.
    if (const std::string problem = core::InitIniFileName(inst.IniFile); !problem.empty())
        forms::Services::Messages().Show(problem, forms::mb::kOKOnly | forms::mb::kExclamation, dialogs::kProgramName);
    if (stop()) return;
    inst.gScopeNumber = core::ReadScopeCard(inst.IniFile);
    // An instrument name on the command line chooses the instrument.
    const std::string wanted = TrimUpper(app.Command());
    if (!wanted.empty()) {
        bool found = false;
        for (int n = core::kMinScopeNumber; n <= core::kMaxScopeNumber && !found; ++n) {
            if (TrimUpper(core::ReadScopeName(inst.IniFile, n)) == wanted) {
                inst.gScopeNumber = static_cast<std::int16_t>(n);
                found = true;
            }
        }
        if (!found)
            forms::Services::Messages().Show("Can not find the specified Instrument!", forms::mb::kOKOnly,
                                             dialogs::kProgramName);
    }
    if (stop()) return;
    // The instrument's hardware configuration, the panels wired and fitted
    // to it, its back end chosen and its driver loaded.
    (void)core::ReadHardwareConfig(inst.IniFile, inst.gScopeNumber, inst.gHwConfig);
    if (!m_panelContext->wired) window::WirePanels(*m_panelContext);
    window::ApplyHardwareConfigToPanel(*m_panelContext, inst.gHwConfig);
    core::SelectBackEnd(inst, inst.gHwConfig.DriverType);
    (void)core::LoadDriver(inst);
    if (stop()) return;

    // The frame, 3 pixels wide, one pixel in from the client's edges.
    const int tppX = app.Screen().twipsPerPixelX;
    const int tppY = app.Screen().twipsPerPixelY;
    const int cw = w.Width();
    const int ch = w.Height() - w.MenuBarHeightTwips();
    const int edges[4][4] = {{0, 0, cw - tppX, 0}, {0, 0, 0, ch - tppY}, {0, ch - tppY, cw - tppX, ch - tppY},
                             {cw - tppX, 0, cw - tppX, ch - tppY}};
    for (int i = 0; i < 4; ++i) {
        w.Line1(i).SetBorderWidth(3);
        w.Line1(i).SetPoints(edges[i][0], edges[i][1], edges[i][2], edges[i][3]);
    }
    // Centred again now that the frame is drawn; the keypad's readout on top.
    w.Centre();
    w.KbdReadout.ZOrder(0);
    Yield();
    if (stop()) return;
    // The trace display's load, then the screen check (bold fonts on a large screen).
    {
        // The display's load (trace map, palette, pointer machine and shape,
        // InitFlag); the chart's events stay the window's, which pass them on
        // to the pointer machine (InstallDisplayBoxes).
        chart::ChartEvents events = w.Chart().Events();
        m_display->FormLoad();
        w.Chart().SetEvents(std::move(events));
    }
    Yield();
    state.gHardwareReady = 0;
    window::CheckScreenSize(*m_panelContext);
    Yield();
    if (stop()) return;
    // The instrument's name, when it has one.
    const std::string name = core::ReadScopeName(inst.IniFile, inst.gScopeNumber);
    Yield();
    if (!core::IsUnnamed(name)) inst.gHwConfig.InstrumentName = name;
    if (stop()) return;
    // The display's panes and traces laid out; the front panel's factory
    // defaults, lists and ribbons.
    m_display->Traces().SetupDisplay();
    window::InitialisePanel(*m_panelContext, *m_setUpSteps);
    Yield();
    if (stop()) return;
    // A trigger type the ribbons cannot show is an internal error: after its
    // message the program ends, writing nothing back.
    if (!window::ShowTriggerTypeButton(*m_panelContext)) {
        m_internalError = true;
        w.Unload();
        return;
    }
    Yield();
    Yield();
    // The readout panes laid out, the factory parameters and readouts.
    measure::InitMeasureDisplay(*m_measure, {&w.AlphaDisplayPanel, &w.Readout, &w.MeasPicture, &w.StatPicture,
                                             &w.ScopeDspDisp});
    Yield();
    m_measure->SetDefaultMeasureParameters();
    Yield();
    if (stop()) return;
    // The measurement keys over the keypad's digits.
    for (forms::Panel3D* page : {&w.MeasKeyPanel, &w.MeasKeyPanelMore}) {
        page->Move(w.MiddleWaveformButtons.Left(), w.MiddleWaveformButtons.Top(), w.MiddleWaveformButtons.Width(),
                   w.MiddleWaveformButtons.Height());
    }
    Yield();
    // The chart's pointer kept for the unload, no setup chosen yet, the
    // save-on-exit choice read, the waveform store made ready.
    state.SavedPointerShape = w.Chart().PointerShape();
    inst.gSetupNumber = 0;
    Yield();
    w.AutoSaveMenu->SetChecked(core::ReadSaveSetupOnExit(inst.IniFile) != 0);
    Yield();
    inst.Waveforms.InitWaveformStore();
    Yield();
    if (stop()) return;
    // The default setup of the instrument, and the trigger panel after it.
    (void)core::LoadSetup(inst, *m_setupHost, inst.gScopeNumber, 0);
    window::UpdateTriggerPanel(*m_panelContext);
    KeepOfferedCoupling(w, inst.gSettings);
    if (stop()) return;
    // Where the window was left, kept on the screen.
    int left = inst.FormPositions[core::kFormScopePanel].Left;
    int top = inst.FormPositions[core::kFormScopePanel].Top;
    dialogs::PlaceOnNearestScreen(left, top, w.Width(), w.Height(), dialogs::DesktopScreens());
    w.MoveForm(left, top);
    Yield();
    // The command window of the remote commands.
    m_lang->LoadDDEParser();
    Yield();
    if (stop()) return;
    // The hardware initialised; the user input ranges it offers.
    state.gHardwareReady = 0;
    if (core::ReinitialiseHardware(inst))
        state.gHardwareReady = core::kTrue;
    else
        (void)core::SaveLockBaseAddress(inst, 0);
    RefreshUserGainCodes(*m_panelContext);
    // The splash dismissed; the trigger controls, the large-screen fonts, the
    // user-gain controls and the readout banner.
    if (m_about->Loaded()) m_about->Dismiss();
    if (stop()) return;
    window::EnableTriggerControls(*m_panelContext);
    window::ApplyLargeDisplayFonts(*m_panelContext);
    w.SelUserGn->SetEnabled(inst.gHwConfig.DriverType != core::kDriverTypeSimulated);
    for (int i = 0; i < 2; ++i) {
        w.pbtChanUserGnEnable(i).SetEnabled(false);
        w.pbtChanUserGnEnable(i).SetVisible(false);
    }
    PaintReadoutBanner(true);
    m_loadComplete = true;
}

void Shell::SaveOnExit() {
    if (m_exitSaved) return;
    m_exitSaved = true;
    window::ScopePanel& w = *m_panel;
    // The first write that fails, and why (an errno value for the user's text).
    bool failed = false;
    int why = 0;
    const auto note = [&failed, &why](bool written) {
        if (!written && !failed) {
            failed = true;
            why = platform::LastProfileWriteError();
        }
    };
    // The setup, the instrument and the window's place written back when
    // save-on-exit is checked, and the choice itself. A load stopped half-way by a close holds factory values where
    // it had not read the file yet: writing them would replace the user's
    // setup, position and choice, and nothing can have been changed since.
    if (m_loadComplete) {
        if (w.AutoSaveMenu->Checked()) {
            note(core::WriteScopeCard(inst.IniFile, inst.gScopeNumber));
            inst.FormPositions[core::kFormScopePanel] = {dialogs::ClampTwips(w.Left()), dialogs::ClampTwips(w.Top())};
            note(core::SaveSetup(inst, *m_setupHost, inst.gScopeNumber, 0, "Default"));
        }
        note(core::WriteSaveSetupOnExit(inst.IniFile, w.AutoSaveMenu->Checked()));
    }
    // The acquisition stopped.
    try {
        core::DsoStop(inst);
    } catch (const std::exception&) {
        // A control that cannot stop is not running.
    }
    // A save that failed is told (the file keeps what it held: every write
    // replaces it whole or not at all), unless the start-up already said
    // that the file cannot keep changes.
    if (failed && !inst.IniFile.UnwritableTold()) TellSettingsNotSaved(why);
}

void Shell::TellSettingsNotSaved(int error) {
    const std::string text = "The settings could not be saved in " +
                             platform::ResolveProfilePath(inst.IniFile.Path()).string() + " (" +
                             platform::FileErrorText(error != 0 ? error : EIO) +
                             "). The file keeps the settings it held before.";
    // Ended by a signal, nobody may be there to close a box: the text goes
    // to the standard error.
    if (m_closeRequested) {
        std::fprintf(stderr, "%s: %s\n", dialogs::kProgramName, text.c_str());
        return;
    }
    forms::Services::Messages().Show(text, forms::mb::kOKOnly | forms::mb::kExclamation, dialogs::kProgramName);
}

void Shell::UnloadMainWindow(int& /*cancel*/) {
    // The loop restarts nothing from here on.
    state.gQuitRequested = core::kTrue;
    SaveOnExit();
    // Every other window unloaded, last loaded first.
    const std::vector<forms::Form*> forms = App().LoadedForms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        if (*it == m_panel.get()) continue;
        if (*it == m_about.get()) {
            m_about->Dismiss();
            continue;
        }
        (*it)->Unload();
    }
    // The chart's pointer as the load found it.
    m_display->Traces().SetPointerShape(state.SavedPointerShape);
}

bool Shell::LoopPass() {
    window::ScopePanel& w = *m_panel;
    // A close asked for while a modal window was open, now that it is gone.
    const auto closeIfRequested = [this, &w] {
        if (m_closeRequested && w.Loaded() && App().ModalDepth() == 0) w.Unload();
    };
    closeIfRequested();
    if (m_closeRequested && !w.Loaded()) return false;
    // A window hidden by the remote command HIDE keeps the loop going.
    const bool visible = w.Loaded() && (w.IsShown() || m_lang->HiddenByCommand());
    if (!App().MainLoopYield(m_options.loopWait)) return false;
    closeIfRequested();
    const std::size_t open = App().LoadedForms().size();
    if (!visible || open == 0 || state.gQuitRequested != 0 || !w.Loaded()) return false;
    if (!state.PointerReset) {
        state.PointerReset = true;
        App().SetPointer(forms::MousePointer::Default);
    }
    if (inst.Run.gRunMode != core::kModeContinuous) return true;
    // A modal dialog holds the re-arming off until it closes.
    if (App().ModalDepth() > 0) return true;
    bool started = false;
    if (state.gHardwareReady != 0) {
        try {
            started = core::DsoStart(inst);
        } catch (const std::exception& e) {
            inst.Window().MessageBox(e.what(), dialogs::kProgramName, core::MessageIcon::Error);
        }
    }
    if (!started) {
        inst.Run.gRunMode = core::kModeIdle;
        inst.Run.gRunState = core::kRunStopped;
        core::ShowRunState(inst);
        w.RunStopCmd.SetCaption("&Run");
    }
    return true;
}

int Shell::Run() {
    while (LoopPass()) {
    }
    m_lang->StopLinkServer();
    // Left without the main window's unload (the program was ended): the
    // settings still reach the file.
    if (state.gQuitRequested == 0) {
        state.gQuitRequested = core::kTrue;
        SaveOnExit();
    }
    return 0;
}

// --- The program.

int Main(int argc, char** argv) {
    // SIGINT and SIGTERM close the main window as its close box does. They
    // are caught from the first moment: one that comes while the toolkit or
    // the shell starts waits for the shell and closes it once it is made.
    Shell* running = nullptr;
    bool pending = false;
    TerminationSignals termination([&running, &pending](int) {
        if (running)
            running->RequestClose();
        else
            pending = true;
    });
    forms::qt::QtApplication qtApp(argc, argv);
    termination.Watch();
    int status = 0;
    {
        Shell shell;
        running = &shell;
        if (pending) shell.RequestClose();
        status = shell.Start();
        if (status == 0) status = shell.Run();
        running = nullptr;
    }
    return status;
}

} // namespace zembra::shell
