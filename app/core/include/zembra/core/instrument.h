// core::Instrument: the one object that holds the instrument core's state for
// the whole program (the settings model, the remembered window positions,
// the settings file, the hardware configuration, the run state, the waveform
// store, the hosted scope-hardware control and the program-wide flags), and
// its three ports to the windows, the trace display and the link topics.
//
// The program creates exactly one and keeps it for its whole run; the windows
// are handed a reference when they are created. Tests create a fresh one per
// case instead of resetting anything by hand. Every core operation takes the
// Instrument as its first argument, where it needs the whole instrument; the
// code that uses only the waveform store, only the run state or only the
// settings model is handed that alone (Waveforms, Run, gSettings). Members
// keep the names the rest of the program knows them by (the g prefix marks
// what is program-wide). Window thread only; nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "zembra/core/core_hooks.h"
#include "zembra/core/hardware_config.h"
#include "zembra/core/run_state.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/waveform_store.h"
#include "zembra/platform/dispatch.h"

namespace zembra::core {

class Instrument {
public:
    Instrument();
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // --- Ports. Not owned: whoever plugs one in keeps it alive while it is
    // plugged in, and plugs in null (the do-nothing default) before it goes.
    void SetWindow(WindowHooks* window);
    void SetDisplay(DisplayHooks* display);
    void SetLinks(LinkHooks* links);
    // Never null.
    WindowHooks& Window() const { return *m_window; }
    DisplayHooks& Display() const { return *m_display; }
    LinkHooks& Links() const { return *m_links; }

    // --- The hosted scope-hardware control (none until the main window
    // sets it; shared with the window that hosts it). Calls through an
    // unset control raise the runtime's error 91 (object not set).
    void SetScopeControl(std::shared_ptr<platform::Dispatch> control);
    const platform::DispatchProxy& ScopeControl() const;
    bool HasScopeControl() const { return static_cast<bool>(m_scope); }

    // --- Settings.
    ScopeSettings gSettings{};                                  // the one settings model
    FormPositionTable FormPositions{};                          // saved with every setup
    SettingsFile IniFile;                                       // the settings file (default "Zembra2.ini")
    std::int16_t gScopeNumber = 1;                              // current instrument, 1..8
    std::int16_t gSetupNumber = 0;                              // setup last saved or recalled, 0..10
    std::int16_t gLockBaseAddress = 0;                          // Lock_Base_Address of the instrument

    // --- Hardware configuration of the current instrument.
    HardwareConfig gHwConfig;
    // The driver's gain code of each entry of the user input-range list, in
    // list order (SetUserGainCodes); empty when no table is known.
    std::vector<std::int16_t> UserGainCodes;

    // --- Run state (run_state.h).
    RunState Run;

    // --- Waveform store (its listener is set by whoever owns the display).
    WaveformStore Waveforms;

    // --- Program-wide flags.
    // A setup load or the panel refresh is writing the controls: panel
    // handlers and the channel redraw skip their work while it is set. Set
    // it only through platform::ScopedFlag (the windows' PanelRefreshGuard):
    // nested refreshes leave it set until the outermost ends.
    bool PanelRefreshing = false;
    // A redraw batch of the chart is open; only the code that opened it closes it.
    bool RedrawSuspended = false;

private:
    std::unique_ptr<WindowHooks> m_nullWindow;
    std::unique_ptr<DisplayHooks> m_nullDisplay;
    std::unique_ptr<LinkHooks> m_nullLinks;
    WindowHooks* m_window;
    DisplayHooks* m_display;
    LinkHooks* m_links;
    platform::DispatchProxy m_scope;
};

} // namespace zembra::core
