// The program's shell: start-up (the splash, the main window's load, the
// hardware), the main loop that keeps a continuous run going, and the
// orderly end when the main window closes.
//
// Shell owns the program's objects for one run: the instrument core, the
// shell's state, the main window with its chart, the about box, the hosted
// scope-hardware control, the trace display and the windows of the link and
// remote-command languages.
// Main makes the Qt application, one Shell, runs it and returns the exit
// status; tests and benchmarks make a Shell themselves (with a manual clock)
// and drive Start, LoopPass and the window's close in-process.
// UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "zembra/core/instrument.h"
#include "zembra/dialogs/program_identity.h"
#include "zembra/dialogs/window_place.h"
#include "zembra/platform/dispatch.h"
#include "zembra/shell/shell_state.h"

class QTimer;
class QWidget;

namespace zembra::display {
class CoreScaling;
class ScopeDisplay;
} // namespace zembra::display

namespace zembra::dialogs {
class AboutBox;
} // namespace zembra::dialogs

namespace zembra::lang {
class DataFileReader;
class ImportCommand;
} // namespace zembra::lang

namespace zembra::measure {
class FormsReadoutView;
class Measurements;
} // namespace zembra::measure

namespace zembra::platform {
class Clock;
class Control;
} // namespace zembra::platform

namespace zembra::window {
class CommandBar;
struct MenuHooks;
struct MenuPorts;
class PanelContext;
struct PanelSetUpSteps;
class ScopePanel;
class ScopePanelPort;
} // namespace zembra::window

namespace zembra::shell {

class CalculatorWiring;
class MeasuredScopeDisplay;
class ShellMeasureDisplay;
class LinkWiring;
class PanelSetupHost;
class PanelWindowHooks;
class ShellPanelServices;

// The programmatic id of the scope-hardware control and its module.
inline constexpr const char* kScopeProgId = "ZMBHSCOPE.ZMBHScopeCtrl.1";
inline constexpr const char* kScopeModule = "libzmbhscope.so";

struct ShellOptions {
    // The clock of the scope control's timers: null for the steady clock, a
    // platform::ManualClock in tests.
    std::shared_ptr<platform::Clock> clock;
    // The help file; empty for the installed one (HelpFilePath()).
    std::string helpFile;
    // The longest a main-loop pass waits for an event (an idle program sleeps
    // there); tests pass 0.
    std::chrono::milliseconds loopWait{500};
    // Show the splash during start-up.
    bool splash = true;
};

// Runs the window system's events until `window`, just shown, is on the
// screen (at most two seconds), then paints it at once.
void PaintOnceShown(QWidget* window);

// The help file of the program: <bin>/../share/zembra/help/Zembra.hlp, by
// absolute path; its topics are in the folder Zembra/ beside it.
std::filesystem::path HelpFilePath();

class Shell {
public:
    explicit Shell(ShellOptions options = {});
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // --- The program's objects.
    core::Instrument inst;
    ShellState state;
    window::ScopePanel& Panel() const { return *m_panel; }
    dialogs::AboutBox& About() const { return *m_about; }
    // The trace display (the core's display port, made after the chart).
    display::ScopeDisplay& Display() const;
    // The automatic measurements over the display's record and the readout panes.
    measure::Measurements& Measure() const { return *m_measure; }
    // The data-file reader and the File > Import command over it (the
    // dialog state kept for the run).
    lang::DataFileReader& Importer() const { return *m_importer; }
    lang::ImportCommand& Import() const { return *m_import; }
    LinkWiring& Lang() const { return *m_lang; }
    PanelSetupHost& SetupHost() const { return *m_setupHost; }
    CalculatorWiring& Calculator() const { return *m_calculator; }
    // The menus' ways into the dialogs of other modules (installed at
    // construction), and what else they work on.
    window::MenuHooks& Menus() const { return *m_menuHooks; }
    window::MenuPorts MenuPort();
    // The command bar and the scope-hardware control's event handlers.
    window::CommandBar& Bar() const { return *m_commandBar; }
    // What the panel's set-up at load runs of the calculator and the link.
    const window::PanelSetUpSteps& SetUpSteps() const { return *m_setUpSteps; }
    // The context the channel, time-base and trigger panels' handlers work in.
    window::PanelContext& Panels() const { return *m_panelContext; }
    // The hosted scope-hardware control (null before Start or when it could
    // not be created).
    const std::shared_ptr<platform::Control>& ScopeControl() const { return m_control; }

    // The program's start: the splash, the scope-hardware control through
    // the registry, the main window's load (LoadMainWindow) and show, and
    // the Readout topic window. 0 when the main window is up (or was closed
    // during its load: then the loop ends at once); 1 when the control could
    // not be created (a message names the module and zembra-regsvr) or the
    // load met an internal error (its message shown, the window unloaded).
    int Start();
    // One pass of the main loop; false when the loop ends.
    bool LoopPass();
    // Runs the loop until it ends, then finishes the shutdown; the exit status.
    int Run();

    // The main window's load (settings, hardware, panels, default setup) and
    // unload (save on exit, the other windows closed), as its events run them.
    void LoadMainWindow();
    void UnloadMainWindow(int& cancel);
    // True once the main window's close began (the load stops at its next step).
    bool Quitting() const;
    // The close that SIGINT and SIGTERM ask for, from whichever loop is
    // running. With no modal box or dialog open the main window closes at
    // once, as its close box does (a load in progress stops at its next
    // step). Otherwise every modal box and dialog closes with its refusing
    // answer (Esc, Cancel, No; a modal form as by its close box), and so does
    // any opened after it, until the main loop is back and closes the window.
    void RequestClose();

    // The banner printed into the empty readout box.
    std::string BannerText() const;
    // Repaint of the main window: the banner when no readout pane is shown.
    void PaintReadoutBanner(bool show);

private:
    void Yield();
    void SaveOnExit();
    // Tells the user that the exit's save failed, and why (an errno value).
    void TellSettingsNotSaved(int error);
    // Closes the open modal boxes and dialogs with their refusing answers;
    // true when one was open.
    bool CloseModalWindows();
    void WireEvents();
    void WireChartAndReadout();

    ShellOptions m_options;
    std::unique_ptr<window::ScopePanel> m_panel;
    std::unique_ptr<dialogs::AboutBox> m_about;
    std::unique_ptr<window::ScopePanelPort> m_displayPort;
    std::unique_ptr<display::CoreScaling> m_scaling;
    std::unique_ptr<MeasuredScopeDisplay> m_display;
    std::unique_ptr<measure::FormsReadoutView> m_readoutView;
    std::unique_ptr<ShellMeasureDisplay> m_measureDisplay;
    std::unique_ptr<measure::Measurements> m_measure;
    std::unique_ptr<lang::DataFileReader> m_importer;
    std::unique_ptr<lang::ImportCommand> m_import;
    std::unique_ptr<LinkWiring> m_lang;
    std::unique_ptr<PanelWindowHooks> m_windowHooks;
    std::unique_ptr<PanelSetupHost> m_setupHost;
    std::unique_ptr<ShellPanelServices> m_panelServices;
    std::unique_ptr<window::PanelContext> m_panelContext;
    std::unique_ptr<CalculatorWiring> m_calculator;
    std::unique_ptr<window::CommandBar> m_commandBar;
    std::unique_ptr<window::PanelSetUpSteps> m_setUpSteps;
    std::shared_ptr<window::MenuHooks> m_menuHooks;
    std::shared_ptr<platform::Control> m_control;
    platform::ScopedConnection m_events;
    bool m_exitSaved = false;
    // The main window's load ran to its end: only then are the settings in
    // memory the instrument's, fit to be written back at exit.
    bool m_loadComplete = false;
    // The load stopped at an internal error: the program ends with status 1.
    bool m_internalError = false;
    bool m_closeRequested = false;
    // While a requested close waits for the main loop: closes the modal
    // windows opened meanwhile.
    std::unique_ptr<QTimer> m_modalSweep;
};

// The program: the Qt application, one Shell, the loop; SIGINT and SIGTERM
// close the main window as its close box does. Returns the exit status.
int Main(int argc, char** argv);

} // namespace zembra::shell
