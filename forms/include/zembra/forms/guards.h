// Scoped guards shared by the windows: the redraw batch (opened only when none
// is open, closed only by the code that opened it, also when an error leaves
// early) and the panel-refresh flag that keeps panel handlers out while code
// writes the controls.
#pragma once

#include <functional>

#include "zembra/forms/export.h"
#include "zembra/platform/scoped_flag.h"

namespace zembra::forms {

class ZFORMS_API RedrawBatch {
public:
    // suspended: the shared flag that says a batch is open. command(true)
    // suspends drawing, command(false) redraws.
    RedrawBatch(bool& suspended, std::function<void(bool suspend)> command);
    ~RedrawBatch();
    RedrawBatch(const RedrawBatch&) = delete;
    RedrawBatch& operator=(const RedrawBatch&) = delete;
    // True when this guard opened the batch (and will close it).
    bool Owns() const { return m_owner; }

private:
    bool& m_suspended;
    std::function<void(bool)> m_command;
    bool m_owner;
};

// Sets a panel-refresh flag for its scope and puts back the value it found,
// so nested refreshes leave it set until the outermost ends, also when an
// error leaves early: the guard of the program's PanelRefreshing flag
// (core::Instrument::PanelRefreshing) and of the dialogs' own. The platform's
// ScopedFlag, which the instrument core's setup load uses too.
using PanelRefreshGuard = platform::ScopedFlag;

} // namespace zembra::forms
